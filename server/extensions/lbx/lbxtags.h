// Tags the low-bandwidth extension keeps for data its proxies cache.
#pragma once

struct Font;

// Forgets the font's tag; called when the font is closed for good.
void LbxFreeFontTag(Font* pFont);
