// Any run of attribute and primitive commands, table entries and renderer
// frames, with hostile numbers anywhere, drawn by a renderer made on a
// 64 x 64 pixmap, on it or on a 16 x 16 bitmap: no crash, no hang, no
// sanitizer report, and the renderer answers each command with Success or
// a protocol error.
//
// Input: records one after another, each a kind byte and the operands its
// builder reads (operands past the input's end read as 0).  Kind k runs
// kBuilders[k]; a kind past the table's end is skipped.  A new primitive
// is one more row at the table's end: the seeds keep their meaning.  A
// pick record opens a pick bracket: the commands after it are picked, not
// drawn, through scratch structures, until its end record.
// Operands:
//   number  one byte: 0..15 a value of kSpecials (NaN, infinities, 1e38,
//           the largest float, zeros, ...), 255 the next four bytes as a
//           float, any other b the plain (b - 136) / 32;
//   small   one byte: 0..247 that value modulo 24, 248..255 one of
//           kSmall16 (-1, the extreme 16-bit values, ...);
//   byte    one byte as it is.
// Colours are a small colour type (0..6, others refused) and its value:
// a small index, three bytes, three small values or three numbers.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/dispatch.h"
#include "core/gc/gc.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/addscreen.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "framebuffer/color/cfbscrinit.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "pex/device/ddlut.h"
#include "pex/device/ddpex.h"
#include "pex/device/ddpick.h"
#include "pex/device/ddrender.h"
#include "pex/device/ddstruct.h"
#include "pex/device/pulist.h"
#include "pex/fonts/pexfont.h"
#include "pex/protocol/pexreply.h"
#include "request_stream.h"
#include "support/mem_screen.h"
#include "unit/pex/ocbuild.h"
#include "unit/pex/textfont.h"

namespace {

using namespace pexdd;
using ocbuild::Oc;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSpecials[16] = {
    std::numeric_limits<float>::quiet_NaN(),
    kInf,
    -kInf,
    1e38f,
    -1e38f,
    0.0f,
    -0.0f,
    1.0f,
    -1.0f,
    0.5f,
    std::numeric_limits<float>::max(),
    std::numeric_limits<float>::denorm_min(),
    1e-38f,
    0.1f,
    0.9f,
    2.0f,
};
constexpr std::uint16_t kSmall16[8] = {0xFFFF, 0x8000, 0x7FFF, 255, 256, 666, 0xFFFE, 32};

class Operands {
  public:
    Operands(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    bool More() const { return at_ < end_; }
    std::uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }
    std::uint16_t Small() {
        const std::uint8_t b = Byte();
        return b >= 248 ? kSmall16[b - 248] : static_cast<std::uint16_t>(b % 24);
    }
    float Number() {
        const std::uint8_t b = Byte();
        if (b < 16) return kSpecials[b];
        if (b == 255) {
            std::uint32_t w = 0;
            for (int i = 0; i < 4; i++)
                w |= std::uint32_t{Byte()} << (8 * i);
            float f;
            std::memcpy(&f, &w, 4);
            return f;
        }
        return (static_cast<float>(b) - 136.0f) / 32.0f;
    }
    // What ocbuild's layouts read of a value source.
    std::uint16_t ColourType() { return static_cast<std::uint16_t>(Byte() % 8); }
    std::uint32_t Edge(std::uint32_t) { return Byte() & 1; }
    std::uint32_t Word() { return Small(); }
    int NameCount() { return Byte() % 4; }
    std::uint32_t Name() { return Small(); }
    std::uint16_t DataCount() { return Byte() % 8; }

  private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// Fixed screen state, made once: the colour framebuffer's screen at depth
// 8 as the server adds it, the pixmap every input starts drawing on and a
// bitmap of another depth it may turn to.
Client server;
Pixmap* pixmap = nullptr;
Pixmap* bitmap = nullptr;
std::uint8_t frame[64 * 64];

Bool InitScreen(int, Screen* screen, int, char**) {
    return cfbScreenInit(screen, frame, 64, 64, 75, 75, 64);
}

bool SetUp() {
    if (!fuzzstream::StartServer(server)) return false;
    tsupport::NewPrivateGeneration();
    cvnMemScreenFormats(&screenInfo);
    screenInfo.formats[1] = {8, 8, 32};
    if (AddScreen(InitScreen, 0, nullptr) != 0) return false;
    Screen* screen = screenInfo.screens[0];
    if (screen->CreateScreenResources && !screen->CreateScreenResources(screen)) return false;
    if (!CreateGCperDepth(0) || !CreateDefaultStipple(0)) return false;
    pixmap = screen->CreatePixmap(screen, 64, 64, 8);
    bitmap = screen->CreatePixmap(screen, 16, 16, 1);
    // Text draws with a small font of strokes, an asterisk and a space.
    static pextest::MemoryFont font{
        100,
        -30,
        70,
        {{' ', {40, {}}},
         {'*', {60, {{{30, 80}, {30, 20}}, {{5, 50}, {55, 50}}}}},
         {'A', {70, {{{10, 0}, {35, 100}, {60, 0}}, {{20, 40}, {50, 40}}}}},
         {'g', {60, {{{50, 50}, {50, -30}, {10, -30}}}}},
         {'|', {20, {{{10, 130}, {10, -40}}}}}}};
    defaultPEXFont = font.Handle();
    if (!pPEXBuffer) pPEXBuffer = diInitPEXBuffer();
    return pixmap != nullptr && bitmap != nullptr && pPEXBuffer != nullptr;
}

// The tables a renderer of one input reads, each its own.
constexpr CARD16 kTables[] = {PEXViewLUT, PEXLightLUT, PEXDepthCueLUT, PEXColourLUT,
                              PEXColourApproxLUT};

struct Run {
    ddRenderer renderer{};
    ddLUTResource* tables[PEX_LUT_TYPES]{};

