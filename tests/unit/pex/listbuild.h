// Vertex and facet lists for the pipeline units: inputs built from plain
// vectors, and scratch headers that free what the stages grew in them.
#pragma once

#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "pex/device/ocforms.h"

namespace pextest {

// An input list whose sublists are given as raw vertex bytes.
class InputList {
  public:
    InputList(CARD16 type, std::vector<std::vector<CARD8>> subs) : data_(std::move(subs)) {
        const std::size_t size = pexdd::VertexSize(type);
        list_.pointType = type;
        for (auto& d : data_)
            subs_.push_back({static_cast<CARD32>(size ? d.size() / size : 0),
                             static_cast<CARD32>(d.size()), d.data()});
        list_.numLists = static_cast<CARD32>(subs_.size());
        list_.maxLists = list_.numLists;
        list_.lists = subs_.data();
    }
    pexdd::ddPointList* get() { return &list_; }

  private:
    std::vector<std::vector<CARD8>> data_;
    std::vector<pexdd::ddPointSubList> subs_;
    pexdd::ddPointList list_{};
};

// Appends a value's bytes.
template <typename T> void Put(std::vector<CARD8>& to, const T& v) {
    const auto* b = reinterpret_cast<const CARD8*>(&v);
    to.insert(to.end(), b, b + sizeof v);
}
inline void PutFloats(std::vector<CARD8>& to, std::initializer_list<float> fs) {
    for (float f : fs)
        Put(to, f);
}
template <typename T> T Get(const CARD8* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

struct ScratchPoints {
    pexdd::ddPointList list{};
    ~ScratchPoints() {
        for (CARD32 i = 0; i < list.maxLists; i++)
            if (list.lists[i].maxData) Xfree(list.lists[i].points);
        if (list.maxLists) Xfree(list.lists);
    }
};

struct ScratchFacets {
    pexdd::ddFacetList list{};
    ~ScratchFacets() {
        if (list.maxData) Xfree(list.facets);
    }
};

} // namespace pextest
