// GraphicsExpose after CopyArea and CopyPlane, byte for byte in both byte
// orders, through the dispatcher of a running generation.  The memory
// screen's copies never leave anything unpainted, so its GCs here copy
// through an operation that reports two pieces of the destination as not
// painted.
#include "client/wire.h"
#include "core/gc/gc.h"
#include "core/screen/pixmap.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "region/regionstr.h"
#include "unit/core/server_fixture.h"

namespace {

using wire::ByteOrder;

constexpr std::uint8_t GraphicsExpose = 13;

Region* Holes() {
    Box a{1, 2, 4, 3}, b{6, 7, 8, 11};
    Region* r = miRegionCreate(&a, 1);
    Region rb;
    miRegionInit(&rb, &b, 1);
    miUnion(r, r, &rb);
    miRegionUninit(&rb);
    return r;
}
Region* CopyAreaWithHoles(Drawable*, Drawable*, GC*, int, int, int, int, int, int) {
    return Holes();
}
Region* CopyPlaneWithHoles(Drawable*, Drawable*, GC*, int, int, int, int, int, int, unsigned long) {
    return Holes();
}

GCOps holeOps = [] {
    GCFuncs funcs;
    GCOps ops;
    cvnMemGCProcs(&funcs, &ops);
    ops.CopyArea = CopyAreaWithHoles;
    ops.CopyPlane = CopyPlaneWithHoles;
    return ops;
}();

Bool CreateHoleGC(GC* pGC) {
    if (!cvnMemCreateGC(pGC)) return FALSE;
    pGC->ops = &holeOps;
    return TRUE;
}

class CopyExposeTest : public ServerFixture, public testing::WithParamInterface<ByteOrder> {};

TEST_P(CopyExposeTest, EachUnpaintedPieceIsOneEvent) {
    // The generation has no root window to make things on: the pixmap and
    // GC are the server's, which any client may name.
    Screen* pScreen = screenInfo.screens[0];
    pScreen->CreateGC = CreateHoleGC;
    Pixmap* pPix = pScreen->CreatePixmap(pScreen, 16, 16, pScreen->rootDepth);
    ASSERT_NE(pPix, nullptr);
    pPix->drawable.serialNumber = NextSerialNumber();
    const std::uint32_t pixmap = FakeClientID(0);
    pPix->drawable.id = pixmap;
    ASSERT_TRUE(AddResource(pixmap, RT_PIXMAP, pPix));
    int status = Success;
    GC* pGC = CreateGC(&pPix->drawable, 0, nullptr, &status);
    ASSERT_NE(pGC, nullptr);
    const std::uint32_t gc = FakeClientID(0);
    ASSERT_TRUE(AddResource(gc, RT_GC, pGC));
    StartServer();
    wire::Connection conn;
    wire::SetupReply setup;
    ASSERT_EQ(Open(GetParam(), conn, setup), wire::Status::Ok);
    ASSERT_EQ(setup.status, wire::SetupStatus::Success);
    auto send = [&](wire::Request r) { EXPECT_EQ(conn.Send(r), wire::Status::Ok); };
    for (std::uint8_t major : {62, 63}) {
        wire::Request copy(GetParam(), major);
        copy.Put32(pixmap).Put32(pixmap).Put32(gc);
        copy.Put16(0).Put16(0).Put16(1).Put16(1).Put16(8).Put16(8);
        if (major == 63) copy.Put32(1);
        send(copy);
        const std::uint16_t sequence = conn.LastSequence();
        const std::uint16_t boxes[2][4] = {{1, 2, 3, 1}, {6, 7, 2, 4}};
        for (int i = 0; i < 2; i++) {
            std::optional<wire::Message> event;
            ASSERT_EQ(conn.ReadMessage(event), wire::Status::Ok);
            wire::Bytes want(32, 0);
            want[0] = GraphicsExpose;
            wire::Put16(GetParam(), &want[2], sequence);
            wire::Put32(GetParam(), &want[4], pixmap);
            for (int k = 0; k < 4; k++)
                wire::Put16(GetParam(), &want[8 + 2 * k], boxes[i][k]);
            wire::Put16(GetParam(), &want[16], 0);     // minor opcode
            wire::Put16(GetParam(), &want[18], 1 - i); // events still to come
            want[20] = major;
            EXPECT_EQ(event->Raw(), want) << int(major) << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, CopyExposeTest,
                         testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
