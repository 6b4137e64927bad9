// The accelerated fills, copies and sync of every register dialect on the
// chip's drawing engine, pixel for pixel against the colour framebuffer's
// own fills and copies, and what they write to the registers.
#include "core/resource/privates.h"
#include "framebuffer/mono/mfbgc.h"
#include "framebuffer/mono/mfbscrinit.h"
#include "hw/corvane/kaa/cvnBitmap.h"
#include "render/mipoly.h"
#include "unit/hw_glint/accel_fixture.h"

namespace {

using namespace glinttest;

// Runs each TYPED_TEST below once for every pixel size in cfbtest::Sizes. The fixture seeds the
// board's frame and a memory image with the same random pixels. Each test then draws through the
// engine into one and through the framebuffer code into the other, and compares the bytes.
TYPED_TEST_SUITE(AccelPixels, cfbtest::Sizes, cfbtest::SizeNames);

// One rectangle in frame coordinates. It must lie inside the 640 by 48 pixels that Seed fills,
// since the primitives are called directly with no clipping in between.
struct Fill {
    int x, y, w, h;
};
// A source origin, a destination origin and a size. Both rectangles lie inside the seeded rows.
struct Copy {
    int sx, sy, dx, dy, w, h;
    bool anyX; // moves right on the same rows: a dialect copying only rightwards cannot
};
// A full-width fill, a single pixel, widths of 31 and 32 on either side of a 32-pixel boundary,
// and one that ends exactly at the right edge: 601 + 39 = 640.
constexpr Fill fills[] = {
    {0, 0, 640, 3}, {3, 5, 1, 1}, {5, 9, 31, 7}, {7, 20, 32, 4}, {601, 30, 39, 17}};
// The overlapping cases are chosen by direction, because a copy over itself comes out right only
// if each source pixel is read before it is overwritten. The last one ends at column 640 of row
// 47.
constexpr Copy copies[] = {
    {0, 0, 300, 10, 200, 9, false}, // apart
    {3, 2, 5, 7, 31, 20, false},    // down over itself, 31 wide
    {9, 20, 2, 11, 32, 25, false},  // up over itself, 32 wide
    {13, 40, 6, 40, 100, 8, false}, // left along its rows
    {6, 30, 13, 30, 100, 8, true},  // right along its rows
    {1, 0, 638, 47, 2, 1, false},   // the last pixels
};

// Draws the same fills and copies with the board's primitives and with the colour framebuffer, for
// all sixteen raster ops. The frame isn't reseeded between ops, so each op works on what the ones
// before it left, and both sides must stay equal throughout.
TYPED_TEST(AccelPixels, FillsAndCopiesMatchTheColourFramebuffer) {
    using T = TypeParam;
    // A reference and not a copy: each Start below has the dialect's init fill this record again,
    // and the calls through it must reach the hooks of the board just started.
    const AccelInfoRec& a = cvnAccelInfoRec;
    const CARD32 full = refr::PixelMask(this->Bits);
    for (const Dialect& d : dialects) {
        // Of the three dialects only the Permedia 2 is marked as having 24-bit pixels.
        if (this->Bits == 24 && !d.has24) continue;
        for (bool deferred : {false, true}) {
            this->Start(d, this->Bits, deferred);
            this->Seed();
            // Read after Start, because the dialect's init sets AccelFlags. It is true when the
            // engine can also copy from right to left.
            const bool anyX = !(a.AccelFlags & ACCEL_COPY_LEFT_TO_RIGHT);
            for (int rop = 0; rop < 16; rop++)
                for (CARD32 pm : {full, 0x5a5a5a5au & full}) {
                    const std::string what = std::string(d.profile) +
                                             (deferred ? " deferred" : "") + " rop " +
                                             std::to_string(rop) + " mask " + std::to_string(pm);
                    const CARD32 fg = this->ref.RandomPixel();
                    // Setup gives the engine colour, raster op and plane mask once, and the fills
                    // that follow send only their rectangles. SetSolid puts the same three values
                    // in the reference's GC.
                    a.SetupForFillRectSolid(static_cast<int>(fg), rop, pm);
                    this->ref.SetSolid(rop, fg, pm);
                    for (const Fill& f : fills) {
                        a.SubsequentFillRectSolid(f.x, f.y, f.w, f.h);
                        Rectangle r{static_cast<INT16>(f.x), static_cast<INT16>(f.y),
                                    static_cast<CARD16>(f.w), static_cast<CARD16>(f.h)};
                        cfbtest::Names<T>::PolyFillRect(&this->pix.drawable, &this->ref.gc, 1, &r);
                    }
                    // The engine must have finished before the frame's bytes are compared. A
                    // deferred engine may not have drawn anything until now.
                    a.Sync();
                    this->ExpectSame((what + " fill").c_str());
                    for (const Copy& c : copies) {
                        if (c.anyX && !anyX) continue;
                        // Right to left is needed only for a move to the right on the same rows: 6
                        // to 13 on row 30 gives -1, 13 to 6 on row 40 gives 1. When the rows
                        // differ, the order of the rows already protects the source.
                        const int xdir = c.dx > c.sx && c.dy == c.sy ? -1 : 1;
                        // A copy moving down starts at the bottom row, or its first rows would
                        // overwrite source rows not yet read. From row 2 to row 7 gives -1, from
                        // row 20 to row 11 gives 1.
                        const int ydir = c.dy > c.sy ? -1 : 1;
                        a.SetupForScreenToScreenCopy(xdir, ydir, rop, pm, -1);
                        a.SubsequentScreenToScreenCopy(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
                        a.Sync();
                        Box box{static_cast<short>(c.dx), static_cast<short>(c.dy),
                                static_cast<short>(c.dx + c.w), static_cast<short>(c.dy + c.h)};
                        Region* rgn = miRegionCreate(&box, 1);
                        Point pt{static_cast<INT16>(c.sx), static_cast<INT16>(c.sy)};
                        // The reference takes the destination as a region and one source point for
                        // each of its boxes, so the box is built from dx, dy and the point from
                        // sx, sy.
                        cfb::DoBitbltOp<T, cfb::Blt::General>(
                            &this->pix.drawable, &this->pix.drawable, rop, rgn, &pt, pm, 0);
                        miRegionDestroy(rgn);
                        this->ExpectSame((what + " copy " + std::to_string(c.sx)).c_str());
                    }
                }
            // Takes the board away so that the next Start can build and probe another one.
            chipRemove();
        }
    }
}

// Polygon rows: long runs of one-row fills whose register groups meet the
// end of the deferred queue and the room each poll gives at every offset.
TYPED_TEST(AccelPixels, RunsOfRowsMatchTheColourFramebuffer) {
    using T = TypeParam;
    const AccelInfoRec& a = cvnAccelInfoRec;
    const CARD32 full = refr::PixelMask(this->Bits);
    for (const Dialect& d : dialects) {
        if (this->Bits == 24 && !d.has24) continue;
        for (bool deferred : {false, true})
            for (unsigned depth : {8u, 32u}) {
                // Unlogged, so that the writes take the direct way into the deferred queue, which
                // a logged chip doesn't exercise. The two depths vary how many entries a poll can
                // report.
                this->Start(d, this->Bits, deferred, depth, false);
                this->Seed();
                // The comparison comes after all 700 rows, so a register group lost or split
                // anywhere in the run shows up here. Under GXxor a row drawn twice would show as
                // well.
                for (int rop : {GXcopy, GXxor, GXset})
                    for (CARD32 pm : {full, 0x5a5a5a5au & full}) {
                        const std::string what =
                            std::string(d.profile) + (deferred ? " deferred" : "") + " depth " +
                            std::to_string(depth) + " rop " + std::to_string(rop) + " mask " +
                            std::to_string(pm);
                        const CARD32 fg = this->ref.RandomPixel();
                        a.SetupForFillRectSolid(static_cast<int>(fg), rop, pm);
                        this->ref.SetSolid(rop, fg, pm);
                        // Rows of 1 to 200 pixels, some reaching the frame's right edge.
                        for (int i = 0; i < 700; i++) {
                            // The width runs from 1 to 200 and x is taken modulo 640 - w + 1, so x
                            // + w never passes 640. For i = 12 the width is 1 + 444 % 200 = 45 and
                            // x is 636 % 596 = 40.
                            const int w = 1 + i * 37 % 200, x = (i * 53) % (640 - w + 1);
                            // Wraps at the 48 seeded rows, so each row is filled 14 or 15 times
                            // and later fills land on earlier ones.
                            const int y = i % this->H;
                            a.SubsequentFillRectSolid(x, y, w, 1);
                            Rectangle r{static_cast<INT16>(x), static_cast<INT16>(y),
                                        static_cast<CARD16>(w), 1};
                            cfbtest::Names<T>::PolyFillRect(&this->pix.drawable, &this->ref.gc, 1,
                                                            &r);
                        }
                        a.Sync();
                        this->ExpectSame(what.c_str());
                    }
                chipRemove();
            }
    }
}

// With GXcopy and a full mask, the 8-bit colour must reach register 0x8AC8 repeated in all four
// bytes, and two other registers must stay unwritten.
TEST_F(Accel, ACopyRopFillUsesTheBlockColour) {
    for (const Dialect& d : dialects) {
        Start(d, 8);
        cvnAccelInfoRec.SetupForFillRectSolid(0x5A, GXcopy, 0xFF);
        cvnAccelInfoRec.SubsequentFillRectSolid(4, 4, 40, 3);
        const auto log = Log();
        EXPECT_EQ(LastWrite(log, 0x8AC8), 0x5A5A5A5Au) << d.profile;
        EXPECT_FALSE(Wrote(log, 0x87E8)) << d.profile;
        EXPECT_FALSE(Wrote(log, 0x8B00)) << d.profile;
        // The first pixel of the fill, at row 4 and column 4 with one byte per pixel. It can be
        // read without a sync because Start leaves the engine undeferred by default.
        EXPECT_EQ(frame[4 * 640 + 4], 0x5A) << d.profile;
        chipRemove();
    }
}

// Runs a fill, an overlapping copy and a sync with bus retry on, and checks that offset 0x0018,
// the input FIFO's room, is never read.
TEST_F(Accel, WithPciRetryNothingPollsTheInputFifo) {
    for (const Dialect& d : dialects) {
        for (int bpp : {8, 32}) {
            Start(d, bpp);
            // Set after Start, which writes 0 to the same register 0x0868 and would undo the
            // board's half of the setting.
            UsePCIRetry = TRUE;
            GLINT_SLOW_WRITE_WAIT();
            GLINT_WRITE_REG(1, 0x0868); // the bus stalls instead
            // Empties the log, so that accesses made while starting the board and switching retry
            // on don't count against the primitives.
            chipTakeLog();
            const AccelInfoRec& a = cvnAccelInfoRec;
            for (int rop : {GXcopy, GXxor}) {
                a.SetupForFillRectSolid(7, rop, ~0u);
                a.SubsequentFillRectSolid(1, 1, 40, 2);
                a.SetupForScreenToScreenCopy(1, -1, rop, ~0u, -1);
                a.SubsequentScreenToScreenCopy(0, 0, 3, 5, 40, 4);
            }
            // The sync is part of what is checked: it too must do without the poll.
            a.Sync();
            for (const ChipAccess& r : Log())
                EXPECT_FALSE(!r.write && r.offset == 0x0018) << d.profile << " " << bpp;
            chipRemove();
            // A global that outlives the board; left set, it would carry over into the next Start.
            UsePCIRetry = FALSE;
        }
    }
}

// Copies 40 by 6 pixels from row 3 to row 10, bottom row first, and checks where each dialect
// tells its engine to begin.
TEST_F(Accel, AnUpwardCopyStartsAtTheLastRowExceptOnThePermedia2) {
    for (const Dialect& d : dialects) {
        Start(d, 16);
        const AccelInfoRec& a = cvnAccelInfoRec;
        a.SetupForScreenToScreenCopy(1, -1, GXcopy, ~0u, -1);
        a.SubsequentScreenToScreenCopy(2, 3, 2, 10, 40, 6);
        const auto log = Log();
        if (IsPermedia2Family(coprotype)) {
            // The Permedia 2 is given the top row, 10, and x in its shifted units: at 16 bits per
            // pixel 2 >> 1 = 1.
            EXPECT_EQ(LastWrite(log, 0x80D0), 10u << 16 | (2 >> 1));
            EXPECT_EQ(LastWrite(log, 0x8038), 0x2000C0u);
            EXPECT_FALSE(Wrote(log, 0x8028));
        } else {
            // The other dialects start at the last destination row, 10 + 6 - 1 = 15, in the upper
            // half of the word. The step in 0x8028 is then -1 in the same 16.16 form, 0xFFFF0000.
            EXPECT_EQ(LastWrite(log, 0x8020), 15u << 16) << d.profile;
            EXPECT_EQ(LastWrite(log, 0x8028), 0xFFFF0000u) << d.profile;
        }
        chipRemove();
    }
}

// Shows that a deferred chip really holds back its drawing. Without that, the deferred runs of the
// pixel tests would prove nothing about waiting for the engine.
TEST_F(Accel, ADeferredEngineDrawsOnlyAtTheSync) {
    Start(dialects[2], 8, true, 32);
    // Clears the first row, so that the 0 read below can't be a leftover and the 0x11 after the
    // sync must come from the fill.
    std::memset(frame, 0, 640);
    cvnAccelInfoRec.SetupForFillRectSolid(0x11, GXcopy, 0xFF);
    cvnAccelInfoRec.SubsequentFillRectSolid(0, 0, 10, 1);
    EXPECT_EQ(frame[0], 0);
    GLINTSync();
    EXPECT_EQ(frame[0], 0x11);
    // Exactly one sync: neither Start nor the fill itself may have waited for the engine.
    EXPECT_EQ(chipEngineCounters().syncs, 1u);
}

// Checks the flags, hooks and pixmap cache bounds that each dialect's init leaves in the layer's
// records.
TEST_F(Accel, AccelInitFillsTheRecords) {
    struct Case {
        int dialect, bpp;
        unsigned accelFlags, fillFlags, copyFlags;
    };
    // Only the 24-bit case adds 0x2 to the fill and copy flags. The Permedia 2 rows have 0x7 in
    // AccelFlags where the other dialects have 0x1007.
    const Case cases[] = {
        {0, 8, 0x1007, 0, 0x10}, {1, 32, 0x1007, 0, 0x10}, {2, 16, 0x7, 0, 0x10},
        {2, 24, 0x7, 0x2, 0x12}, {2, 32, 0x7, 0, 0x10},
    };
    for (const Case& c : cases) {
        Start(dialects[c.dialect], c.bpp);
        const AccelInfoRec& a = cvnAccelInfoRec;
        EXPECT_EQ(a.AccelFlags, c.accelFlags);
        EXPECT_EQ(cvnGCInfoRec.PolyFillRectSolidFlags, c.fillFlags);
        EXPECT_EQ(cvnGCInfoRec.CopyAreaFlags, c.copyFlags);
        EXPECT_EQ(a.Sync, GLINTSync);
        EXPECT_EQ(a.ScreenDriver, &glintInfoRec);
        // The cache begins right behind the visible frame of 640 by 480 pixels: byte 307200 at 8
        // bits, 1228800 at 32. It ends with the video memory, whose size videoRam gives in
        // kilobytes.
        EXPECT_EQ(a.PixmapCacheMemoryStart, 640 * 480 * (c.bpp / 8));
        EXPECT_EQ(a.PixmapCacheMemoryEnd, glintInfoRec.videoRam * 1024);
        chipRemove();
    }
}

// Shiftbpp returns x in the units the chip family uses and leaves the shift it chose in the global
// Bppshift. No board is needed, since the test sets the globals it reads.
TEST_F(Accel, ShiftbppByFamilyAndDepth) {
    struct Case {
        int type, bpp, x, want, shift;
        unsigned long dac;
    };
    // At 8 bits on the 500TX, 64 >> 3 = 8, but with the DAC id 0x121C the shift is 4 and the
    // result 4. At 24 bits x is first tripled: 8 * 3 >> 2 = 6.
    const Case cases[] = {
        {GLINT500TX, 8, 64, 8, 3, 0},  {GLINT500TX, 8, 64, 4, 4, 0x121C},
        {GLINTMX, 16, 64, 16, 2, 0},   {PERMEDIA, 8, 64, 16, 2, 0},
        {PERMEDIA2, 16, 64, 32, 1, 0}, {PERMEDIA2V, 24, 8, 6, 2, 0},
        {TIPERMEDIA2, 32, 9, 9, 0, 0}, {GLINT300SX, 8, 9, 9, 0, 0},
    };
    for (const Case& c : cases) {
        coprotype = c.type;
        ibm_id = c.dac;
        glintInfoRec.bitsPerPixel = c.bpp;
        EXPECT_EQ(Shiftbpp(c.x), c.want) << c.type << " " << c.bpp;
        EXPECT_EQ(Bppshift, c.shift) << c.type << " " << c.bpp;
    }
    // A pixel size of 4 bits matches no case: x comes back unchanged and Bppshift keeps its
    // earlier value. The odd value 5 makes an unwanted assignment visible.
    Bppshift = 5;
    glintInfoRec.bitsPerPixel = 4;
    EXPECT_EQ(Shiftbpp(12), 12);
    EXPECT_EQ(Bppshift, 5);
}

// The writes after each poll of the input FIFO.
std::vector<int> Groups(const std::vector<ChipAccess>& log) {
    // Each read of 0x0018 opens a new group and each write counts towards the latest one. Poll,
    // write, write, poll, write gives {2, 1}; writes before the first poll are dropped.
    std::vector<int> groups;
    for (const ChipAccess& r : log)
        if (!r.write && r.offset == 0x0018)
            groups.push_back(0);
        else if (r.write && !groups.empty())
            groups.back()++;
    return groups;
}

// Checks that each primitive polls once and asks for enough FIFO entries for the writes that
// follow. Too small a request could overrun the FIFO, and too large a one would wait for nothing.
TEST_F(Accel, EachPollAsksForRoomForItsGroup) {
    struct Case {
        int dialect, bpp, rop, copyWidth;
        std::vector<int> room; // more than this is asked for: fill setup, fill, copy setup, copy
    };
    // A poll waits for more than n entries, so 5 stands for room for 6. The width matters too: at
    // 8 bits the Permedia's copy asks for 7 when it is 40 pixels wide and for 6 when it is 31.
    const Case cases[] = {
        {0, 8, GXcopy, 40, {5, 4, 3, 7}}, {0, 16, GXxor, 40, {5, 4, 3, 7}},
        {1, 8, GXcopy, 40, {6, 4, 4, 7}}, {1, 8, GXcopy, 31, {6, 4, 4, 6}},
        {1, 32, GXxor, 40, {6, 6, 4, 6}}, {2, 8, GXcopy, 40, {6, 2, 3, 5}},
        {2, 16, GXxor, 40, {6, 4, 3, 4}}, {2, 24, GXcopy, 40, {6, 2, 4, 3}},
        {2, 32, GXxor, 40, {6, 4, 4, 3}},
    };
    for (const Case& c : cases) {
        // With 32 entries and an undeferred engine the first poll finds enough room. A repeated
        // poll would open a group of its own and upset the count below.
        Start(dialects[c.dialect], c.bpp, false, 32);
        const AccelInfoRec& a = cvnAccelInfoRec;
        a.SetupForFillRectSolid(1, c.rop, ~0u);
        a.SubsequentFillRectSolid(3, 3, 50, 2);
        a.SetupForScreenToScreenCopy(1, 1, c.rop, ~0u, -1);
        a.SubsequentScreenToScreenCopy(1, 20, 5, 9, c.copyWidth, 3);
        // Taken without a Sync, which polls the FIFO too and would add a fifth group.
        const std::vector<int> groups = Groups(Log());
        // One group for each of the four calls. The loop below indexes c.room by group, so the
        // sizes have to agree before it runs.
        ASSERT_EQ(groups.size(), c.room.size());
        for (std::size_t i = 0; i < groups.size(); i++) {
            // Room for the whole group, and no more than one entry to spare.
            EXPECT_LE(groups[i], c.room[i] + 1) << c.dialect << " " << c.bpp << " " << i;
            EXPECT_GE(groups[i], c.room[i]) << c.dialect << " " << c.bpp << " " << i;
        }
        chipRemove();
    }
}

// A run of rows: after each poll as many rectangles as the room reported
// holds, at most 16, each its origin, size and render command; with bus
// retry no poll.
TEST_F(Accel, RowsGoInGroupsOfTheRoomEachPollReports) {
    struct Case {
        int bpp;
        unsigned depth;
        bool retry;
        std::uint32_t render;
    };
    // The last case uses bus retry, where no poll limits the groups. At 24 bits the render command
    // is 0x6000C0 instead of 0x6000C8.
    const Case cases[] = {{8, 8, false, 0x6000C8},
                          {8, 32, false, 0x6000C8},
                          {24, 32, false, 0x6000C0},
                          {32, 32, true, 0x6000C8}};
    // Forty rows as flat triples of x, y and width, the form SubsequentFillRowsSolid takes. Row 2
    // is 14, 2, 27.
    std::vector<int> rows;
    for (int i = 0; i < 40; i++)
        for (int v : {i * 7 % 300, i, 1 + i * 13 % 200})
            rows.push_back(v);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.bpp) + " depth " + std::to_string(c.depth);
        Start(dialects[2], c.bpp, false, c.depth);
        if (c.retry) {
            UsePCIRetry = TRUE;
            GLINT_SLOW_WRITE_WAIT();
            GLINT_WRITE_REG(1, 0x0868);
        }
        const AccelInfoRec& a = cvnAccelInfoRec;
        a.SetupForFillRectSolid(1, GXcopy, ~0u);
        // Drops the setup's own polls and writes, so that the log starts with the rows.
        chipTakeLog();
        ASSERT_NE(a.SubsequentFillRowsSolid, nullptr);
        a.SubsequentFillRowsSolid(40, rows.data());
        const std::vector<ChipAccess> log = Log();
        std::vector<std::uint32_t> written;
        // room counts the register writes still allowed in the current group, and left the
        // rectangles not yet complete. With retry no poll opens a group, so the first one starts
        // with 16 rectangles, or 48 writes.
        std::uint32_t room = c.retry ? 48 : 0, left = 40;
        for (const ChipAccess& r : log) {
            if (!r.write && r.offset == 0x0018) {
                ASSERT_FALSE(c.retry) << what;
                ASSERT_EQ(room, 0u) << what << ": a poll before the group's rows were written";
                // Each rectangle takes three entries. A poll reporting 8 allows 8 / 3 = 2
                // rectangles, or 6 writes, and one reporting 32 allows 10, or 30 writes. A report
                // below 3 leaves room at 0, so another poll may follow.
                room = std::min({r.value / 3, 16u, left}) * 3;
                continue;
            }
            if (!r.write) continue;
            ASSERT_GT(room, 0u) << what << ": a write beyond the room polled for";
            room--;
            // left still includes the rectangle that this write completes, hence left - 1. The
            // forty rows are thus counted as 16, 16 and 8, after which room stays 0 and any
            // further write fails the check above.
            if (c.retry && room == 0) room = std::min(16u, left - 1) * 3;
            written.push_back(r.value);
            if (written.size() % 3 == 0) left--;
        }
        ASSERT_EQ(written.size(), 3 * 40u) << what;
        for (std::size_t i = 0; i < 40; i++) {
            // Origin and size words both carry the vertical value in the upper half. Row 2 is
            // written as 2 << 16 | 14, then 1 << 16 | 27, then the render command.
            EXPECT_EQ(written[3 * i],
                      static_cast<std::uint32_t>(rows[3 * i + 1] << 16 | rows[3 * i]));
            EXPECT_EQ(written[3 * i + 1], static_cast<std::uint32_t>(1 << 16 | rows[3 * i + 2]));
            EXPECT_EQ(written[3 * i + 2], c.render) << what;
        }
        chipRemove();
        UsePCIRetry = FALSE;
    }
}

