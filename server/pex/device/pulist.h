// The 3D extension's typed growable lists and the shared reply buffer's
// growth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/protocol.h"

enum puListKind : CARD32 {
    PU_ELEMENT_REFS = 0,   // pexdd::ddElementRef
    PU_HALF_SPACES = 1,    // pexdd::ddHalfSpace
    PU_PICK_PATH = 2,      // pexdd::ddPickPath
    PU_RENDERER_REFS = 3,  // renderer record pointers
    PU_WKS_REFS = 4,       // workstation pointers
    PU_LIST_KIND_5 = 5,    // 32-bit words, never created
    PU_STRUCTURE_REFS = 6, // structure pointers
    PU_DEVICE_RECTS = 7,   // pexdd::ddDeviceRect
    PU_LIST_KIND_8 = 8,    // 32-bit words, never created
    PU_TABLE_INDICES = 9,  // CARD16
    PU_PICK_HITS = 10,     // puList pointers
};
constexpr CARD32 PU_LIST_KINDS = 11;

struct puList {
    CARD32 type;
    CARD32 numObj;
    CARD32 maxObj;
    void* pList;
    // Set by puInitList: the objects lie behind the header, in a block the
    // list does not own, and the list never grows.
    bool fixed;
};

using listofObj = puList;

// Element size and growth step of each kind; 0 for a kind above 10.
std::size_t puElementSize(CARD32 kind);
CARD32 puGrowthStep(CARD32 kind);

puList* puCreateList(CARD32 kind);
void puDeleteList(puList* list);
void puInitList(puList* list, CARD32 kind, CARD32 capacity);
// Bytes for a header and count elements in one block; 0 when that does
// not fit a block.
std::size_t puCountList(CARD32 kind, std::uint64_t count);
int puInList(const void* element, const puList* list);
int puAddToList(const void* elements, CARD32 count, puList* list);
int puRemoveFromList(const void* element, puList* list);
int puCopyList(const puList* src, puList* dst);
int puMergeLists(const puList* first, const puList* second, puList* dst);

// The one reply and scratch buffer: a 32-byte header, then the body.
struct PexReplyBuffer {
    INT32 bufSize;
    INT32 dataSize;
    CARD8* pHead;
    CARD8* pBuf;
};
extern PexReplyBuffer* pPEXBuffer;

PexReplyBuffer* diInitPEXBuffer();
void diFreePEXBuffer(PexReplyBuffer* buffer);
// Room for size bytes behind pHead; Success or BadAlloc.
int puBuffRealloc(PexReplyBuffer* buffer, std::uint64_t size);
