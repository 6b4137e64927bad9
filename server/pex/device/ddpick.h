// Renderer picking: the pseudo pick measure, the begin and end of picking,
// immediate-mode picking through scratch structures, the pick-all hit list
// and the paths the replies carry.
#pragma once

#include <cstddef>

#include "base/protocol.h"
#include "pex/device/ddtypes.h"
#include "pex/device/pulist.h"

namespace pexdd {

struct ddRenderer;

enum : INT16 { PEXPickOneKind = 1, PEXPickAllKind = 2 };
enum : INT16 { PEXPickWayNetwork = 1, PEXPickWayBracket = 2, PEXPickWayImmediate = 3 };

// The record behind the renderer's pick-measure handle (whose ID the
// caller has made); BadAlloc with nothing kept.
int CreatePseudoPickMeasure(ddRenderer* renderer);
// The pick record (device type, pad, aperture) in bytes bytes, which hold
// at least its aperture.
int ChangePseudoPickMeasure(ddRenderer* renderer, const CARD8* record, std::size_t bytes);
// The bytes a pick record of the type takes, its header included.
std::size_t PickRecordBytes(INT16 deviceType);

int BeginPicking(ddRenderer* renderer, DeviceHandle* measure);
int EndPicking(ddRenderer* renderer);
// The context's pick status, reset to 0.
int InquirePickStatus(ddRenderer* renderer, INT16* status);
int PickOne(ddRenderer* renderer);
int EndPickOne(ddRenderer* renderer, PexReplyBuffer* buffer, CARD32* count, CARD16* status,
               CARD16* betterPick);
int PickAll(ddRenderer* renderer);
int EndPickAll(ddRenderer* renderer, PexReplyBuffer* buffer);
// count path entries, top first; each structure is held until the hit goes.
int AddPickPathToList(ddRenderer* renderer, CARD32 count, const ddPickPath* path);
// Success or the Path error.
int ValidatePickPath(const puList* path);

// The immediate-mode steps of picking in a bracket, run by the renderer.
int miPickBeginStructure(ddRenderer* renderer);
void miPickEndStructure(ddRenderer* renderer);
int miPickOCs(ddRenderer* renderer, CARD32 count, const CARD8* commands, std::size_t bytes);
int miPickElements(ddRenderer* renderer, DeviceHandle* structure, CARD32 first, CARD32 last);

// Lets go of the pick start path's structures and empties it.
void miClearPickStartPath(ddRenderer* renderer);
// What a renderer that goes holds for picking: its hits, scratch
// structures and its tie to the pseudo measure (which stays a resource).
void miFreePicking(ddRenderer* renderer);

} // namespace pexdd