// A wait for FIFO room has to give up at some point. Both the sync and a primitive must end the
// process with status 1 and a message when the chip reports no room.
TEST_F(Accel, AChipThatNeverMakesRoomIsFatal) {
    Start(dialects[1], 8);
    ChipSpec stuck;
    stuck.fifoDepth = 0;
    // The stuck chip replaces the working one only after Start, because Start itself waits for
    // room before its register writes.
    chipBuild(Profile(dialects[1].profile), stuck);
    // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test and the
    // second call can be tried as well.
    EXPECT_EXIT(GLINTSync(), testing::ExitedWithCode(1), "never makes room in its input FIFO");
    EXPECT_EXIT(cvnAccelInfoRec.SetupForFillRectSolid(0, GXcopy, 0xFF), testing::ExitedWithCode(1),
                "never makes room");
}

// ---- Through the acceleration layer ---------------------------------------------

TYPED_TEST(AccelPixels, LayerFillsAndCopiesMatchTheColourFramebuffer) {
    using T = TypeParam;
    // From here on the calls go through the layer, which clips to the window and chooses
    // directions itself, where the tests above called the board's primitives directly.
    const CARD32 full = refr::PixelMask(this->Bits);
    // The first rectangle begins above and left of the frame, the third passes its right and
    // bottom edges, and the last is a single column over all 48 rows.
    const std::vector<Rectangle> rects = {
        {-4, -2, 50, 9}, {30, 5, 500, 21}, {600, 40, 90, 20}, {100, 0, 1, 48}};
    struct Move {
        int sx, sy, dx, dy;
    };
    // Shifts of 7 along a row, 5 along a column and 5 by 4 on the diagonals, each in both
    // directions. The copied area is 300 by 25, so source and destination overlap in all eight.
    const Move moves[] = {{20, 8, 27, 8},  {27, 8, 20, 8},  {20, 8, 20, 13}, {20, 13, 20, 8},
                          {20, 8, 25, 12}, {25, 12, 20, 8}, {25, 8, 20, 12}, {20, 12, 25, 8}};
    // The layer uses the engine only while this is set; the end of the test clears it to see the
    // framebuffer's routines called instead.
    cvnVTSema = TRUE;
    this->ref.gc.subWindowMode = ClipByChildren;
    this->ref.priv.fExpose = 0;
    for (const Dialect& d : dialects) {
        if (this->Bits == 24 && !d.has24) continue;
        this->Start(d, this->Bits);
        // Set after each Start, whose init fills the same records.
        cvnAccelInfoRec.FillRectSolid = cvnSimpleFillRectSolid;
        cvnGCInfoRec.BitBltFallBack = &cfb::BitBlt<T>;
        cvnGCInfoRec.CopyAreaFallBack = &cfb::CopyArea<T>;
        this->Seed();
        for (const auto& clip : layerClips) {
            this->ref.SetClip(clip);
            // The window has the same clip as the reference's GC, so the layer, drawing to the
            // window, and the framebuffer, drawing to the pixmap, cut their output alike.
            FrameWindow w(&this->ref.screen, glintInfoRec.displayWidth, this->H,
                          cfbtest::Names<T>::depth, this->Bits, this->ref.priv.pCompositeClip);
            for (int rop = 0; rop < 16; rop++)
                for (CARD32 pm : {full, 0x5a5a5a5au & full}) {
                    const std::string what = std::string(d.profile) + " clip " +
                                             std::to_string(clip.size()) + " rop " +
                                             std::to_string(rop) + " mask " + std::to_string(pm);
                    this->ref.SetSolid(rop, this->ref.RandomPixel(), pm);
                    // Each side works on its own copy, since both routines take a pointer through
                    // which they could change the rectangles.
                    std::vector<Rectangle> a = rects, r = rects;
                    cvnPolyFillRect(&w.win.drawable, &this->ref.gc, 4, a.data());
                    cfbtest::Names<T>::PolyFillRect(&this->pix.drawable, &this->ref.gc, 4,
                                                    r.data());
                    this->ExpectSame((what + " fill").c_str());
                    std::vector<Point> spanAt, spanRef;
                    std::vector<int> widths, widthsRef;
                    for (int y = 0; y < this->H; y++) {
                        // Spans in rising y, as the TRUE for sorted promises, with starts that
                        // step right and a few left of the frame. Row 1 starts at -2 with width
                        // 200, row 47 at 101 with width 395.
                        spanAt.push_back(Point{static_cast<INT16>(y % 7 - 3 + (y / 4) * 9),
                                               static_cast<INT16>(y)});
                        // Every eleventh row, beginning with row 0, has width 0 and must draw
                        // nothing.
                        widths.push_back(y % 11 ? 200 + (y / 3) * 13 : 0);
                    }
                    spanRef = spanAt;
                    widthsRef = widths;
                    cvnFillSpansAsRects(&w.win.drawable, &this->ref.gc, this->H, spanAt.data(),
                                        widths.data(), TRUE);
                    cfbtest::Names<T>::SolidSpansGeneral(&this->pix.drawable, &this->ref.gc,
                                                         this->H, spanRef.data(), widthsRef.data(),
                                                         TRUE);
                    this->ExpectSame((what + " spans").c_str());
                    for (const Move& m : moves) {
                        // The copy returns a region that the caller owns, or null. Only the pixels
                        // matter here, so it is destroyed unread.
                        Region* e = cvnCopyArea(&w.win.drawable, &w.win.drawable, &this->ref.gc,
                                                m.sx, m.sy, 300, 25, m.dx, m.dy);
                        if (e) miRegionDestroy(e);
                        e = cfb::CopyArea<T>(&this->pix.drawable, &this->pix.drawable,
                                             &this->ref.gc, m.sx, m.sy, 300, 25, m.dx, m.dy);
                        if (e) miRegionDestroy(e);
                        this->ExpectSame(
                            (what + " copy to " + std::to_string(m.dx) + "," + std::to_string(m.dy))
                                .c_str());
                    }
                }
        }
        // A moved window: its old area, clipped, copied to the new place.
        for (const Point old : {Point{-6, 3}, Point{9, -4}, Point{5, 0}, Point{-5, 0}}) {
            // Still clipped by the last entry of layerClips, so that the moved area is cut into
            // several boxes.
            FrameWindow w(&this->ref.screen, glintInfoRec.displayWidth, this->H,
                          cfbtest::Names<T>::depth, this->Bits, this->ref.priv.pCompositeClip);
            const Box moved{0, 0, 400, 40};
            Region* src = miRegionCreate(&moved, 1);
            cvnCopyWindow(&w.win, old, src);
            miRegionDestroy(src);
            // Made anew, so that the expected result doesn't depend on what cvnCopyWindow did with
            // the region it was given.
            src = miRegionCreate(&moved, 1);
            // The window now sits at 0,0, so its old area moves by minus the old origin. From 9,-4
            // the box 0,0 to 400,40 becomes -9,4 to 391,44.
            miTranslateRegion(src, -old.x, -old.y);
            Region dst;
            miRegionInit(&dst, nullptr, 0);
            miIntersect(&dst, &w.win.borderClip, src);
            std::vector<Point> from;
            // Adding the old origin to each clipped box gives the place its pixels come from. With
            // old at 9,-4 the box starting at 0,4 reads from 9,0.
            for (int i = 0; i < RegionNumRects(&dst); i++)
                from.push_back(Point{static_cast<INT16>(RegionRects(&dst)[i].x1 + old.x),
                                     static_cast<INT16>(RegionRects(&dst)[i].y1 + old.y)});
            cfb::DoBitblt<T>(&this->pix.drawable, &this->pix.drawable, GXcopy, &dst, from.data(),
                             ~0ul);
            miRegionUninit(&dst);
            miRegionDestroy(src);
            this->ExpectSame((std::string(d.profile) + " window from " + std::to_string(old.x) +
                              "," + std::to_string(old.y))
                                 .c_str());
        }
        // A pixmap at either end, or the console switched away: the
        // framebuffer's routines, and no register touched.
        static int fallBacks;
        // Static, so that the lambdas below can count in it without a capture, which would stop
        // them converting to plain function pointers. Reset here because it keeps its value from
        // one dialect to the next.
        fallBacks = 0;
        cvnGCInfoRec.CopyAreaFallBack = [](Drawable*, Drawable*, GC*, int, int, int, int, int,
                                           int) -> Region* {
            fallBacks++;
            return nullptr;
        };
        cvnGCInfoRec.CopyWindowFallBack = [](Window*, Point, Region*) { fallBacks++; };
        this->Log();
        FrameWindow w(&this->ref.screen, glintInfoRec.displayWidth, this->H,
                      cfbtest::Names<T>::depth, this->Bits, this->ref.priv.pCompositeClip);
        Region* e =
            cvnCopyArea(&this->pix.drawable, &w.win.drawable, &this->ref.gc, 0, 0, 30, 10, 40, 5);
        if (e) miRegionDestroy(e);
        e = cvnCopyArea(&w.win.drawable, &this->pix.drawable, &this->ref.gc, 0, 0, 30, 10, 40, 5);
        if (e) miRegionDestroy(e);
        // With the console away even a copy from window to window has to leave the engine alone.
        cvnVTSema = FALSE;
        e = cvnCopyArea(&w.win.drawable, &w.win.drawable, &this->ref.gc, 0, 0, 30, 10, 40, 5);
        if (e) miRegionDestroy(e);
        const Box moved{0, 0, 100, 20};
        Region* src = miRegionCreate(&moved, 1);
        cvnCopyWindow(&w.win, Point{3, 4}, src);
        miRegionDestroy(src);
        cvnVTSema = TRUE;
        EXPECT_TRUE(this->Log().empty()) << d.profile;
        // Pixmap to window, window to pixmap, window to window with the console away, and the
        // moved window: four calls, each passed on once.
        EXPECT_EQ(fallBacks, 4) << d.profile;
        chipRemove();
    }
    cvnVTSema = FALSE;
}

