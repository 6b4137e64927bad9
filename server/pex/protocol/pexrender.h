// The renderer request procedures: minor opcodes 19-29, 97 and 98.
#pragma once

#include "pex/protocol/pexcontext.h"

int PEXCreateRenderer(PexClientContext* ctx, CARD8* request);
int PEXFreeRenderer(PexClientContext* ctx, CARD8* request);
int PEXChangeRenderer(PexClientContext* ctx, CARD8* request);
int PEXGetRendererAttributes(PexClientContext* ctx, CARD8* request);
int PEXGetRendererDynamics(PexClientContext* ctx, CARD8* request);
int PEXBeginRendering(PexClientContext* ctx, CARD8* request);
int PEXEndRendering(PexClientContext* ctx, CARD8* request);
int PEXBeginStructure(PexClientContext* ctx, CARD8* request);
int PEXEndStructure(PexClientContext* ctx, CARD8* request);
int PEXRenderOutputCommands(PexClientContext* ctx, CARD8* request);
int PEXRenderNetwork(PexClientContext* ctx, CARD8* request);
int PEXRenderElements(PexClientContext* ctx, CARD8* request);
int PEXAccumulateState(PexClientContext* ctx, CARD8* request);

namespace pexdd {
struct ddRenderer;
}
// What the picking requests share with these: the renderer (Renderer error
// value set on a miss), binding its drawable (BadDrawable with the ID, or
// BadAlloc; none bound then), and the lookup immediate ExecuteStructure
// commands use.
pexdd::ddRenderer* PexFindRenderer(PexClientContext* ctx, XID id);
int PexBindDrawable(PexClientContext* ctx, pexdd::ddRenderer* renderer, XID id);
void PexUseImmediateStructures();