    bool Start() {
        std::memset(frame, 0, sizeof frame);
        std::memset(pixmap->devPrivate.ptr, 0, std::size_t(pixmap->devKind) * 64);
        std::memset(bitmap->devPrivate.ptr, 0, std::size_t(bitmap->devKind) * 16);
        if (miInitRendererDefaults(&renderer) != Success) return false;
        renderer.drawable = &pixmap->drawable;
        if (InitRenderer(&renderer) != Success) return false;
        // What picking needs: the pseudo measure and the root scratch
        // structure, as a created renderer has them.
        renderer.pickMeasureHandle = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        auto* root = static_cast<DeviceHandle*>(Xcalloc(sizeof(DeviceHandle)));
        if (!renderer.pickMeasureHandle || !root) return false;
        renderer.pickMeasureHandle->id = 0x6000ff;
        root->id = static_cast<XID>(-666);
        if (CreatePseudoPickMeasure(&renderer) != Success || CreateStructure(root) != Success)
            return false;
        const ddPickPath level{root, 0, 0};
        if (puAddToList(&level, 1, renderer.pickPath) != Success ||
            puAddToList(&level, 1, renderer.immediateStructures) != Success)
            return false;
        XID id = 0x600001;
        for (CARD16 type : kTables) {
            auto* h = static_cast<ddLUTResource*>(Xalloc(sizeof(ddLUTResource)));
            if (!h) return false;
            *h = ddLUTResource{id++, type, nullptr};
            if (CreateLUT(&pixmap->drawable, h) != Success) {
                Xfree(h);
                return false;
            }
            tables[type - 1] = h;
            renderer.lookupTables[type - 1] = h;
            if (UpdateLUTRefs(h, &renderer, LUT_RENDERER_REF, false) != Success) return false;
        }
        renderer.tablesChanged = ~CARD32{0};
        Check(BeginRendering(&renderer, &pixmap->drawable));
        return true;
    }
    void Finish() {
        if (renderer.state == PEXPicking) EndPick();
        Check(EndRendering(&renderer));
        miFreePicking(&renderer);
        if (DeviceHandle* m = renderer.pickMeasureHandle) ::FreePickMeasure(m, m->id);
        for (ddLUTResource*& h : tables) {
            if (!h) continue;
            renderer.lookupTables[h->lutType - 1] = nullptr;
            (void)UpdateLUTRefs(h, &renderer, LUT_RENDERER_REF, true);
            FreeLUT(h, 0);
            h = nullptr;
        }
        miFreeRendererParts(&renderer);
    }
    // What the renderer draws on now: the pixmap or the bitmap.
    Drawable* Target() const { return renderer.drawable ? renderer.drawable : &pixmap->drawable; }
    static void Check(int result) {
        // Success, a core error, or one of the extension's own.
        if (result < 0 || (result > 17 && result < 128)) std::abort();
    }
    void Render(std::vector<std::uint8_t> oc) {
        Check(RenderOCs(&renderer, 1, oc.data(), oc.size()));
    }
    // A pick bracket about a hit box, an NPC volume or an unknown device.
    void BeginPick(Operands& in) {
        if (renderer.state == PEXPicking) EndPick();
        std::vector<std::uint8_t> record(28, 0);
        const INT16 type = static_cast<INT16>(in.Byte() % 3);
        std::memcpy(record.data(), &type, 2);
        if (type == 1) {
            const std::uint16_t xy[2] = {in.Small(), in.Small()};
            const float d = in.Number();
            std::memcpy(record.data() + 4, xy, 4);
            std::memcpy(record.data() + 8, &d, 4);
        } else if (type == 2) {
            for (int i = 0; i < 6; i++) {
                const float f = in.Number();
                std::memcpy(record.data() + 4 + 4 * i, &f, 4);
            }
        }
        renderer.pickKind = static_cast<INT16>(1 + (in.Byte() & 1));
        renderer.pickWay = PEXPickWayBracket;
        renderer.maxHits = in.Byte() % 4;
        renderer.sendEvent = 0;
        Check(ChangePseudoPickMeasure(&renderer, record.data(), record.size()));
        Check(BeginPicking(&renderer, renderer.pickMeasureHandle));
        // Every name passes the filter and the level holds name 0, so the
        // primitives that follow are tested.
        if (renderer.state != PEXPicking || !renderer.context) return;
        std::memset(&renderer.context->pickInclusion, 0xff, sizeof(ddNameMask));
        renderer.context->top->currentNameSet.bits[0] |= 1;
        Check(ValidateFilters(&renderer, renderer.context, 0x30003));
    }
    void EndPick() {
        PexBeginReply(pPEXBuffer);
        if (renderer.pickKind == PEXPickOneKind) {
            CARD32 count = 0;
            CARD16 status = 0, better = 0;
            Check(EndPickOne(&renderer, pPEXBuffer, &count, &status, &better));
        } else {
            Check(EndPickAll(&renderer, pPEXBuffer));
        }
        Check(EndPicking(&renderer));
        Check(BeginRendering(&renderer, Target()));
    }
    void SetEntry(CARD16 type, CARD16 index, const std::vector<std::uint8_t>& entry) {
        // The builder laid the entry out as a command body: skip its header.
        Check(SetLUTEntries(tables[type - 1], index, 1, entry.data() + 4, entry.size() - 4));
        renderer.tablesChanged |= ~CARD32{0};
    }
};

using Builder = void (*)(Operands&, Run&);

void Specifier(Operands& in, Oc& o) {
    o.SpecifierFrom(in, in.ColourType());
}
void Numbers(Operands& in, Oc& o, int n) {
    o.NumbersFrom(in, n);
}
// A matrix of n x n: one byte picks identity, zeros, a diagonal of the
// operands or every element from them.
void Matrix(Operands& in, Oc& o, int n) {
    const int how = in.Byte() % 4;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            if (how == 3 || (how == 2 && i == j))
                o.F(in.Number());
            else
                o.F(how == 0 && i == j ? 1.0f : 0.0f);
        }
}
// Any attribute command laid out from its field description, with the
// colour and list commands apart.
void Attribute(Operands& in, Run& run) {
    int type = 1 + in.Byte() % 78;
    if (!ocbuild::IsAttribute(type)) {
        switch (type) {
        case 3:
        case 10:
        case 24:
        case 31:
        case 38:
        case 53: {
            Oc o(type);
            run.Render(o.U16(in.Small()).Pad(2).Done());
            return;
        }
        case 62:
        case 63: {
            Oc o(type);
            const std::uint16_t count = in.Byte() % 8;
            o.U16(in.Small()).U16(count);
            for (int i = 0; i < count; i++)
                Numbers(in, o, type == 63 ? 4 : 6);
            run.Render(o.Done());
            return;
        }
        case 66: {
            Oc o(type);
            const std::uint16_t on = in.Byte() % 6, off = in.Byte() % 6;
            o.U16(on).U16(off);
            for (int i = 0; i < on + off; i++) {
                o.U16(in.Small());
                if (i + 1 == on) o.Align4();
            }
            run.Render(o.Done());
            return;
        }
        case 72:
            type = 71; // its characteristics are not drawn
            break;
        default: {
            Oc o(type);
            Specifier(in, o);
            run.Render(o.Done());
            return;
        }
        }
    }
    Oc o(type);
    ocbuild::AttributeFieldsFrom(o, type, in);
    run.Render(o.Done());
}

void Transform(Operands& in, Run& run) {
    const std::uint8_t pick = in.Byte() % 4;
    const int type = 57 + pick; // local 3D, local 2D, global 3D, global 2D
    Oc o(type);
    if (type == 57 || type == 58) o.U16(in.Byte() % 4).Pad(2);
    Matrix(in, o, type == 57 || type == 59 ? 4 : 3);
    run.Render(o.Done());
}

// Marker, Marker2D, Polyline, Polyline2D: up to 31 points.
void Points(Operands& in, Run& run) {
    static constexpr int kTypes[] = {OcPolyline, OcPolyline2D, OcMarker, OcMarker2D};
    const int type = kTypes[in.Byte() % 4];
    const bool twoD = type == OcPolyline2D || type == OcMarker2D;
    Oc o(type);
    const int n = in.Byte() % 32;
    for (int i = 0; i < n; i++)
        Numbers(in, o, twoD ? 2 : 3);
    run.Render(o.Done());
}

void PolylineSet(Operands& in, Run& run) {
    Oc o(OcPolylineSet);
    const std::uint16_t colourType = in.ColourType();
    const std::uint16_t attrs = in.Byte() & ocbuild::Colour;
    const std::uint32_t lists = in.Byte() % 6;
    o.U16(colourType).U16(attrs).U32(lists);
    for (std::uint32_t l = 0; l < lists; l++) {
        const std::uint32_t n = in.Byte() % 12;
        o.U32(n);
        o.VerticesFrom(in, n, 3, colourType, attrs);
    }
    run.Render(o.Done());
}

// FillArea, FillArea2D, FillAreaSet, FillAreaSet2D.
void FillAreas(Operands& in, Run& run) {
    const int type =
        std::array{OcFillArea, OcFillArea2D, OcFillAreaSet, OcFillAreaSet2D}[in.Byte() % 4];
    const bool twoD = type == OcFillArea2D || type == OcFillAreaSet2D;
    const bool set = type == OcFillAreaSet || type == OcFillAreaSet2D;
    Oc o(type);
    o.U16(in.Small()).U8(in.Byte() & 1);
    const std::uint32_t lists = set ? in.Byte() % 5 : 1;
    if (set)
        o.U8(in.Byte() % 4).U32(lists);
    else
        o.Pad(1);
    for (std::uint32_t l = 0; l < lists; l++) {
        const std::uint32_t n = in.Byte() % 12;
        if (set) o.U32(n);
        for (std::uint32_t i = 0; i < n; i++)
            Numbers(in, o, twoD ? 2 : 3);
    }
    run.Render(o.Done());
}

// ExtFillArea, ExtFillAreaSet: facet and vertex colours, normals, edges.
void ExtFillAreas(Operands& in, Run& run) {
    const bool set = in.Byte() & 1;
    Oc o(set ? OcExtFillAreaSet : OcExtFillArea);
    const std::uint16_t shape = in.Small();
    const std::uint8_t ignoreEdges = in.Byte() & 1;
    const std::uint8_t contours = in.Byte() % 4;
    const std::uint16_t colourType = in.ColourType();
    const std::uint16_t facetAttrs = in.Byte() & (ocbuild::Colour | ocbuild::Normal);
    const std::uint16_t vertexAttrs =
        in.Byte() & (ocbuild::Colour | ocbuild::Normal | ocbuild::Edges);
    o.U16(shape).U8(ignoreEdges).U8(set ? contours : 0);
    o.U16(colourType).U16(facetAttrs).U16(vertexAttrs).Pad(2);
    const std::uint32_t lists = set ? in.Byte() % 5 : 1;
    if (set) o.U32(lists);
    o.FacetsFrom(in, 1, colourType, facetAttrs);
    for (std::uint32_t l = 0; l < lists; l++) {
        const std::uint32_t n = in.Byte() % 12;
        o.U32(n);
        o.VerticesFrom(in, n, 3, colourType, set ? vertexAttrs : vertexAttrs & ~ocbuild::Edges);
    }
    run.Render(o.Done());
}

// Table entries, laid out after a throw-away command header.
void ViewEntry(Operands& in, Run& run) {
    const CARD16 index = in.Byte() % 4;
    Oc o(0);
    o.U16(in.Byte() & 7).Pad(2);
    Numbers(in, o, 6);
    Matrix(in, o, 4);
    Matrix(in, o, 4);
    run.SetEntry(PEXViewLUT, index, o.Done());
}

void LightEntry(Operands& in, Run& run) {
    const CARD16 index = 1 + in.Byte() % 8;
    Oc o(0);
    o.U16(in.Small()).Pad(2);
    Numbers(in, o, 10);
    Specifier(in, o);
    run.SetEntry(PEXLightLUT, index, o.Done());
}

void DepthCueEntry(Operands& in, Run& run) {
    const CARD16 index = in.Byte() % 4;
    Oc o(0);
    o.U8(in.Byte() & 1).Pad(3);
    Numbers(in, o, 4);
    Specifier(in, o);
    run.SetEntry(PEXDepthCueLUT, index, o.Done());
}

void ColourEntry(Operands& in, Run& run) {
    const CARD16 index = in.Small();
    Oc o(0);
    Specifier(in, o);
    run.SetEntry(PEXColourLUT, index, o.Done());
}

void ColourApproxEntry(Operands& in, Run& run) {
    const CARD16 index = in.Byte() % 4;
    Oc o(0);
    o.U16(in.Small()).U16(in.Small()).U16(in.Small()).U16(in.Small()).U16(in.Small());
    o.U8(in.Byte() & 1).Pad(1);
    o.U32(in.Small()).U32(in.Small()).U32(in.Small());
    Numbers(in, o, 3);
    o.U32(in.Small());
    run.SetEntry(PEXColourApproxLUT, index, o.Done());
}

// The renderer's frame as its change request allows it (ranges ordered,
// no NaN), then a new bracket, the image cleared or not.
void Frame(Operands& in, Run& run) {
    ddRenderer& r = run.renderer;
    const std::uint8_t what = in.Byte();
    if (what & 1) {
        float s[6];
        for (float& v : s)
            v = in.Number();
        bool ok = true;
        for (int i = 0; i < 3; i++)
            ok = ok && !std::isnan(s[i]) && !std::isnan(s[i + 3]) && s[i] < s[i + 3];
        if (ok) std::memcpy(r.npcSubvolume, s, sizeof s);
    }
    if (what & 2) {
        ddViewport vp{
            static_cast<INT16>(in.Small()),     static_cast<INT16>(in.Small()),     in.Number(),
            static_cast<INT16>(in.Small() * 4), static_cast<INT16>(in.Small() * 4), in.Number(),
            static_cast<CARD8>(in.Byte() & 1)};
        if (!std::isnan(vp.minZ) && !std::isnan(vp.maxZ) && vp.minZ <= vp.maxZ &&
            vp.minX <= vp.maxX && vp.minY <= vp.maxY)
            r.viewport = vp;
    }
    r.clearImage = (what & 4) != 0;
    r.attributesChanged |= PEXDynNpcSubvolume | PEXDynViewport;
    Run::Check(EndRendering(&r));
    Run::Check(BeginRendering(&r, run.Target()));
}

// Facet and vertex attributes of a strip, a mesh or a SOFAS: a colour
// type, facet colour and normal, vertex colour and normal (edges only
// where allowed).
struct SurfaceAttrs {
    std::uint16_t colourType, facetAttrs, vertexAttrs;
};
SurfaceAttrs Attrs(Operands& in, bool edges) {
    const std::uint16_t colourType = in.ColourType();
    const std::uint16_t facetAttrs = in.Byte() & (ocbuild::Colour | ocbuild::Normal);
    const std::uint16_t mask = ocbuild::Colour | ocbuild::Normal | (edges ? ocbuild::Edges : 0);
    return {colourType, facetAttrs, static_cast<std::uint16_t>(in.Byte() & mask)};
}
// TriangleStrip: up to 23 vertices with their facets.
void TriangleStrip(Operands& in, Run& run) {
    const SurfaceAttrs a = Attrs(in, true);
    const std::uint32_t n = in.Byte() % 24;
    Oc o(OcTriangleStrip);
    o.U16(a.colourType).U16(a.facetAttrs).U16(a.vertexAttrs).Pad(2).U32(n);
    o.FacetsFrom(in, n >= 3 ? n - 2 : 0, a.colourType, a.facetAttrs);
    o.VerticesFrom(in, n, 3, a.colourType, a.vertexAttrs);
    run.Render(o.Done());
}

// QuadrilateralMesh: up to 7 x 7 vertices, one column or row included.
void QuadMesh(Operands& in, Run& run) {
    const SurfaceAttrs a = Attrs(in, false);
    const std::uint16_t m = in.Byte() % 8, n = in.Byte() % 8;
    Oc o(OcQuadrilateralMesh);
    o.U16(a.colourType).U16(m).U16(n).U16(a.facetAttrs).U16(a.vertexAttrs);
    o.U8(in.Byte() % 4).Pad(1);
    o.FacetsFrom(in, m >= 2 && n >= 2 ? (m - 1u) * (n - 1u) : 0, a.colourType, a.facetAttrs);
    o.VerticesFrom(in, std::uint32_t{m} * n, 3, a.colourType, a.vertexAttrs);
    run.Render(o.Done());
}

// SOFAS: up to 7 shared vertices, 3 sets of up to 3 contours of up to 7
// indices (any value below the vertex count), with or without edge data.
void Sofas(Operands& in, Run& run) {
    const SurfaceAttrs a = Attrs(in, false);
    const bool edges = in.Byte() & 1;
    const std::uint16_t vertices = 1 + in.Byte() % 7;
    std::vector<std::vector<std::vector<std::uint16_t>>> sets(in.Byte() % 4);
    std::uint16_t contours = 0, uses = 0;
    for (auto& set : sets) {
        set.resize(in.Byte() % 4);
        for (auto& contour : set) {
            contour.resize(in.Byte() % 8);
            for (auto& index : contour)
                index = static_cast<std::uint16_t>(in.Byte() % vertices);
            uses = static_cast<std::uint16_t>(uses + contour.size());
        }
        contours = static_cast<std::uint16_t>(contours + set.size());
    }
    Oc o(OcSOFAS);
    o.U16(in.Small()).U16(a.colourType).U16(a.facetAttrs).U16(a.vertexAttrs);
    o.U16(edges ? 1 : 0).U8(in.Byte() % 4).U8(0);
    o.U16(static_cast<std::uint16_t>(sets.size())).U16(vertices).U16(edges ? uses : 0);
    o.U16(contours);
    o.FacetsFrom(in, static_cast<std::uint32_t>(sets.size()), a.colourType, a.facetAttrs);
    o.VerticesFrom(in, vertices, 3, a.colourType, a.vertexAttrs);
    if (edges) o.EdgeBytesFrom(in, uses);
    run.Render(o.ContourSets(sets).Done());
}

// Knots for count: raw numbers, or increasing by the numbers' sizes, or
// increasing with a repeated or a NaN one among them.
void Knots(Operands& in, Oc& o, std::uint32_t count) {
    const std::uint8_t how = in.Byte() % 4;
    float at = 0.0f;
    for (std::uint32_t i = 0; i < count; i++) {
        const float v = in.Number();
        if (how == 0) {
            o.F(v);
            continue;
        }
        if (!(how == 2 && i % 3 == 1)) at += std::fabs(v);
        o.F(how == 3 && i == count / 2 ? std::numeric_limits<float>::quiet_NaN() : at);
    }
}

// A curve approximation, then a NurbCurve of orders 1..12 with up to 11
// points, rational or not.
void NurbCurve(Operands& in, Run& run) {
    Oc a(26);
    a.U16(in.Small() % 13).Pad(2).F(in.Number());
    run.Render(a.Done());
    Oc o(OcNurbCurve);
    const std::uint16_t order = 1 + in.Byte() % 12;
    const bool rational = in.Byte() & 1;
    const std::uint32_t n = in.Byte() % 12;
    o.U16(order).U16(rational ? 0 : 1).F(in.Number()).F(in.Number()).U32(order + n).U32(n);
    Knots(in, o, order + n);
    for (std::uint32_t i = 0; i < n; i++)
        Numbers(in, o, rational ? 4 : 3);
    run.Render(o.Done());
}

// A trim curve of orders 1..7 with up to 12 points, rational or not, any
// tolerance and parameter limits.
void TrimCurve(Operands& in, Oc& o) {
    const bool rational = in.Byte() & 1;
    const std::uint16_t order = 1 + in.Byte() % 7;
    const std::uint32_t n = in.Byte() % 13;
    o.U8(in.Byte() & 1).Pad(1).U16(order).U16(rational ? 0 : 1).U16(in.Small());
    o.F(in.Number()).F(in.Number()).F(in.Number()).U32(order + n).U32(n);
    Knots(in, o, order + n);
    Numbers(in, o, static_cast<int>(n * (rational ? 3 : 2)));
}

// A surface approximation, interior style, edge flag and surface
// characteristics (isocurves of few counts or none), then a NurbSurface
// of orders 1..12 with up to three spans each way and up to maxLoops trim
// loops of up to four curves each (open, self-crossing, of non-numbers).
void Surface(Operands& in, Run& run, std::uint32_t maxLoops) {
    Oc a(43);
    a.U16(in.Small() % 13).Pad(2).F(in.Number()).F(in.Number());
    run.Render(a.Done());
    Oc style(29);
    run.Render(style.U16(1 + in.Byte() % 5).Pad(2).Done());
    Oc edges(50);
    run.Render(edges.U16(in.Byte() & 1).Pad(2).Done());
    Oc psc(72);
    const std::uint8_t iso = in.Byte();
    if (iso & 1)
        psc.U16(3).U16(8).U16(iso >> 1 & 1).Pad(2).U16(in.Byte() % 8).U16(in.Byte() % 8);
    else
        psc.U16(1).U16(0);
    run.Render(psc.Done());
    Oc o(OcNurbSurface);
    const bool rational = in.Byte() & 1;
    const std::uint16_t uOrder = 1 + in.Byte() % 12, vOrder = 1 + in.Byte() % 12;
    const std::uint16_t m = uOrder + in.Byte() % 3, n = vOrder + in.Byte() % 3;
    const std::uint32_t loops = maxLoops ? in.Byte() % (maxLoops + 1) : 0;
    o.U16(rational ? 0 : 1).U16(uOrder).U16(vOrder).Pad(2);
    o.U32(std::uint32_t{uOrder} + m).U32(std::uint32_t{vOrder} + n).U16(m).U16(n).U32(loops);
    Knots(in, o, std::uint32_t{uOrder} + m);
    Knots(in, o, std::uint32_t{vOrder} + n);
    for (std::uint32_t i = 0; i < std::uint32_t{m} * n; i++)
        Numbers(in, o, rational ? 4 : 3);
    for (std::uint32_t l = 0; l < loops; l++) {
        const std::uint32_t curves = in.Byte() % 5;
        o.U32(curves);
        for (std::uint32_t c = 0; c < curves; c++)
            TrimCurve(in, o);
    }
    run.Render(o.Done());
}
void NurbSurface(Operands& in, Run& run) {
    Surface(in, run, 0);
}
void TrimmedSurface(Operands& in, Run& run) {
    Surface(in, run, 3);
}

// A curve approximation asking many steps (a method and a tolerance, or
// 1e30), then a uniform curve of order 2..10 with up to 4095 control
// points zigzagging over the pixmap: the tessellation's bounds.
void LongCurve(Operands& in, Run& run) {
    Oc a(26);
    const std::uint8_t how = in.Byte();
    a.U16(how & 1 ? 2 : 3 + how % 5).Pad(2).F(how & 2 ? 1e30f : in.Number());
    run.Render(a.Done());
    const std::uint16_t order = 2 + in.Byte() % 9;
    const std::uint32_t n = order + (std::uint32_t{in.Byte()} << 4 | in.Byte() % 16) % 4096;
    Oc o(OcNurbCurve);
    o.U16(order).U16(1).F(0).F(float(n)).U32(order + n).U32(n);
    for (std::uint32_t i = 0; i < order + n; i++)
        o.F(float(i < order ? 0 : i >= n ? n - order + 1 : i - order + 1));
    for (std::uint32_t i = 0; i < n; i++)
        o.F(float(i) / float(n)).F(i % 2 ? 0.9f : 0.1f).F(0);
    run.Render(o.Done());
}

// Isocurves of any counts (up to 65535 each way, either placement), an
// approximation of the most subdivisions or adaptive with a tiny
// tolerance, an interior style and edges, then a uniform bicubic surface
// of up to 12 x 12 spans.
void DenseSurface(Operands& in, Run& run) {
    Oc psc(72);
    const std::uint8_t iso = in.Byte();
    psc.U16(3).U16(8).U16(iso & 1).Pad(2).U16(in.Small() * 173u).U16(in.Small() * 173u);
    run.Render(psc.Done());
    Oc a(43);
    const std::uint8_t how = in.Byte();
    const float tolerance = how & 1 ? 1e30f : 1e-30f;
    a.U16(how & 1 ? 2 : 3 + how % 8).Pad(2).F(tolerance).F(tolerance);
    run.Render(a.Done());
    Oc style(29);
    run.Render(style.U16(1 + in.Byte() % 5).Pad(2).Done());
    Oc edges(50);
    run.Render(edges.U16(in.Byte() & 1).Pad(2).Done());
    const std::uint16_t m = 4 + in.Byte() % 12, n = 4 + in.Byte() % 12;
    Oc o(OcNurbSurface);
    o.U16(1).U16(4).U16(4).Pad(2).U32(m + 4u).U32(n + 4u).U16(m).U16(n).U32(0);
    for (std::uint16_t count : {m, n})
        for (int i = 0; i < count + 4; i++)
            o.F(float(i < 4 ? 0 : i >= count ? count - 3 : i - 3));
    for (int j = 0; j < n; j++)
        for (int i = 0; i < m; i++)
            o.F(float(i) / float(m - 1)).F(float(j) / float(n - 1)).F(float((i + j) % 3) / 4.0f);
    run.Render(o.Done());
}

// Text, Text2D, AnnotationText, AnnotationText2D: up to three fragments
// of up to 63 codes of any width and character set.
void Texts(Operands& in, Run& run) {
    const int type = OcText + in.Byte() % 4;
    Oc o(type);
    Numbers(in, o, type == OcText ? 9 : type == OcText2D ? 2 : type == OcAnnotationText ? 6 : 4);
    const std::uint16_t fragments = in.Byte() % 4;
    o.U16(fragments).Pad(2);
    for (int f = 0; f < fragments; f++) {
        const std::uint8_t width = in.Byte() % 3;
        const std::uint16_t count = in.Byte() % 64;
        o.U16(in.Small()).U8(width).Pad(1).U16(0).U16(count);
        for (int i = 0; i < count; i++) {
            if (width == 0) o.U8(in.Byte());
            if (width == 1) o.U16(in.Small());
            if (width == 2) o.U32(in.Byte() & 0x80 ? 0xFFFFFFFFu : in.Byte());
        }
        o.Align4();
    }
    run.Render(o.Done());
}

// CellArray, CellArray2D, ExtCellArray: counts of any size, at most 64
// colours given.
void CellArrays(Operands& in, Run& run) {
    const int type = OcCellArray + in.Byte() % 3;
    Oc o(type);
    const std::uint16_t colourType = in.ColourType();
    if (type == OcExtCellArray) o.U16(colourType).Pad(2);
    Numbers(in, o, type == OcCellArray2D ? 4 : 9);
    auto count = [&in] { return in.Byte() & 0x80 ? 0xFFFFFFFFu : std::uint32_t{in.Small()}; };
    const std::uint32_t dx = count(), dy = count();
    const std::uint64_t cells = std::min<std::uint64_t>(std::uint64_t{dx} * dy, 64);
    o.U32(dx).U32(dy);
    for (std::uint64_t i = 0; i < cells; i++) {
        if (type == OcExtCellArray)
            o.ColourValueFrom(in, colourType);
        else
            o.U16(in.Small());
    }
    run.Render(o.Done());
}

// Picking: a bracket begun (its commands picked until the next end), an
// end, or an immediate structure level opened or closed.
void Pick(Operands& in, Run& run) {
    run.BeginPick(in);
}
void PickEnd(Operands&, Run& run) {
    if (run.renderer.state == PEXPicking) run.EndPick();
}
void Level(Operands& in, Run& run) {
    if (in.Byte() & 1)
        Run::Check(EndStructure(&run.renderer));
    else
        Run::Check(BeginStructure(&run.renderer, 0x700000u | in.Byte()));
}

// A new bracket on the bitmap, a drawable of another depth than the one
// the renderer was made on, or back on the pixmap.
void Retarget(Operands& in, Run& run) {
    if (run.renderer.state == PEXPicking) run.EndPick();
    Run::Check(EndRendering(&run.renderer));
    Run::Check(
        BeginRendering(&run.renderer, in.Byte() & 1 ? &bitmap->drawable : &pixmap->drawable));
}

// Model clipping on, then up to three ModelClipVolume commands of up to
// 4095 half-spaces keeping everything, each replacing, intersecting or of
// another operator, and a polyline of 64 vertices: the volume's bound.
void ManyHalfSpaces(Operands& in, Run& run) {
    Oc on(61);
    run.Render(on.U8(0).Pad(3).Done());
    const int volumes = 1 + in.Byte() % 3;
    for (int v = 0; v < volumes; v++) {
        const std::uint16_t op = in.Byte() % 3;
        const std::uint16_t n =
            static_cast<std::uint16_t>((in.Byte() << 4 | in.Byte() % 16) % 4096);
        Oc o(OcModelClipVolume);
        o.U16(op).U16(n);
        for (int i = 0; i < n; i++)
            o.F(-2.0f).F(0).F(0).F(1).F(0).F(0);
        run.Render(o.Done());
    }
    Oc line(OcPolyline);
    for (int i = 0; i < 64; i++)
        line.F(float(i) / 64.0f).F(i % 2 ? 0.9f : 0.1f).F(0);
    run.Render(line.Done());
}

// Isocurves of any counts (either placement), facets or isocurves, then a
// bilinear surface of 8 x 8 spans trimmed by one loop: an order-2 curve of
// up to 4095 points zigzagging across it, or an order-3 one of as many
// spans at the most samples a span.  Trimming's share of the allowance.
void TrimmedIsocurves(Operands& in, Run& run) {
    Oc psc(72);
    const std::uint8_t iso = in.Byte();
    psc.U16(3).U16(8).U16(iso & 1).Pad(2).U16(in.Small() * 173u).U16(in.Small() * 173u);
    run.Render(psc.Done());
    Oc style(29);
    run.Render(style.U16(in.Byte() & 1 ? 5 : 2).Pad(2).Done());
    constexpr std::uint16_t spans = 8, n = spans + 1;
    Oc o(OcNurbSurface);
    o.U16(1).U16(2).U16(2).Pad(2).U32(n + 2).U32(n + 2).U16(n).U16(n).U32(1);
    for (int d = 0; d < 2; d++) {
        o.F(0.0f);
        for (int k = 0; k <= spans; k++)
            o.F(float(k));
        o.F(float(spans));
    }
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            o.F(float(i) / spans).F(float(j) / spans).F(0.0f);
    const std::uint16_t order = in.Byte() & 1 ? 3 : 2;
    const std::uint32_t points = 4 + (std::uint32_t{in.Byte()} << 4 | in.Byte() % 16) % 4092;
    o.U32(1);
    o.U8(1).Pad(1).U16(order).U16(1).U16(1).F(order == 3 ? 1000.0f : 1.0f).F(0.0f);
    o.F(float(points - order + 1)).U32(points + order).U32(points);
    for (std::uint32_t i = 0; i < points + order; i++)
        o.F(float(i < order ? 0 : i >= points ? points - order + 1 : i - order + 1));
    for (std::uint32_t i = 0; i < points; i++) {
        const bool last = i + 1 == points;
        o.F(last ? 0.5f : (i % 2 ? 7.5f : 0.5f))
            .F(last ? 0.5f : 0.5f + 7.0f * float(i) / float(points));
    }
    run.Render(o.Done());
}

constexpr Builder kBuilders[] = {
    Attribute,
    Transform,
    Points,
    PolylineSet,
    FillAreas,
    ExtFillAreas,
    ViewEntry,
    LightEntry,
    DepthCueEntry,
    ColourEntry,
    ColourApproxEntry,
    Frame,
    TriangleStrip,
    QuadMesh,
    Sofas,
    Texts,
    CellArrays,
    NurbCurve,
    NurbSurface,
    Pick,
    PickEnd,
    Level,
    TrimmedSurface,
    LongCurve,
    DenseSurface,
    Retarget,
    ManyHalfSpaces,
    TrimmedIsocurves,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = SetUp();
    if (!ready) std::abort();
    Run run;
    if (!run.Start()) std::abort();
    Operands in(data, size);
    while (in.More()) {
        const std::uint8_t kind = in.Byte();
        if (kind < std::size(kBuilders)) kBuilders[kind](in, run);
    }
    run.Finish();
    return 0;
}