// Solid polygons on a window of the board through the layer against the
// software polygon fill of the framebuffer: every dialect, queued or not,
// FIFOs of 8 and 32 entries, raster ops and plane masks; polygons taller
// than a run of rows, with empty rows, bands of one rectangle, reaching
// out of the clip, and under a clip of several boxes.
TYPED_TEST(AccelPixels, LayerPolygonsMatchTheSoftwareFill) {
    using T = TypeParam;
    // 200 rows instead of the fixture's 48 make room for tall polygons. The other two are the X
    // protocol's values for a convex shape and for coordinates relative to the origin.
    constexpr int rows = 200, convex = 2, origin = 0;
    const CARD32 full = refr::PixelMask(this->Bits);
    struct Poly {
        const char* name;
        std::vector<Point> pts;
    };
    // All the corners stay above row 200. Only the last shape leaves the frame, to the left at x =
    // -10.
    const std::vector<Poly> polys = {
        {"triangle", {{30, 4}, {100, 60}, {2, 90}}},
        {"tall sliver", {{300, 0}, {310, 199}, {290, 150}}},
        {"wide", {{0, 10}, {639, 40}, {320, 199}}},
        {"upright box", {{50, 10}, {90, 10}, {90, 120}, {50, 120}}},
        {"diamond", {{400, 20}, {460, 80}, {400, 140}, {340, 80}}},
        {"flat top", {{100, 150}, {180, 150}, {140, 199}}},
        {"needle", {{500, 5}, {501, 5}, {620, 190}}},
        {"out of sight", {{-10, 5}, {50, 40}, {20, 70}}},
    };
    // The third clip has a gap from x = 200 to 260 in rows 60 to 129, so rows of the wide triangle
    // are split in two there.
    const std::vector<std::vector<Box>> clips = {
        {Box{0, 0, 640, rows}},
        {Box{20, 8, 600, 180}},
        {Box{0, 0, 640, 60}, Box{0, 60, 200, 130}, Box{260, 60, 640, 130}, Box{0, 130, 640, rows}},
    };
    // The software fill's spans go to the pixmap's framebuffer, the layer's
    // to the engine.
    GCOps ops{};
    ops.FillSpans = [](Drawable* d, GC* gc, int n, Point* ppt, int* w, int sorted) {
        if (d->type == DrawableWindow)
            cvnFillSpansAsRects(d, gc, n, ppt, w, sorted);
        else
            cfbtest::Names<T>::SolidSpansGeneral(d, gc, n, ppt, w, sorted);
    };
    // miFillPolygon draws through the GC's ops, so the reference needs a FillSpans even though it
    // never touches the board.
    this->ref.gc.ops = &ops;
    for (const Dialect& d : dialects) {
        if (this->Bits == 24 && !d.has24) continue;
        for (bool deferred : {false, true})
            for (unsigned depth : {8u, 32u}) {
                this->Start(d, this->Bits, deferred, depth, false);
                this->Seed(rows);
                for (const auto& clip : clips) {
                    this->ref.SetClip(clip);
                    FrameWindow w(&this->ref.screen, glintInfoRec.displayWidth, rows,
                                  cfbtest::Names<T>::depth, this->Bits,
                                  this->ref.priv.pCompositeClip);
                    // GXxor and GXinvert reveal a pixel drawn twice, for instance on an edge
                    // shared by two pieces of a polygon: the second drawing would cancel the
                    // first.
                    for (int rop : {GXcopy, GXxor, GXset, GXinvert})
                        for (CARD32 pm : {full, 0x5a5a5a5au & full}) {
                            // At 24 bits the polygons are compared under the full plane mask
                            // alone.
                            if (this->Bits == 24 && pm != full) continue;
                            this->ref.SetSolid(rop, this->ref.RandomPixel(), pm);
                            for (const Poly& p : polys) {
                                std::vector<Point> a = p.pts, r = p.pts;
                                const int n = static_cast<int>(a.size());
                                cvnFillPolygonSolid1Rect(&w.win.drawable, &this->ref.gc, convex,
                                                         origin, n, a.data());
                                miFillPolygon(&this->pix.drawable, &this->ref.gc, convex, origin, n,
                                              r.data());
                            }
                            // Compared once after all eight polygons, so they are queued one
                            // behind another without a wait from the test in between.
                            this->ExpectSame((std::string(d.profile) +
                                              (deferred ? " deferred" : "") + " depth " +
                                              std::to_string(depth) + " clip " +
                                              std::to_string(clip.size()) + " rop " +
                                              std::to_string(rop) + " mask " + std::to_string(pm))
                                                 .c_str());
                        }
                }
                chipRemove();
            }
    }
    // ops is local to this test while the GC belongs to the fixture and is still there at
    // TearDown, so the pointer must not stay behind.
    this->ref.gc.ops = nullptr;
}

