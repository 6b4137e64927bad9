// Colour lists, LUTs, photomaps and ROIs inside the server: made by their
// requests in both byte orders and freed with their client, references
// that cannot wrap, and colour cells given back only to the client and
// the colormap they came from.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/colormap/colormap.h"
#include "core/dispatch/extension.h"
#include "core/swap/swap.h"
#include "os/io.h"
#include "support/cmap_screen.h"
#include "xie/request/xiedispatch.h"
#include "xie/runtime/resources.h"
#include "xie/runtime/xiemalloc.h"
#include "xie/xie.h"

namespace {

// Sends the extension's requests straight to its dispatcher, then looks at the resource table, the
// allocation count and the colormaps to see what they left behind. Ask builds an eight-byte
// request in the client's byte order, Filled puts real colour cells into a list that a request has
// made, and Held finds out whether a client still owns them. SetUp notes ALLOCS once the extension
// is up, and the tests measure against that figure, so a leftover record or cell array shows as a
// difference. The reply test collects bytes through unconnectedWriter and compares them with an
// image built by Expected.
class XieResourceTest : public tsupport::CmapFixture {
  protected:
    void SetUp() override {
        CmapFixture::SetUp();
        XieInit();
        ASSERT_TRUE(extEntry);
        // Taken after XieInit, so whatever start-up allocates belongs to the baseline.
        allocs_ = ALLOCS;
    }
    void TearDown() override {
        CloseDownExtensions();
        CmapFixture::TearDown();
    }
    // A request of the extension that carries only an ID.
    int Ask(Client* c, CARD8 minor, XID id) {
        std::memset(request_, 0, sizeof request_);
        request_[0] = static_cast<CARD8>(extEntry->base);
        request_[1] = minor;
        // The length counts four-byte units, so 2 covers all eight bytes of request_; a swapped
        // client sends it as 0x0200.
        StoreAt<CARD16>(request_ + 2, c->swapped ? Swap16(2) : 2);
        StoreAt<CARD32>(request_ + 4, c->swapped ? Swap32(id) : id);
        c->requestBuffer = request_;
        // This is the server's own count, kept in native order even for a swapped client.
        c->reqLen = 2;
        return c->swapped ? SXieDispatch(c) : XieDispatch(c);
    }
    // A list holding count cells of pmap allocated for client c.
    ColorListRec* Filled(XID listId, Client* c, Colormap* pmap, int count, CARD32* pixels) {
        EXPECT_EQ(AllocColorCells(c->index, pmap, count, 0, FALSE, pixels, nullptr), Success);
        auto* list = static_cast<ColorListRec*>(LookupIDByType(listId, RT_COLORLIST));
        EXPECT_TRUE(list);
        // The list records the client's registration, not a bare index, so a reset can tell a
        // later registration in the same slot from this one.
        list->client = XieClientRefOf(c);
        list->mapID = pmap->mid;
        list->mapPtr = pmap;
        list->cellCnt = static_cast<CARD32>(count);
        // The list frees this array itself, so it must come from XieMalloc; it counts in ALLOCS
        // until then.
        list->cellPtr = static_cast<CARD32*>(XieMalloc(std::uint64_t(count), 4));
        std::memcpy(list->cellPtr, pixels, sizeof(CARD32) * static_cast<std::size_t>(count));
        return list;
    }
    // Answers by trying to free the cells, so a true result also gives them up and the question
    // can be put just once per allocation.
    static bool Held(Colormap* pmap, int client, int count, const CARD32* pixels) {
        return FreeColors(pmap, client, count, pixels, 0) == Success;
    }

