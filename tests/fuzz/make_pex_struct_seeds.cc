// Writes structure seeds for the 3D extension's request fuzzer into the
// directory given, in its input form (byte 0 the byte order, then the
// requests): per command type, its samples stored, replaced, fetched,
// copied and deleted; and a network of structures with labels, searches,
// path inquiries, reference changes, cycle attempts and destruction; and
// search contexts over a network whose structures and name sets go while
// the contexts name them, with the picking requests beside them; and
// workstations, their pick devices and measures, on a drawable that goes
// and comes back; and networks whose instances multiply.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "unit/pex/ocbuild.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fuzzer's client: slot 1.
constexpr std::uint32_t Id(std::uint32_t n) {
    return (1u << 22) | n;
}

class Stream {
  public:
    // msb: a client of the other byte order (byte 0 bit 0).
    explicit Stream(bool msb = false) : msb_(msb) { b_.push_back(msb ? 1 : 0); }
    // A request: minor opcode, then its body words.
    Stream& Begin(std::uint8_t minor) {
        start_ = b_.size();
        b_.insert(b_.end(), {0, minor, 0, 0});
        return *this;
    }
    Stream& U16(std::uint16_t v) {
        b_.push_back(static_cast<std::uint8_t>(msb_ ? v >> 8 : v));
        b_.push_back(static_cast<std::uint8_t>(msb_ ? v : v >> 8));
        return *this;
    }
    Stream& U32(std::uint32_t v) {
        return msb_ ? U16(v >> 16).U16(static_cast<std::uint16_t>(v))
                    : U16(static_cast<std::uint16_t>(v)).U16(v >> 16);
    }
    Stream& Pos(std::uint16_t whence, std::int32_t offset) {
        return U16(whence).U16(0).U32(static_cast<std::uint32_t>(offset));
    }
    Stream& Raw(const Bytes& bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Stream& End() {
        while ((b_.size() - start_) % 4)
            b_.push_back(0);
        const std::size_t units = (b_.size() - start_) / 4;
        b_[start_ + (msb_ ? 3 : 2)] = static_cast<std::uint8_t>(units);
        b_[start_ + (msb_ ? 2 : 3)] = static_cast<std::uint8_t>(units >> 8);
        return *this;
    }
    const Bytes& Get() const { return b_; }

    Stream& Create(std::uint32_t id) { return Begin(30).U32(id).End(); }
    Stream& Store(std::uint32_t id, const std::vector<Bytes>& ocs) {
        Begin(43).U16(1).U16(0).U32(id).U32(static_cast<std::uint32_t>(ocs.size()));
        for (const Bytes& oc : ocs)
            Raw(oc);
        return End();
    }
    Stream& Pointer(std::uint32_t id, std::uint16_t whence, std::int32_t offset) {
        return Begin(40).U32(id).Pos(whence, offset).End();
    }
    Stream& Mode(std::uint32_t id, std::uint16_t mode) {
        return Begin(39).U32(id).U16(mode).U16(0).End();
    }
    Stream& F(float v) { return U32(std::bit_cast<std::uint32_t>(v)); }
    Stream& Fetch(std::uint32_t id) {
        return Begin(38).U16(1).U16(0).U32(id).Pos(0, 1).Pos(2, 0).End();
    }

  private:
    bool msb_;
    Bytes b_;
    std::size_t start_ = 0;
};

// A two-word command (type, length 2, one 32-bit value) in either order.
Bytes TwoWords(std::uint16_t type, std::uint32_t v, bool msb) {
    Bytes b{static_cast<std::uint8_t>(type), 0, 2, 0};
    if (msb) {
        std::swap(b[0], b[1]);
        std::swap(b[2], b[3]);
    }
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * (msb ? 3 - i : i))));
    return b;
}

bool msbCommands = false;

Bytes Label(std::int32_t v) {
    return TwoWords(76, static_cast<std::uint32_t>(v), msbCommands);
}

