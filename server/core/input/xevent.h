// Wire layout of core events and errors: 32 bytes each, in the server's
// own byte order (swapped per client on the way out).
#pragma once

#include <cstddef>

#include "base/misc.h"
#include "base/protocol.h"

// Lays one 32-byte record out as many overlaid views, each for one kind of core event or a few
// kinds of the same shape. Type, detail and sequence number are reached through u, the remaining
// fields through the view that fits the type. The other struct views open with pad00, which lies
// over that four-byte header, so assigning a whole view overwrites a header set earlier. Events
// are written out as raw memory, so field order and width are the wire format, and the assertions
// at the end pin sizes and several offsets.
struct xEvent {
    union {
        struct {
            // The protocol sets the top bit on events made by SendEvent, so code that indexes by
            // type must mask with 0x7f first, as WriteEventsToClient does.
            BYTE type;
            BYTE detail;
            CARD16 sequenceNumber;
        } u;
        struct { // KeyPress ... MotionNotify
            CARD32 pad00;
            CARD32 time;
            CARD32 root, event, child;
            INT16 rootX, rootY, eventX, eventY;
            CARD16 state;
            BOOL sameScreen;
            BYTE pad1;
        } keyButtonPointer;
        struct { // EnterNotify, LeaveNotify
            CARD32 pad00;
            CARD32 time;
            CARD32 root, event, child;
            INT16 rootX, rootY, eventX, eventY;
            CARD16 state;
            // mode and flags fill bytes 30 and 31, where the pointer view has sameScreen and pad1.
            // A flags value of 3 means both focus and same screen.
            BYTE mode;
            BYTE flags; // bit 0 focus, bit 1 same screen
        } enterLeave;
        struct { // FocusIn, FocusOut
            CARD32 pad00;
            CARD32 window;
            // The focus detail has no field in this view; it travels in u.detail.
            BYTE mode;
            BYTE pad1, pad2, pad3;
        } focus;
        struct {
            CARD32 pad00;
            CARD32 window;
            CARD16 x, y, width, height;
            // How many Expose events at least still follow for this window; 0 marks the last of a
            // run.
            CARD16 count;
            CARD16 pad2;
        } expose;
        struct {
            CARD32 pad00;
            CARD32 drawable;
            CARD16 x, y, width, height;
            CARD16 minorEvent;
            CARD16 count;
            BYTE majorEvent;
            BYTE pad1, pad2, pad3;
        } graphicsExposure;
        struct {
            CARD32 pad00;
            CARD32 drawable;
            CARD16 minorEvent;
            BYTE majorEvent;
            BYTE bpad;
        } noExposure;
        struct {
            CARD32 pad00;
            CARD32 window;
            CARD8 state;
            BYTE pad1, pad2, pad3;
        } visibility;
        struct {
            CARD32 pad00;
            CARD32 parent, window;
            INT16 x, y;
            CARD16 width, height, borderWidth;
            BOOL override;
            BYTE bpad;
        } createNotify;
        struct {
            CARD32 pad00;
            // event is the window the event is reported on, window the one destroyed; they differ
            // when a parent's selection is served.
            CARD32 event, window;
        } destroyNotify;
        struct {
            CARD32 pad00;
            CARD32 event, window;
            BOOL fromConfigure;
            BYTE pad1, pad2, pad3;
        } unmapNotify;
        struct {
            CARD32 pad00;
            CARD32 event, window;
            BOOL override;
            BYTE pad1, pad2, pad3;
        } mapNotify;
        struct {
            CARD32 pad00;
            CARD32 parent, window;
        } mapRequest;
        struct {
            CARD32 pad00;
            CARD32 event, window, parent;
            INT16 x, y;
            BOOL override;
            BYTE pad1, pad2, pad3;
        } reparent;
        struct {
            CARD32 pad00;
            CARD32 event, window, aboveSibling;
            INT16 x, y;
            CARD16 width, height, borderWidth;
            BOOL override;
            BYTE bpad;
        } configureNotify;
        struct { // detail holds the stack mode
            CARD32 pad00;
            CARD32 parent, window, sibling;
            INT16 x, y;
            CARD16 width, height, borderWidth;
            // Tells which of the values the client really gave. It sits at offset 26, where
            // configureNotify has override and its pad byte, so the two views are not
            // interchangeable.
            CARD16 valueMask;
            CARD32 pad1;
        } configureRequest;
        struct {
            CARD32 pad00;
            CARD32 event, window;
            INT16 x, y;
            CARD32 pad1, pad2, pad3, pad4;
        } gravity;
        struct {
            CARD32 pad00;
            CARD32 window;
            CARD16 width, height;
        } resizeRequest;
        struct { // CirculateNotify, CirculateRequest
            CARD32 pad00;
            CARD32 event, window, parent;
            BYTE place;
            BYTE pad1, pad2, pad3;
        } circulate;
        struct {
            CARD32 pad00;
            CARD32 window;
            CARD32 atom;
            CARD32 time;
            BYTE state;
            BYTE pad1;
            CARD16 pad2;
        } property;
        struct {
            CARD32 pad00;
            // The selection views put time at offset 4, while property puts its window there and
            // time at 12.
            CARD32 time;
            CARD32 window;
            CARD32 atom;
        } selectionClear;
        struct {
            CARD32 pad00;
            CARD32 time;
            CARD32 owner, requestor;
            CARD32 selection, target, property;
        } selectionRequest;
        struct {
            CARD32 pad00;
            CARD32 time;
            CARD32 requestor;
            CARD32 selection, target, property;
        } selectionNotify;
        struct {
            CARD32 pad00;
            CARD32 window;
            CARD32 colormap;
            // Plain new is a C++ keyword and cannot name a field.
            BOOL c_new;
            BYTE state;
            BYTE pad1, pad2;
        } colormap;
        struct {
            CARD32 pad00;
            CARD8 request;
            CARD8 firstKeyCode;
            CARD8 count;
            BYTE pad1;
        } mappingNotify;
        struct { // detail holds the format
            CARD32 pad00;
            CARD32 window;
            // Twenty data bytes from offset 12, after the type at 8. The format decides how they
            // are swapped: bytes 1 2 3 4 become 4 3 2 1 as a long, 2 1 4 3 as two shorts, and stay
            // as they are in format 8.
            union {
                struct {
                    CARD32 type;
                    INT32 longs0, longs1, longs2, longs3, longs4;
                } l;
                struct {
                    CARD32 type;
                    INT16 shorts0, shorts1, shorts2, shorts3, shorts4, shorts5, shorts6, shorts7,
                        shorts8, shorts9;
                } s;
                struct {
                    CARD32 type;
                    INT8 bytes[20];
                } b;
            } u;
        } clientMessage;
        BYTE bytes[32];
    } u;
};