// (x, width) of each copy the engine was given, from its edge registers.
std::vector<std::pair<int, int>> CopiedStrips(const std::vector<ChipAccess>& log) {
    std::vector<std::pair<int, int>> out;
    // Kept from the write of 0x8000 until 0x8010 supplies the right edge. Both are 16.16 values:
    // 65 << 16 followed by 70 << 16 gives the pair (65, 5).
    int left = 0;
    for (const ChipAccess& r : log) {
        if (!r.write) continue;
        if (r.offset == 0x8000) left = static_cast<int>(r.value >> 16);
        if (r.offset == 0x8010) out.emplace_back(left, static_cast<int>(r.value >> 16) - left);
    }
    return out;
}

// An engine that copies only rightwards can still move pixels right over themselves if the area is
// cut into strips no wider than the move and the rightmost goes first. Each strip then reads
// pixels that no earlier strip has overwritten.
TEST_F(Accel, ARightwardsEngineCopiesLeftwardsInStripsFromTheRight) {
    Start(dialects[0], 8);
    ASSERT_TRUE(cvnAccelInfoRec.AccelFlags & ACCEL_COPY_LEFT_TO_RIGHT);
    Box box{30, 2, 70, 6};
    struct Case {
        int sx;
        std::vector<std::pair<int, int>> strips;
    };
    // The box is 40 wide, from 30 to 70. From x = 25 the move is 5, giving eight strips of 5. From
    // x = 10 the move is 20 and the strips are 16 wide, with the remaining 8 pixels copied first.
    const Case cases[] = {
        {25, {{65, 5}, {60, 5}, {55, 5}, {50, 5}, {45, 5}, {40, 5}, {35, 5}, {30, 5}}},
        {10, {{62, 8}, {46, 16}, {30, 16}}},
    };
    for (const Case& c : cases) {
        Point pt{static_cast<INT16>(c.sx), 2};
        cvnScreenToScreenBitBlt(1, &pt, &box, -1, 1, GXcopy, 0xFF);
        EXPECT_EQ(CopiedStrips(Log()), c.strips) << c.sx;
    }
}