Bytes Execute(std::uint32_t id) {
    return TwoWords(75, id, msbCommands);
}

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Stream Network(bool msb) {
    msbCommands = msb;
    Stream s(msb);
    const std::uint32_t a = Id(1), b = Id(2), c = Id(3), d = Id(4);
    s.Create(a).Create(b).Create(c).Create(d);
    s.Store(b, {Execute(c), Label(5), Execute(c)});
    s.Store(a, {Label(1), Execute(b), Label(2), Execute(c)});
    s.Store(c, {Execute(a)});                                      // a cycle: refused
    s.Store(c, {Execute(c)});                                      // self: refused
    s.Begin(47).U32(a).Pos(0, 1).Pos(2, 0).U32(c).Pos(0, 0).End(); // copying a into c: refused
    s.Begin(48).U32(c).U32(a).End();                               // b would execute a: refused
    s.Begin(48).U32(c).U32(d).End();
    s.Begin(31).U32(a).U32(d).End(); // CopyStructure: refused, d would execute b
    s.Begin(47).U32(b).Pos(0, 1).Pos(0, 1).U32(a).Pos(2, 0).End();   // a executes d as well
    s.Mode(a, 1).Pointer(a, 0, 2).Store(a, {Execute(d)}).Mode(a, 0); // b replaced by d
    s.Begin(31).U32(b).U32(c).End();
    for (std::uint16_t order : {0, 1})
        for (std::uint32_t depth : {0u, 1u, 2u}) {
            s.Begin(36).U32(c).U16(order).U16(0).U32(depth).End();
            s.Begin(37).U32(a).U16(order).U16(0).U32(depth).End();
        }
    s.Begin(35).U32(a).U16(0).U16(0).End().Begin(35).U32(a).U16(1).U16(0).End();
    s.Begin(33).U16(1).U16(0).U32(a).End();
    s.Begin(34).U16(1).U16(0).U32(a).Pos(0, 0).Pos(2, 0).End();
    s.Begin(41).U32(a).U32(2).U32(static_cast<std::uint32_t>(-10)).End();
    s.Begin(42)
        .U32(a)
        .Pos(2, 0)
        .U32(1)
        .U32(3)
        .U32(1)
        .U16(75)
        .U16(76)
        .U16(0)
        .U16(0)
        .U16(3)
        .U16(0)
        .End();
    s.Begin(45).U32(a).Pos(0, 0).U32(2).End();
    s.Begin(46).U32(b).U32(5).U32(5).End();
    s.Begin(44).U32(b).Pos(0, 2).Pos(2, 5).End();
    s.Fetch(a).Fetch(b).Fetch(d);
    s.Begin(32).U32(3).U32(a).U32(Id(9)).U32(b).End();
    return s;
}

// A polyline of two points, z 0, in either order.
Bytes Line(float y) {
    Stream c(msbCommands);
    c.U16(85).U16(7);
    for (float v : {0.0f, y, 0.0f, 1.0f, y, 0.0f}) {
        std::uint32_t w;
        std::memcpy(&w, &v, 4);
        c.U32(w);
    }
    return Bytes(c.Get().begin() + 1, c.Get().end());
}