    CARD8 request_[8] = {};
    std::int32_t allocs_ = 0;
};

TEST_F(XieResourceTest, EveryKindIsMadeAndFreedWithItsClient) {
    for (Bool swapped : {FALSE, TRUE}) {
        b->swapped = swapped;
        XID base = b->idBase;
        struct Kind {
            CARD8 create;
            RESTYPE type;
        } kinds[] = {{3, RT_COLORLIST}, {7, RT_LUT}, {9, RT_PHOTOMAP}, {12, RT_ROI}};
        for (const Kind& k : kinds) {
            // The request code doubles as the low bits of the ID, which keeps the four IDs of a
            // pass distinct.
            XID id = base | k.create;
            EXPECT_EQ(Ask(b, k.create, id), Success) << int(k.create);
            EXPECT_TRUE(LookupIDByType(id, k.type)) << int(k.create);
            // Another client's ID is not the client's to choose.
            EXPECT_EQ(Ask(b, k.create, a->idBase | 0x77), BadIDChoice);
            // The bad ID is reported in the server's order on the swapped pass too.
            EXPECT_EQ(b->errorValue, a->idBase | 0x77);
            EXPECT_EQ(Ask(b, k.create, id), BadIDChoice);
        }
        // Shows that the four records are counted at all; without it the equality after the free
        // would prove little.
        EXPECT_GT(ALLOCS, allocs_);
        FreeClientResources(b);
        EXPECT_EQ(ALLOCS, allocs_) << "swapped " << swapped;
        for (const Kind& k : kinds)
            EXPECT_FALSE(LookupIDByType(base | k.create, k.type));
        // Freeing the client's resources took its table as well, so the next pass needs a new one
        // before it can add IDs.
        ASSERT_TRUE(InitClientResources(b));
    }
}

TEST_F(XieResourceTest, ReferencesKeepTheRecordAndNeverWrap) {
    XID id = a->idBase | 0x10;
    ASSERT_EQ(Ask(a, 7, id), Success);
    auto* lut = static_cast<LUTRec*>(LookupIDByType(id, RT_LUT));
    ASSERT_TRUE(lut);
    EXPECT_TRUE(TakeReference(&lut->refCnt)); // a running photoflo's
    ASSERT_EQ(Ask(a, 8, id), Success);        // DestroyLUT
    EXPECT_FALSE(LookupIDByType(id, RT_LUT));
    EXPECT_GT(ALLOCS, allocs_);
    // The photoflo's reference outlives the destroy: one from creation, plus one taken, less one
    // dropped with the ID.
    EXPECT_EQ(lut->refCnt, 1u);
    DeleteLUT(lut, id); // the photoflo lets go
    EXPECT_EQ(ALLOCS, allocs_);

    // One below the maximum: the first call reaches 0xffffffff, and the second must refuse and
    // leave the count there, since one more would wrap to 0 and make a held record look free.
    CARD32 count = 0xfffffffe;
    EXPECT_TRUE(TakeReference(&count));
    EXPECT_FALSE(TakeReference(&count));
    EXPECT_EQ(count, 0xffffffffu);
    // A signed count has its limit at 0x7fffffff, where another step would overflow.
    INT32 signedCount = 0x7fffffff;
    EXPECT_FALSE(TakeReference(&signedCount));
}

TEST_F(XieResourceTest, CellsGoBackOnlyToTheClientTheyWereAllocatedFor) {
    Colormap* pmap = MakeMap(PseudoColor, AllocNone, 1);
    ASSERT_TRUE(pmap);
    XID listId = a->idBase | 0x20;
    ASSERT_EQ(Ask(a, 3, listId), Success); // registers a
    CARD32 pixels[2];
    ColorListRec* list = Filled(listId, a, pmap, 2, pixels);
    // The registration is still the one the list recorded, so this reset really frees the cells,
    // and Held then finds nothing to free.
    ResetColorList(list, pmap);
    EXPECT_FALSE(Held(pmap, 1, 2, pixels));
    EXPECT_EQ(list->cellPtr, nullptr);
    EXPECT_EQ(list->mapID, 0u);

    // The slot's registration ends and a new one begins, as when another
    // client takes the slot: the cells are not that client's to lose.
    list = Filled(listId, a, pmap, 2, pixels);
    // Freeing the table entry's ID ends the registration of slot 1 while the list still refers to
    // it.
    FreeResource(client_table[1].id, RT_NONE);
    ASSERT_TRUE(RegisterXieClient(a, 0));
    ResetColorList(list, pmap);
    EXPECT_EQ(list->cellCnt, 0u);
    // The list was emptied, yet the cells stayed allocated to slot 1.
    EXPECT_TRUE(Held(pmap, 1, 2, pixels));
    EXPECT_EQ(ALLOCS, allocs_ + 1); // the list, without its cell array
}

TEST_F(XieResourceTest, AListWhoseMapIdNamesAnotherMapIsEmptiedWithoutFreeing) {
    XID mid = a->idBase | 0x500;
    Colormap* first = nullptr;
    ASSERT_EQ(CreateColormap(mid, pScreen, VisualOf(PseudoColor), &first, AllocNone, 1), Success);
    XID listId = a->idBase | 0x21;
    ASSERT_EQ(Ask(a, 3, listId), Success);
    CARD32 pixels[3];
    Filled(listId, a, first, 3, pixels);
    FreeResource(mid, RT_NONE);
    Colormap* second = nullptr;
    ASSERT_EQ(CreateColormap(mid, pScreen, VisualOf(PseudoColor), &second, AllocNone, 1), Success);
    CARD32 again[3];
    ASSERT_EQ(AllocColorCells(1, second, 3, 0, FALSE, again, nullptr), Success);
    // Both maps must hand out the same pixel values; otherwise a mistaken free in the second map
    // would fail by itself and go unseen.
    ASSERT_EQ(std::memcmp(again, pixels, sizeof pixels), 0);

    // The lookup does the check: mapID now finds the second map, not the one the cells came from,
    // so the list is emptied and nothing is freed there.
    ColorListRec* list = LookupColorList(listId);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->cellCnt, 0u);
    EXPECT_EQ(list->mapID, 0u);
    EXPECT_TRUE(Held(second, 1, 3, again));
    // Purged twice: nothing more to give back.
    EXPECT_EQ(Ask(a, 5, listId), Success);
    EXPECT_EQ(Ask(a, 5, listId), Success);
    EXPECT_EQ(ALLOCS, allocs_ + 1); // the list itself
    FreeResource(listId, RT_NONE);
    EXPECT_EQ(ALLOCS, allocs_);
}