// When a region of several bands is copied, the bands must be taken in an order that reads source
// rows before another band's copy covers them.
TEST_F(Accel, BandsAreCopiedTopFirstFromBelowAndBottomFirstFromAbove) {
    Start(dialects[2], 8);
    // Two boxes side by side at row 5 and one at row 15, so the region holds two bands and three
    // boxes.
    const Rectangle bands[] = {{0, 5, 10, 5}, {20, 5, 10, 5}, {0, 15, 10, 5}};
    Region* rgn = miRectsToRegion(3, bands, 0);
    for (const int dy : {3, -3}) {
        Point pts[3];
        // Each source lies dy rows from its box. With 3 it is below, so the top band goes first;
        // with -3 it is above, so the bottom band does.
        for (int i = 0; i < 3; i++)
            pts[i] = Point{RegionRects(rgn)[i].x1, static_cast<INT16>(RegionRects(rgn)[i].y1 + dy)};
        cvnDoBitBlt(nullptr, nullptr, GXcopy, rgn, pts, 0xFF, 0);
        std::vector<CARD32> rows;
        for (const ChipAccess& r : Log())
            if (r.write && r.offset == 0x80D0) rows.push_back(r.value >> 16);
        // The Permedia 2 names each copy's top row, whatever its direction.
        const std::vector<CARD32> want =
            dy > 0 ? std::vector<CARD32>{5, 5, 15} : std::vector<CARD32>{15, 5, 5};
        EXPECT_EQ(rows, want) << dy;
    }
    miRegionDestroy(rgn);
}