// A workstation on the fuzzer's drawable (0x11) with two posted
// structures, its pick devices read and changed (good, refused and
// cut-short values) and pick measures of both types made, updated, read
// and freed, the workstation, a structure and the drawable going under
// them.
Stream Picking(bool msb) {
    msbCommands = msb;
    Stream s(msb);
    const std::uint32_t a = Id(1), b = Id(2), set = Id(3), wks = Id(4);
    const std::uint32_t box = Id(5), volume = Id(6);
    s.Create(a).Create(b).Begin(49).U32(set).End();
    s.Begin(53).U32(set).U16(0).U16(0).U32(1).End();
    s.Store(a, {TwoWords(73, 1, msb), Line(0.5f)}).Store(b, {TwoWords(73, 1, msb), Execute(a)});
    // The creation's tables in its order, then its four name sets.
    const std::uint16_t types[11] = {2, 3, 1, 4, 5, 8, 11, 10, 12, 6, 7};
    for (std::uint32_t i = 0; i < 11; i++)
        s.Begin(4).U32(0x10).U32(Id(16 + i)).U16(types[i]).U16(0).End();
    s.Begin(60).U32(wks).U32(0x11);
    for (std::uint32_t i = 0; i < 11; i++)
        s.U32(Id(16 + i));
    s.U32(set).U32(set).U32(set).U32(set).U16(0).U16(0).End();
    s.Begin(78).U16(1).U16(0).U32(wks).U32(a).U32(0x3f000000).End();
    s.Begin(78).U16(1).U16(0).U32(wks).U32(b).U32(0x3f800000).End();
    for (std::uint16_t type : {1, 2, 3})
        s.Begin(82).U16(1).U16(type).U32(wks).U32(0x1ff).End();
    s.Begin(83).U16(1).U16(0).U32(wks).U16(1).U16(0).U32(0x1ff);
    s.U32(0).U32(2).U32(b).U32(2).U32(0).U32(a).U32(2).U32(0).U32(1).U32(set).U32(set);
    s.U32(5).U32(0).U32(0).U32(2).U16(0).U16(0).U32(0).U16(10).U16(10).U32(0x3f800000).U32(1);
    s.U32(1).End();
    s.Begin(83).U16(1).U16(0).U32(wks).U16(2).U16(0).U32(0x7).U32(2).U32(1).U32(a).End();
    s.Begin(83).U16(1).U16(0).U32(wks).U16(2).U16(0).U32(0x2).U32(1).U32(b).U32(9).U32(0).End();
    s.Begin(84).U32(wks).U32(box).U16(1).U16(0).End();
    s.Begin(84).U32(wks).U32(volume).U16(2).U16(0).End();
    s.Begin(84).U32(wks).U32(Id(7)).U16(9).U16(0).End();
    s.Begin(87).U32(box).U32(8).U16(50).U16(40).U32(0x40400000).End();
    s.Begin(87).U32(volume).U32(24);
    for (std::uint32_t w :
         {0x3ecccccdu, 0x3ecccccdu, 0xbf800000u, 0x3f19999au, 0x3f19999au, 0x3f800000u})
        s.U32(w);
    s.End();
    s.Begin(87).U32(volume).U32(8).U32(0).U32(0).End();
    s.Begin(86).U32(box).U32(3).End().Begin(86).U32(volume).U32(3).End();
    s.Begin(61).U32(wks).End();
    s.Begin(32).U32(1).U32(a).End();
    s.Begin(87).U32(box).U32(8).U16(50).U16(40).U32(0x40400000).End();
    s.Begin(86).U32(box).U32(3).End();
    s.Begin(0).End(); // the drawable goes under the kept workstation
    s.Begin(87).U32(box).U32(8).U16(50).U16(40).U32(0x40400000).End();
    s.Begin(0).End();
    s.Begin(85).U32(box).End().Begin(85).U32(volume).End().Begin(85).U32(box).End();
    return s;
}

