// The screen snapshot of the simulated board: what its display shows.
#pragma once

void InstallBoardSnapshot();
