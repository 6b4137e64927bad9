// Vertex and facet lists for the pipeline units: inputs built from plain
// vectors, readers of what the stages give, and scratch headers that free
// what the stages grew in them.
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
inline pexdd::ddColourSpecifier Rgb(float r, float g, float b) {
    pexdd::ddColourSpecifier c{};
    c.colourType = pexdd::PEXRgbFloatColour;
    c.colour.floats[0] = r;
    c.colour.floats[1] = g;
    c.colour.floats[2] = b;
    return c;
}
// The bytes of points given as their coordinates.
inline std::vector<CARD8> PointBytes(const std::vector<std::vector<float>>& ps) {
    std::vector<CARD8> b;
    for (const auto& p : ps)
        for (float f : p)
            Put(b, f);
    return b;
}
// Each homogeneous vertex as x, y, z, w and, with edge flags, the flag
// (the vertex's last word) as a fifth value.
inline std::vector<std::vector<std::vector<float>>> Xyzw(const pexdd::ddPointList* l) {
    std::vector<std::vector<std::vector<float>>> out;
    const std::size_t bytes = pexdd::VertexSize(l->pointType);
    for (CARD32 s = 0; s < l->numLists; s++) {
        out.emplace_back();
        for (CARD32 j = 0; j < l->lists[s].numPoints; j++) {
            const CARD8* at = l->lists[s].points + j * bytes;
            std::vector<float> v;
            for (int i = 0; i < 4; i++)
                v.push_back(Get<float>(at + 4 * i));
            if (l->pointType & pexdd::DD_EDGE)
                v.push_back(static_cast<float>(Get<CARD32>(at + bytes - 4)));
            out.back().push_back(v);
        }
    }
    return out;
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
