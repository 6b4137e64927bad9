// What the display layer's own extensions share: the driver record of the
// screen a request names, the swapping of request fields that lie inside
// the request, and the small calculations their replies and settings make.
#pragma once

#include <cstddef>

#include "base/misc.h"

struct Client;
struct ScreenDriverRec;

// The driver record of the screen numbered screen, null when there is no
// such screen or no driver set it up.
ScreenDriverRec* cvnDriverOfScreen(CARD32 screen);

// Reverses the 16- or 32-bit field at byte offset at of a request of
// bytes, when the request reaches that far: requests that check a screen
// before their length keep a short request's bytes for the handler.
void cvnSwapInside16(CARD8* request, std::size_t bytes, std::size_t at);
void cvnSwapInside32(CARD8* request, std::size_t bytes, std::size_t at);
// Reverses every whole 32-bit word from byte offset at to the request's end.
void cvnSwapWordsFrom(CARD8* request, std::size_t bytes, std::size_t at);

// count 32-bit words after a reply, swapped for a client of the other byte
// order (the words themselves are left as they are).
void cvnWriteWords(Client* client, const void* words, int count);

// The keyboard's typematic byte: delay bits 0x00 to 0x60 by the delay in
// milliseconds, rate bits by the rate in characters per second.
CARD8 cvnTypematicByte(int rate, int delay);

// A monitor range as one word: upper bound x 100 in the low half, lower
// bound x 100 in the high half, each truncated and held at 0..0xFFFF.
CARD32 cvnMonitorRangeWord(float lo, float hi);

// How far a viewport of size may move inside extent: 0 when it does not fit.
CARD32 cvnViewportLimit(int extent, int size);
