// Renderers: the immediate-mode drawing engine.  A renderer is bound to a
// drawable, loads its pipeline context's attributes at each begin and
// executes output commands, element ranges and immediate structures at
// once through one of three execute tables.
#pragma once

#include <array>
#include <cstddef>

#include "base/protocol.h"
#include "pex/device/ddcontext.h"
#include "pex/device/ddstruct.h"
#include "pex/device/ddtypes.h"
#include "pex/device/ocforms.h"
#include "pex/device/pulist.h"

struct Client;

namespace pexdd {

struct ddLUTResource;

enum : INT16 { PEXIdle = 0, PEXRendering = 1, PEXPicking = 2 };
enum : INT16 { MI_REND_DRAWING = 0, MI_REND_PICKING = 1, MI_REND_SEARCHING = 2 };

constexpr int PEX_RENDERER_TABLES = 12;
// The renderer's name sets, in order.
enum : int {
    DD_HIGH_INCL_NS = 0,
    DD_HIGH_EXCL_NS = 1,
    DD_INVIS_INCL_NS = 2,
    DD_INVIS_EXCL_NS = 3,
    DD_PICK_INCL_NS = 4,
    DD_PICK_EXCL_NS = 5,
    DD_RENDERER_NAME_SETS = 6,
};

// Change bits of the renderer.
enum : CARD32 {
    PEXDynMarkerBundle = 0x1,
    PEXDynTextBundle = 0x2,
    PEXDynLineBundle = 0x4,
    PEXDynInteriorBundle = 0x8,
    PEXDynEdgeBundle = 0x10,
    PEXDynViewTable = 0x20,
    PEXDynColourTable = 0x40,
    PEXDynDepthCueTable = 0x80,
    PEXDynLightTable = 0x100,
    PEXDynColourApproxTable = 0x200,
    PEXDynPatternTable = 0x400,
    PEXDynTextFontTable = 0x800,
    PEXDynHighlightFilter = 0x1,
    PEXDynInvisibilityFilter = 0x2,
    PEXDynPickFilter = 0x4,
    PEXDynHlhsrMode = 0x1,
    PEXDynNpcSubvolume = 0x2,
    PEXDynViewport = 0x4,
    PEXDynClipList = 0x8,
    PEXDynEchoMode = 0x10,
};

// The handler of one output-command type: renderer, stored form.
using ddOCHandler = int (*)(ddRenderer* renderer, ddElement* element);
using ddExecuteTable = std::array<ddOCHandler, OC_TABLE_SLOTS>;

extern const ddExecuteTable InitExecuteOCTable;
extern const ddExecuteTable PickExecuteOCTable;
extern const ddExecuteTable SearchExecuteOCTable;

struct ddViewport {
    INT16 minX, minY;
    float minZ;
    INT16 maxX, maxY;
    float maxZ;
    CARD8 useDrawable;
};

struct ddRenderer {
    XID rendererId;
    DeviceHandle* pipelineContext; // deviceData: its ddPCAttr; none = defaults
    struct {
        CARD8 type, cls, depth, rootDepth;
        CARD32 rootVisual;
    } drawExample;
    Drawable* drawable;
    XID drawableId;
    puList* currentPath; // PU_ELEMENT_REFS
    INT16 state;
    ddLUTResource* lookupTables[PEX_RENDERER_TABLES]; // by table type - 1
    DeviceHandle* nameSets[DD_RENDERER_NAME_SETS];
    INT16 hlhsrMode;
    float npcSubvolume[6];
    ddViewport viewport;
    puList* clipList;      // PU_DEVICE_RECTS
    puList* pickStartPath; // PU_PICK_PATH
    ddColourSpecifier backgroundColour;
    CARD8 clearImage;
    CARD8 clearZ;
    INT16 echoMode;
    ddColourSpecifier echoColour;
    CARD32 tablesDynamics, nameSetsDynamics, attributesDynamics;
    CARD32 tablesChanged, nameSetsChanged, attributesChanged;
    ddExecuteTable executeTable;
    CARD8 isResource;
    INT16 mode;
    ddContext* context;
    INT16 pickKind, pickWay, pickMethod;
    CARD8 sendEvent;
    CARD32 maxHits;
    CARD32 hitStatus;
    Client* client;
    DeviceHandle* pickOneStructure;
    DeviceHandle* pickMeasureHandle;
    puList* pickHits;            // PU_PICK_HITS
    puList* pickPath;            // PU_PICK_PATH
    puList* immediateStructures; // PU_PICK_PATH
    CARD8 gdpLogged;             // GDP pick and search handlers that have logged
};

// The defaults of fields 1 to 19 with the lists made (BadAlloc with none
// left made): what the creation request starts from.
int miInitRendererDefaults(ddRenderer* renderer);
// Frees what the renderer owns (lists, context); the record stays.
void miFreeRendererParts(ddRenderer* renderer);

int InitRenderer(ddRenderer* renderer);
int InquireRendererDynamics(ddRenderer* renderer, CARD32* tables, CARD32* namesets, CARD32* attrs);
// Binds the drawable (may be none) the renderer draws on; its GCs are made
// again for a drawable of another screen or depth.  BadAlloc binds none.
int SetRendererDrawable(ddRenderer* renderer, Drawable* drawable);
int BeginRendering(ddRenderer* renderer, Drawable* drawable);
int EndRendering(ddRenderer* renderer);
int BeginStructure(ddRenderer* renderer, XID structureId);
int EndStructure(ddRenderer* renderer);
// count commands in bytes bytes at commands (server form, lengths checked
// by the request layer and checked again against bytes).
int RenderOCs(ddRenderer* renderer, CARD32 count, const CARD8* commands, std::size_t bytes);
// The same with work, CheckCommandsWork's result on the commands, had
// already.
int RenderOCs(ddRenderer* renderer, CARD32 count, const CARD8* commands, std::size_t bytes,
              int work);
int RenderElements(ddRenderer* renderer, DeviceHandle* structure, const ddElementRange& range);
// The offset of a position, clamped to 0 .. numElements; BadValue for a
// whence other than 0, 1, 2.
int convertoffset(const ddStructure* structure, const ddElementPos& position, CARD32* offset);
// references: PU_ELEMENT_REFS whose structures are handles (one named by
// its ID only is the Structure error).
int AccumulateState(ddRenderer* renderer, const puList* references);
int ValidateRenderer(ddRenderer* renderer);
int ValidateFilters(ddRenderer* renderer, ddContext* context, CARD32 changes);
void mi_set_filters(ddRenderer* renderer, ddContext* context);
int init_pipeline(ddRenderer* renderer);

// The search context's part that searching reads.
struct ddSearchSetup {
    float position[3];
    float distance;
    CARD8 modelClip;
    // Name sets of the normal and inverted filter pairs (inclusion, then
    // exclusion), each may be none.
    const DeviceHandle* const* normal;
    CARD32 numNormal;
    const DeviceHandle* const* inverted;
    CARD32 numInverted;
};
int BeginSearching(ddRenderer* renderer, const ddSearchSetup& search);
int EndSearching(ddRenderer* renderer);
int InquireSearchStatus(ddRenderer* renderer, INT16* status);

} // namespace pexdd