// ---- CopyPlane through the acceleration layer ------------------------------------
// The board has no colour expansion: CopyPlane onto a window of the frame
// is the framebuffer's plane copies, with no register touched.  At 24 bits
// every plane copy is the machine-independent one.
TYPED_TEST(AccelPixels, CopyPlaneOntoTheFrameRunsTheSoftwarePaths) {
    using T = TypeParam;
    if (this->Bits == 24) return;
    const CARD32 full = refr::PixelMask(cfbtest::Names<T>::depth);
    cvnVTSema = TRUE;
    this->Start(dialects[2], this->Bits);
    // A precondition of the whole test: with a WriteBitmap hook the layer would have a way to
    // expand bitmaps on the board.
    ASSERT_EQ(cvnAccelInfoRec.WriteBitmap, nullptr);
    cvnGCInfoRec.BitBltFallBack = &cfb::BitBlt<T>;
    this->Seed();
    // Kept to show at the end that the copies changed something.
    const refr::Image seeded = this->image;
    Screen& screen = this->ref.screen;
    // The window's pixels are the frame's; depth-1 pixmaps and scratch GCs
    // for the plane copies between deep drawables.
    Pixmap framePix = this->pix;
    // The software paths find a window's pixels through the screen's pixmap. This copy of pix
    // points at the board's frame, so drawing to the window lands there while drawing to pix
    // itself lands in the image.
    framePix.devPrivate.ptr = this->frame;
    void* const savedScreenPix = screen.devPrivate;
    screen.devPrivate = &framePix;
    screen.devPrivates[0].ptr = &framePix;
    const PixmapPaddingInfo savedPad = PixmapWidthPaddingInfo[1];
    // Rows of depth-1 pixmaps are padded to 32 bits. The table is global, so the old entry is
    // saved above and put back at the end.
    SetPixmapWidthPadding(PixmapFormat{1, 1, 32});
    const int savedMfbIndex = mfbGCPrivateIndex;
    mfbGCPrivateIndex = 0;
    // Sizes must be initialised before space for private 0 is reserved. mfbCreateGC then finds its
    // private at index 0, which mfbGCPrivateIndex names.
    InitPrivateSizes(&screen.gcPrivates, sizeof(GC));
    AllocatePrivateSize(&screen.gcPrivates, 0, sizeof(FbGCPrivate));
    screen.CreateGC = mfbCreateGC;
    this->ref.gc.graphicsExposures = TRUE;
    this->ref.gc.subWindowMode = ClipByChildren;
    // Exposures are switched on here because the regions returned by both sides are compared too.
    this->ref.priv.fExpose = 1;

    refr::Image bits(70, 20, 1), deepBits(70, 20, this->Bits);
    bits.Randomize(this->ref.rng);
    deepBits.Randomize(this->ref.rng);
    Pixmap bitmap, deep;
    cfbtest::PixmapOver(&bitmap, bits, &screen, 1);
    cfbtest::PixmapOver(&deep, deepBits, &screen, cfbtest::Names<T>::depth);
    struct Move {
        int sx, sy, w, h, dx, dy;
    };
    // The first copy passes the right and bottom edges of the frame, the second starts outside its
    // source and so leaves areas to expose, and the third lies wholly inside both.
    const Move moves[] = {{0, 0, 70, 20, 600, 30}, {-4, -3, 30, 12, 0, 0}, {5, 2, 40, 10, 33, 7}};
    this->Log();
    for (size_t ci = 0; ci < std::size(layerClips); ci++) {
        this->ref.SetClip(layerClips[ci]);
        FrameWindow w(&screen, glintInfoRec.displayWidth, this->H, cfbtest::Names<T>::depth,
                      this->Bits, this->ref.priv.pCompositeClip);
        // -1 stands for the depth-1 bitmap, whose only plane is bit 1. The others pick a plane of
        // the deep pixmap: plane 5 is bit 32.
        for (int plane : {-1, 0, 5})
            for (int rop = 0; rop < 16; rop++)
                for (CARD32 pm : {full, 0x5a5a5a5au & full})
                    for (const Move& m : moves) {
                        Drawable* src = plane < 0 ? &bitmap.drawable : &deep.drawable;
                        const unsigned long bit = plane < 0 ? 1 : 1ul << plane;
                        this->ref.gc.alu = static_cast<CARD8>(rop);
                        this->ref.gc.planemask = pm;
                        // New foreground and background for every copy; CopyPlane paints set bits
                        // with one and clear bits with the other.
                        this->ref.gc.fgPixel = this->ref.RandomPixel();
                        this->ref.gc.bgPixel = this->ref.RandomPixel();
                        Region* got = cvnCopyPlane(src, &w.win.drawable, &this->ref.gc, m.sx, m.sy,
                                                   m.w, m.h, m.dx, m.dy, bit);
                        Region* want = cfb::CopyPlane<T>(src, &this->pix.drawable, &this->ref.gc,
                                                         m.sx, m.sy, m.w, m.h, m.dx, m.dy, bit);
                        const std::string what =
                            "clip " + std::to_string(ci) + " plane " + std::to_string(plane) +
                            " rop " + std::to_string(rop) + " from " + std::to_string(m.sx);
                        this->ExpectSame(what.c_str());
                        // A window's exposures are clipped to it, a pixmap's
                        // to its size: alike under the whole-frame clip.
                        if (ci == 0) {
                            EXPECT_EQ(got == nullptr, want == nullptr) << what;
                        }
                        // Compared box by box. The count is asserted first, since the loop indexes
                        // both regions by it.
                        if (got && want && ci == 0) {
                            ASSERT_EQ(RegionNumRects(got), RegionNumRects(want)) << what;
                            for (int i = 0; i < RegionNumRects(got); i++) {
                                const Box &a = RegionRects(got)[i], &b = RegionRects(want)[i];
                                EXPECT_TRUE(a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 &&
                                            a.y2 == b.y2)
                                    << what;
                            }
                        }
                        if (got) miRegionDestroy(got);
                        if (want) miRegionDestroy(want);
                    }
    }
    // The log was emptied before the loops, so this covers every copy made in them.
    EXPECT_TRUE(this->Log().empty());
    // Guards against an empty success: two sides that drew nothing would also have matched.
    EXPECT_FALSE(this->image == seeded) << "nothing drawn";
    // Undoes the changes to the screen and the globals, which other tests share, and to pointers
    // that would otherwise name locals of this test.
    FreePrivateSizes(&screen.gcPrivates, sizeof(GC));
    mfbGCPrivateIndex = savedMfbIndex;
    PixmapWidthPaddingInfo[1] = savedPad;
    screen.devPrivate = savedScreenPix;
    screen.devPrivates[0].ptr = savedScreenPix;
    cvnVTSema = FALSE;
}

} // namespace