// Search contexts and picks over a small network.
Stream Searches(bool msb) {
    msbCommands = msb;
    Stream s(msb);
    const std::uint32_t a = Id(1), b = Id(2), n = Id(3), sc = Id(4), copy = Id(5), r = Id(6);
    s.Create(a).Create(b);
    s.Store(b, {Label(1), ocbuild::Samples(85).at(0)});
    s.Store(a, {Execute(b), ocbuild::Samples(79).at(0), Label(2)});
    s.Begin(49).U32(n).End();
    // Position, distance, ceiling, flag, start path, both lists.
    s.Begin(54).U16(1).U16(0).U32(sc).U32(0x7f);
    s.U32(0).U32(0).U32(0).U32(0).U32(2).U32(1);
    s.U32(1).U32(a).U32(0).U32(1).U32(n).U32(n).U32(1).U32(n).U32(n).End();
    for (int i = 0; i < 3; i++)
        s.Begin(59).U32(sc).End();
    s.Begin(58).U16(1).U16(0).U32(sc).U32(0x10).U32(2).U32(a).U32(1).U32(b).U32(0).End();
    s.Begin(59).U32(sc).End();
    s.Begin(58).U16(1).U16(0).U32(sc).U32(0x10).U32(2).U32(a).U32(2).U32(b).U32(0).End();
    s.Begin(55).U32(sc).U32(sc).U32(0x7f).End();
    s.Begin(54).U16(1).U16(0).U32(copy).U32(0).End();
    s.Begin(55).U32(sc).U32(copy).U32(0x7f).End();
    s.Begin(57).U16(1).U16(0).U32(copy).U32(0x7f).End();
    // The picking requests, their renderer unknown.
    s.Begin(99).U16(1).U16(1).U32(r).U32(0x10).U32(a).U16(1).U16(0).U32(0).U32(0).End();
    s.Begin(102).U16(1).U16(1).U16(1).U16(0).U32(r).U32(0x10).U32(a).U32(1);
    s.U16(2).U16(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).End();
    s.Begin(104).U16(1).U16(1).U32(r).U32(0x10).U32(3).U16(1).U16(0).End();
    s.Begin(100).U32(r).End().Begin(103).U32(r).End();
    // What the contexts name goes.
    s.Begin(32).U32(2).U32(a).U32(b).End();
    s.Begin(51).U32(n).End();
    s.Begin(57).U16(1).U16(0).U32(sc).U32(0x7f).End();
    s.Begin(59).U32(sc).End().Begin(59).U32(copy).End();
    s.Begin(56).U32(sc).End();
    return s;
}

