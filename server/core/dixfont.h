// The font front end's state that other core modules read.
#pragma once

struct Font;

// The font of new GCs; none until the default font is opened.
extern Font* defaultFont;