// A reply as the client must read it: each field at its offset, in the
// client's order.
struct Field {
    std::size_t at, width;
    CARD32 value;
};
std::vector<CARD8> Expected(std::size_t size, bool swapped, const std::vector<Field>& fields) {
    // Bytes that no field covers are expected to be zero, so stray data in a reply's padding fails
    // the comparison.
    std::vector<CARD8> out(size, 0);
    for (const Field& f : fields)
        for (std::size_t i = 0; i < f.width; i++) {
            // For width 2 and value 0x0102, swapped shifts by 8 then 0 and gives 01 02; unswapped
            // gives 02 01.
            std::size_t shift = 8 * (swapped ? f.width - 1 - i : i);
            out[f.at + i] = static_cast<CARD8>(f.value >> shift);
        }
    return out;
}

TEST_F(XieResourceTest, QueryRepliesCarryEachFieldInTheClientsOrder) {
    // Static, so that the lambda below can reach it without a capture.
    static std::vector<CARD8> written;
    unconnectedWriter = [](Client*, int count, const char* data) {
        written.insert(written.end(), data, data + count);
        return count;
    };
    Colormap* pmap = MakeMap(PseudoColor, AllocNone, 1);
    ASSERT_TRUE(pmap);
    for (bool swapped : {false, true}) {
        a->swapped = swapped;
        // The two bytes differ, so a sequence number in the wrong order is noticed.
        a->sequence = 0x0102;
        XID mapId = a->idBase | 0x30, listId = a->idBase | 0x31;
        ASSERT_EQ(Ask(a, 9, mapId), Success);
        ASSERT_EQ(Ask(a, 3, listId), Success);
        auto* map = static_cast<PhotomapRec*>(LookupIDByType(mapId, RT_PHOTOMAP));
        ASSERT_TRUE(map);
        // The last pair has one band but class 2 and is still expected to report three, so the
        // class decides, once there is a band at all.
        struct Case {
            CARD8 bands, dataClass;
        } cases[] = {{0, 0}, {1, 1}, {3, 2}, {1, 2}};
        for (Case c : cases) {
            map->bands = c.bands;
            map->dataClass = c.dataClass;
            map->dataType = 2;
            map->technique = 0x0a0b;
            // All three formats are filled in whatever the case, so that a band reported by
            // mistake would show up as non-zero bytes.
            for (CARD32 b = 0; b < 3; b++)
                map->format[b] = {1, 0, 0, 8, 0x11223344 + b, 0x55667788 + b, 0x99aabbcc + b, 8, 0};
            written.clear();
            ASSERT_EQ(Ask(a, 11, mapId), Success);
            std::vector<Field> fields = {
                {0, 1, 1}, {1, 1, c.bands ? 1u : 0u}, {2, 2, 0x0102}, {4, 4, 4}};
            // Only a triple-band map fills bands 1 and 2.
            CARD32 filled = c.bands == 0 ? 0 : c.dataClass == 2 ? 3 : 1;
            if (filled)
                fields.insert(fields.end(), {{8, 1, c.dataClass}, {9, 1, 2}, {10, 2, 0x0a0b}});
            // Widths, heights and levels are three separate arrays: band 1 has its width at 16,
            // its height at 28 and its levels at 40.
            for (CARD32 b = 0; b < filled; b++)
                fields.insert(fields.end(), {{12 + 4 * b, 4, 0x11223344 + b},
                                             {24 + 4 * b, 4, 0x55667788 + b},
                                             {36 + 4 * b, 4, 0x99aabbcc + b}});
            // The 32-byte head and the four extra words announced at offset 4 make 48 bytes.
            std::vector<CARD8> want = Expected(48, swapped, fields);
            EXPECT_EQ(written, want) << "bands " << int(c.bands) << " swapped " << swapped;
        }
        map->bands = 0;

        // The cells follow the head, and the list keeps its own as they were.
        CARD32 pixels[3];
        ColorListRec* list = Filled(listId, a, pmap, 3, pixels);
        written.clear();
        ASSERT_EQ(Ask(a, 6, listId), Success);
        // Three cells follow the 32-byte head: 32 + 3 * 4 = 44, with a length of 3.
        std::vector<CARD8> want = Expected(44, swapped,
                                           {{0, 1, 1},
                                            {2, 2, 0x0102},
                                            {4, 4, 3},
                                            {8, 4, pmap->mid},
                                            {32, 4, pixels[0]},
                                            {36, 4, pixels[1]},
                                            {40, 4, pixels[2]}});
        EXPECT_EQ(written, want) << "swapped " << swapped;
        EXPECT_EQ(std::memcmp(list->cellPtr, pixels, sizeof pixels), 0);
        ResetColorList(list, pmap);
        FreeResource(mapId, RT_NONE);
        FreeResource(listId, RT_NONE);
    }
    a->swapped = FALSE;
    // The hook is global and must not go on writing into this test's vector.
    unconnectedWriter = nullptr;
}

} // namespace