// KeymapNotify carries key bits from byte 1 and no sequence number.
struct xKeymapEvent {
    BYTE type;
    // The protocol leaves out the byte for keycodes 0 to 7, so map[0] starts at keycode 8. Keycode
    // 38 is bit 6 of map[3].
    BYTE map[31];
};

// Its first four bytes match the event header, with errorCode in the place of detail, so an error
// can be queued and written as an event.
struct xError {
    BYTE type; // X_Error
    BYTE errorCode;
    CARD16 sequenceNumber;
    CARD32 resourceID;
    CARD16 minorCode;
    CARD8 majorCode;
    BYTE pad1;
    CARD32 pad3, pad4, pad5, pad6, pad7;
};

// Writers multiply an event count by this size, so one extra byte would shift each later event in
// the client's stream.
static_assert(sizeof(xEvent) == 32);
static_assert(sizeof(xKeymapEvent) == 32);
static_assert(sizeof(xError) == 32);
static_assert(offsetof(xEvent, u.keyButtonPointer.state) == 28);
// 4 for the header, 12 for three windows, 4 for x and y and 6 for the sizes make 26.
static_assert(offsetof(xEvent, u.configureRequest.valueMask) == 26);
static_assert(offsetof(xEvent, u.graphicsExposure.majorEvent) == 20);
// The data starts at 12 and four longs come before this one: 12 + 16 = 28, which leaves exactly
// the last four bytes.
static_assert(offsetof(xEvent, u.clientMessage.u.l.longs4) == 28);
static_assert(offsetof(xEvent, u.colormap.state) == 13);
static_assert(offsetof(xError, majorCode) == 10);
