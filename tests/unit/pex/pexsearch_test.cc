// The search-context requests through the dispatcher: a change resolves
// its IDs beside the request, never in it; values past the request are
// length errors; what a context names is held until the context goes.
#include <gtest/gtest.h>

#include <vector>

#include "core/resource/resource.h"
#include "os/io.h"
#include "pex/device/ddstruct.h"
#include "pex/device/nameset.h"
#include "pex/device/search.h"
#include "pex/pex.h"
#include "pex/protocol/pexcontext.h"
#include "unit/pex/pexfixture.h"

namespace {

using pexdd::DeviceHandle;

class PexSearchTest : public PexClientFixture {
  protected:
    int Run(CARD8 minor, std::vector<CARD32> words) {
        request_ = Request(minor, words);
        c_->sequence++;
        return Dispatch(c_, request_);
    }
    pexdd::ddSearchContext* Context(XID id) {
        return static_cast<pexdd::ddSearchContext*>(LookupIDByType(id, PEXSearchType));
    }

    std::vector<CARD8> request_;
};

TEST_F(PexSearchTest, AChangeResolvesItsIdsBesideTheRequest) {
    const XID a = Id(1), b = Id(2), sc = Id(3), names = Id(4);
    ASSERT_EQ(Run(30, {a}), Success);
    ASSERT_EQ(Run(30, {b}), Success);
    ASSERT_EQ(Run(43, {1, a, 1, 75 | 2 << 16, b}), Success);
    ASSERT_EQ(Run(49, {names}), Success);
    ASSERT_EQ(Run(54, {1, sc, 0}), Success);
    ASSERT_EQ(Run(58, {1, sc, 0x30, 2, a, 1, b, 0, 1, names, names}), Success);
    const std::vector<CARD8> sent = Request(58, {1, sc, 0x30, 2, a, 1, b, 0, 1, names, names});
    EXPECT_EQ(request_, sent) << "no handle written into the request";
    pexdd::ddSearchContext* c = Context(sc);
    ASSERT_EQ(c->startPath->numObj, 2u);
    const auto* refs = static_cast<const pexdd::ddElementRef*>(c->startPath->pList);
    EXPECT_EQ(refs[0].structure.kind, pexdd::StructureRef::Kind::Handle);
    EXPECT_EQ(refs[1].structure.handle->id, b);
    ASSERT_EQ(c->normal.count, 1u);
    EXPECT_EQ(c->normal.pairs[0].inclusion->id, names);
}

TEST_F(PexSearchTest, ValuesPastTheRequestAreLengthErrors) {
    const XID sc = Id(1);
    EXPECT_EQ(Run(54, {1, sc, 0x10, 3, 0}), BadLength);
    EXPECT_EQ(Context(sc), nullptr);
    ASSERT_EQ(Run(54, {1, sc, 0}), Success);
    EXPECT_EQ(Run(58, {1, sc, 0x1, 0, 0}), BadLength);
    EXPECT_EQ(Run(58, {1, sc, 0x20, 0x20000000}), BadLength);
    EXPECT_EQ(Context(sc)->normal.count, 0u);
    // A pick record that does not fit is refused before anything is read.
    EXPECT_EQ(Run(99, {1 | 1 << 16, Id(9), Id(9), 0, 2 /* a volume, no floats */}), BadLength);
}

TEST_F(PexSearchTest, WhatAContextNamesIsHeldUntilItGoes) {
    const XID a = Id(1), sc = Id(2), names = Id(3);
    ASSERT_EQ(Run(30, {a}), Success);
    ASSERT_EQ(Run(49, {names}), Success);
    ASSERT_EQ(Run(54, {1, sc, 0x50, 1, a, 0, 1, names, names}), Success);
    DeviceHandle* s = static_cast<DeviceHandle*>(LookupIDByType(a, PEXStructType));
    DeviceHandle* n = static_cast<DeviceHandle*>(LookupIDByType(names, PEXNameType));
    ASSERT_EQ(Run(32, {1, a}), Success);
    ASSERT_EQ(Run(51, {names}), Success);
    // Both live on, freed, for the context.
    EXPECT_EQ(pexdd::StructOf(s)->freed, 1);
    EXPECT_EQ(pexdd::NameSetOf(n)->freed, 1);
    EXPECT_EQ(pexdd::NameSetOf(n)->otherRefs, 2u);
    EXPECT_EQ(Run(59, {sc}), PexErrorBase + PEXPathError);
    // The context's going frees them (the sanitizer sees any leak).
    ASSERT_EQ(Run(56, {sc}), Success);
}

} // namespace