// Workstations on the fuzzer's drawable (0x11, destroyed and made again by
// minor opcode 0): tables and name sets, two structures of polylines and
// fill areas posted, views, window and viewport, mappings, redraws in each
// update mode, and the drawable going under them.
Stream Workstations(bool msb) {
    Stream s(msb);
    constexpr std::uint32_t kExample = 0x10, kShown = 0x11;
    const std::uint16_t types[11] = {2, 3, 1, 4, 5, 8, 11, 10, 12, 6, 7};
    for (std::uint32_t i = 0; i < 11; i++)
        s.Begin(4).U32(kExample).U32(Id(0x100 + i)).U16(types[i]).U16(0).End();
    for (std::uint32_t i = 0; i < 4; i++)
        s.Begin(49).U32(Id(0x120 + i)).End();
    auto create = [&](std::uint32_t id) {
        s.Begin(60).U32(id).U32(kShown);
        for (std::uint32_t i = 0; i < 11; i++)
            s.U32(Id(0x100 + i));
        for (std::uint32_t i = 0; i < 4; i++)
            s.U32(Id(0x120 + i));
        s.U16(0).U16(0).End();
    };
    const std::uint32_t w = Id(0x200), v = Id(0x201);
    create(w);
    const std::uint32_t a = Id(1), b = Id(2);
    s.Create(a).Create(b);
    // a: a solid square; b: a polyline.
    s.Begin(43).U16(1).U16(0).U32(a).U32(2);
    s.U16(29).U16(2).U16(2).U16(0);
    s.U16(89).U16(14).U16(2).U16(0);
    for (float p : {0.25f, 0.25f, 0.f, 0.75f, 0.25f, 0.f, 0.75f, 0.75f, 0.f, 0.25f, 0.75f, 0.f})
        s.F(p);
    s.End();
    s.Begin(43).U16(1).U16(0).U32(b).U32(1).U16(85).U16(7);
    for (float p : {0.f, 0.5f, 0.f, 1.f, 0.5f, 0.f})
        s.F(p);
    s.End();
    s.Begin(78).U16(1).U16(0).U32(w).U32(a).F(1.0f).End();
    s.Begin(78).U16(1).U16(0).U32(w).U32(b).F(0.5f).End();
    // A view: clip limits, a moved orientation, the identity mapping.
    auto view = [&](std::uint16_t index, float dx) {
        s.Begin(73).U16(1).U16(0).U32(w).U16(index).U16(0).U16(7).U16(0);
        for (float f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
            s.F(f);
        for (int m = 0; m < 2; m++)
            for (int i = 0; i < 16; i++)
                s.F(i % 5 == 0 ? 1.f : (m == 0 && i == 3 ? dx : 0.f));
        s.End();
    };
    view(1, 0.25f);
    view(2, -0.25f);
    s.Begin(69).U32(w).U16(2).U16(1).U16(0).U16(0).End();
    s.Begin(64).U16(1).U16(1).U32(w).End();
    s.Begin(74).U16(1).U16(0).U32(w);
    for (float f : {0.f, 0.f, 0.f, 0.5f, 0.5f, 1.f})
        s.F(f);
    s.End();
    s.Begin(75).U16(1).U16(0).U32(w).U16(0).U16(0).F(0).U16(40).U16(40).F(1).U16(0).U16(0).End();
    s.Begin(65).U32(w).End();
    s.Begin(71).U16(1).U16(0).U32(w).U32(2).U16(10).U16(10).F(0.5f).U16(30).U16(20).F(0).End();
    s.Begin(72).U16(1).U16(1).U32(w).U32(1).F(0.5f).F(0.5f).F(0.5f).End();
    s.Begin(67).U32(w).U32(1).U16(0).U16(0).U16(20).U16(20).End();
    s.Begin(70).U32(w).U16(3).U16(0).End();
    view(1, 0.5f);
    s.Begin(76).U32(w).U16(1).U16(0).End();
    s.Begin(77).U32(w).U16(1).U16(0).End();
    s.Begin(66).U32(w).End();
    s.Begin(62).U16(1).U16(0).U32(w).U32(0xffffffff).U32(3).End();
    s.Begin(81).U32(a).End().Begin(63).U32(kShown).End();
    // A second workstation; the drawable goes under both, and comes back.
    create(v);
    s.Begin(78).U16(1).U16(0).U32(v).U32(a).F(0.0f).End();
    s.Begin(0).End();
    s.Begin(65).U32(w).End().Begin(66).U32(v).End().Begin(71).U16(1).U16(0).U32(v).U32(0).End();
    s.Begin(61).U32(w).End();
    s.Begin(0).End();
    create(w);
    s.Begin(70).U32(w).U16(1).U16(0).End();
    s.Begin(78).U16(1).U16(0).U32(w).U32(b).F(2.0f).End();
    s.Begin(32).U32(1).U32(b).End(); // destroying a posted structure redraws
    s.Begin(80).U32(w).End().Begin(61).U32(v).End();
    return s;
}

// Networks whose instances multiply: a diamond of 24 levels (each
// executing the next twice) and a fan doubled by copying its executes onto
// itself, walked by every request that traverses (refused), posted on a
// workstation that redraws on each change (left out) and redrawn, picked
// and searched on request.
Stream Multiplying(bool msb) {
    msbCommands = msb;
    Stream s(msb);
    constexpr std::uint32_t kShown = 0x11;
    std::uint32_t top = Id(0x300);
    s.Create(top).Store(top, {TwoWords(73, 1, msb), Line(0.5f)});
    for (std::uint32_t i = 1; i < 24; i++) {
        const std::uint32_t next = Id(0x300 + i);
        s.Create(next).Store(next, {Execute(top), Execute(top)});
        top = next;
    }
    const std::uint32_t marker = Id(0x340), t = Id(0x341), fan = Id(0x342);
    s.Create(marker).Begin(43).U16(1).U16(0).U32(marker).U32(1).U16(79).U16(1 + 3 * 300);
    for (int i = 0; i < 300; i++)
        s.F(0.5f).F(static_cast<float>(i) / 300).F(0);
    s.End();
    s.Create(t).Store(t, {Execute(marker), Execute(marker), Execute(marker), Execute(marker)});
    s.Create(fan).Store(fan, std::vector<Bytes>(8, Execute(t)));
    for (int i = 0; i < 9; i++)
        s.Begin(47).U32(fan).Pos(0, 1).Pos(2, 0).U32(fan).Pos(2, 0).End();
    const std::uint32_t r = Id(0x350), sc = Id(0x351), w = Id(0x352), m = Id(0x353);
    s.Begin(19).U16(1).U16(0).U32(r).U32(kShown).U32(0).End();
    for (std::uint32_t network : {top, fan}) {
        s.Begin(29).U32(r).U32(kShown).U32(network).End();
        s.Begin(24).U32(r).U32(kShown).End();
        s.Begin(28).U16(1).U16(0).U32(r).U32(1).Raw(Execute(network)).End();
        s.Begin(97).U32(r).U32(network).Pos(0, 1).Pos(2, 0).End();
        s.Begin(25).U32(r).End();
        s.Begin(101).U16(1).U16(1).U32(r).U32(kShown).U32(network);
        s.U16(1).U16(0).U16(30).U16(20).F(2).End();
        s.Begin(21).U16(1).U16(0).U32(r).U32(0x2000000).U32(1).U32(network).U32(0).End();
        s.Begin(104).U16(1).U16(1).U32(r).U32(kShown).U32(5);
        s.U16(1).U16(0).U16(30).U16(20).F(2).End();
    }
    s.Begin(54).U16(1).U16(0).U32(sc).U32(0x10).U32(1).U32(top).U32(0).End();
    s.Begin(59).U32(sc).End();
    const std::uint16_t types[11] = {2, 3, 1, 4, 5, 8, 11, 10, 12, 6, 7};
    for (std::uint32_t i = 0; i < 11; i++)
        s.Begin(4).U32(0x10).U32(Id(0x360 + i)).U16(types[i]).U16(0).End();
    s.Begin(49).U32(Id(0x370)).End();
    s.Begin(60).U32(w).U32(kShown);
    for (std::uint32_t i = 0; i < 11; i++)
        s.U32(Id(0x360 + i));
    for (int i = 0; i < 4; i++)
        s.U32(Id(0x370));
    s.U16(0).U16(0).End();
    for (std::uint32_t network : {Id(0x300), top, fan})
        s.Begin(78).U16(1).U16(0).U32(w).U32(network).F(1.0f).End();
    s.Begin(65).U32(w).End();
    s.Begin(67).U32(w).U32(1).U16(0).U16(0).U16(20).U16(20).End();
    s.Begin(84).U32(w).U32(m).U16(1).U16(0).End();
    s.Begin(87).U32(m).U32(8).U16(30).U16(20).F(2).End();
    s.Begin(70).U32(w).U16(3).U16(0).End().Begin(70).U32(w).U16(1).U16(0).End();
    s.Begin(79).U32(w).U32(top).End().Begin(66).U32(w).End();
    return s;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s directory\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Write(dir + "/network.bin", Network(false).Get()) &&
              Write(dir + "/network-msb.bin", Network(true).Get()) &&
              Write(dir + "/picking.bin", Picking(false).Get()) &&
              Write(dir + "/picking-msb.bin", Picking(true).Get()) &&
              Write(dir + "/search.bin", Searches(false).Get()) &&
              Write(dir + "/search-msb.bin", Searches(true).Get()) &&
              Write(dir + "/workstations.bin", Workstations(false).Get()) &&
              Write(dir + "/workstations-msb.bin", Workstations(true).Get()) &&
              Write(dir + "/multiplying.bin", Multiplying(false).Get()) &&
              Write(dir + "/multiplying-msb.bin", Multiplying(true).Get());
    msbCommands = false;
    for (int type = 1; type <= 104; type++) {
        const std::vector<Bytes> samples = ocbuild::Samples(type);
        if (samples.empty()) continue;
        const std::uint32_t a = Id(1), b = Id(2);
        Stream s;
        s.Create(a).Create(b).Store(a, samples).Store(a, {samples[0]});
        s.Mode(a, 1).Pointer(a, 0, 1).Store(a, samples).Pointer(a, 0, 0).Store(a, {samples[0]});
        s.Fetch(a);
        s.Begin(47).U32(a).Pos(0, 1).Pos(2, 0).U32(b).Pos(0, 0).End();
        s.Begin(44).U32(a).Pos(0, 2).Pos(1, 1).End();
        s.Fetch(b);
        if (s.Get().size() > 8192) continue;
        ok = Write(dir + "/struct" + std::to_string(type) + ".bin", s.Get()) && ok;
    }
    return ok ? 0 : 1;
}
