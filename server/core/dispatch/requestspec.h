// One description per request: its opcode, handler, length rule, the
// fields a client of the other byte order has swapped, and the list after
// the fixed part.  Request tables are built from these at compile time;
// dispatch checks the length and swaps before the handler runs, so a
// handler sees only requests of the right size in the server's order.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "base/protocol.h"
#include "core/dispatch/client.h"

enum class LengthRule : CARD8 {
    Any,     // no rule of its own: the handler decides
    Exact,   // exactly units
    AtLeast, // units or more
    Counted, // units, then count elements of elementSize, padded to a unit
    Filled,  // units or more, the rest whole elements of elementSize
    Masked,  // units, then one unit per bit set in the value mask
};

// What a fixed field or a list element holds.  Floats swap as CARD32 but
// stay their own kind for the converters that rewrite their format.
enum class FieldKind : CARD8 { None, Card16, Card32, Float };

struct RequestField {
    FieldKind kind = FieldKind::None;
    CARD16 at = 0; // bytes from the start of the request (or element)
};

// The list after the fixed part; it starts at byte units * 4.
enum class ListKind : CARD8 {
    None,
    Bytes, // nothing to swap: strings, image data, text items
    Card16s,
    Card32s,
    Floats,
    Points,     // pairs of INT16
    Segments,   // four INT16
    Rectangles, // INT16 x, y, CARD16 width, height
    Arcs,       // six 16-bit values
    Values,     // CARD32 values, one per bit of the value mask
    Records,    // elements of elementSize with the fields in element
};

// A count read from the fixed part (1, 2 or 4 bytes wide).
struct CountField {
    CARD16 at = 0;
    CARD8 width = 0;
};

// For requests whose swapping has to read a value to know the next one:
// swaps the list of a request of length bytes in place; Success or the
// error, whose value it gives with SetListSwapErrorValue (0 otherwise).
using ListSwapProc = int (*)(CARD8* request, std::size_t bytes);
void SetListSwapErrorValue(CARD32 value);
// The value the last list swap gave.
CARD32 ListSwapErrorValue();

struct RequestSpec {
    static constexpr std::size_t MaxFields = 22;
    static constexpr std::size_t MaxElementFields = 6;

    CARD8 opcode = 0; // major for the core, minor for an extension
    RequestProc handler = nullptr;
    // Checks whose errors come before a Length error (the client's rights,
    // the screen the request names): they see the request as far as it
    // reaches, its fields already in the server's order.  Beside the
    // handler, so that dispatch reads one line of the description.
    RequestProc checkFirst = nullptr;
    LengthRule rule = LengthRule::Any;
    CARD32 units = 0;       // the fixed part in 4-byte units
    CountField count;       // Counted: the element count; Masked: the mask
    CARD16 elementSize = 0; // bytes per counted element or list element
    std::array<RequestField, MaxFields> fields{};
    ListKind list = ListKind::None;
    std::array<RequestField, MaxElementFields> element{};
    ListSwapProc swapList = nullptr; // in place of the list kind's swap
    // For a client of the other order, in place of all of the above: a
    // procedure that swaps the length, checks, swaps and runs the handler.
    RequestProc swappedBy = nullptr;

    constexpr RequestSpec Exact(CARD32 n) const { return WithRule(LengthRule::Exact, n); }
    constexpr RequestSpec AtLeast(CARD32 n) const { return WithRule(LengthRule::AtLeast, n); }
    // Units of fixed part, then count (at, width) elements of size bytes.
    constexpr RequestSpec Counted(CARD32 n, CARD16 at, CARD8 width, CARD16 size) const {
        RequestSpec s = WithRule(LengthRule::Counted, n);
        s.count = {at, width};
        s.elementSize = size;
        return s;
    }
    // At least n units, the rest elements of size bytes.
    constexpr RequestSpec Filled(CARD32 n, CARD16 size) const {
        RequestSpec s = WithRule(LengthRule::Filled, n);
        s.elementSize = size;
        return s;
    }
    // n units and one CARD32 per bit of the mask (at, width); the values
    // are the list.
    constexpr RequestSpec Masked(CARD32 n, CARD16 at, CARD8 width) const {
        RequestSpec s = WithRule(LengthRule::Masked, n);
        s.count = {at, width};
        s.list = ListKind::Values;
        return s;
    }
    template <typename... At> constexpr RequestSpec Card16(At... at) const {
        return WithFields(FieldKind::Card16, at...);
    }
    template <typename... At> constexpr RequestSpec Card32(At... at) const {
        return WithFields(FieldKind::Card32, at...);
    }
    template <typename... At> constexpr RequestSpec Float(At... at) const {
        return WithFields(FieldKind::Float, at...);
    }
    constexpr RequestSpec List(ListKind kind) const {
        RequestSpec s = *this;
        s.list = kind;
        return s;
    }
    // A list of records of size bytes, each with the given fields.
    constexpr RequestSpec ListOf(CARD16 size, std::initializer_list<RequestField> fieldsOf) const {
        RequestSpec s = *this;
        s.list = ListKind::Records;
        if (s.elementSize == 0) s.elementSize = size;
        std::size_t i = 0;
        for (RequestField f : fieldsOf)
            s.element[i++] = f;
        return s;
    }
    // The element count of a list that a converter of its own walks.
    constexpr RequestSpec ListCount(CARD16 at, CARD8 width) const {
        RequestSpec s = *this;
        s.count = {at, width};
        return s;
    }
    constexpr RequestSpec SwapListWith(ListSwapProc proc) const {
        RequestSpec s = *this;
        s.swapList = proc;
        return s;
    }
    constexpr RequestSpec SwappedBy(RequestProc proc) const {
        RequestSpec s = *this;
        s.swappedBy = proc;
        return s;
    }
    constexpr RequestSpec CheckFirst(RequestProc proc) const {
        RequestSpec s = *this;
        s.checkFirst = proc;
        return s;
    }

  private:
    constexpr RequestSpec WithRule(LengthRule r, CARD32 n) const {
        RequestSpec s = *this;
        s.rule = r;
        s.units = n;
        return s;
    }
    template <typename... At> constexpr RequestSpec WithFields(FieldKind kind, At... at) const {
        RequestSpec s = *this;
        std::size_t i = 0;
        while (s.fields[i].kind != FieldKind::None)
            i++;
        ((s.fields[i++] = RequestField{kind, static_cast<CARD16>(at)}), ...);
        return s;
    }
};

constexpr RequestSpec Request(CARD8 opcode, RequestProc handler) {
    RequestSpec s;
    s.opcode = opcode;
    s.handler = handler;
    return s;
}

constexpr RequestField Field16(CARD16 at) {
    return {FieldKind::Card16, at};
}
constexpr RequestField Field32(CARD16 at) {
    return {FieldKind::Card32, at};
}
constexpr RequestField FieldFloat(CARD16 at) {
    return {FieldKind::Float, at};
}

constexpr std::size_t FieldWidth(FieldKind kind) {
    return kind == FieldKind::Card16 ? 2 : kind == FieldKind::None ? 0 : 4;
}

// The smallest request the rule lets through, in bytes.
constexpr std::size_t MinimumBytes(const RequestSpec& s) {
    return s.rule == LengthRule::Any ? 4 : std::size_t{s.units} * 4;
}

// No field follows an empty one: the swap stops at the first empty one.
template <std::size_t N> constexpr bool Packed(const std::array<RequestField, N>& fields) {
    for (std::size_t i = 1; i < N; i++)
        if (fields[i - 1].kind == FieldKind::None && fields[i].kind != FieldKind::None)
            return false;
    return true;
}

// A count the length check reads is swapped with the fields, so that the
// check comes out the same before and after the swap.
constexpr bool CountSwapped(const RequestSpec& s) {
    if ((s.rule != LengthRule::Counted && s.rule != LengthRule::Masked) || s.count.width == 1)
        return true;
    for (RequestField f : s.fields)
        if (f.at == s.count.at && FieldWidth(f.kind) == s.count.width) return true;
    return false;
}

// Every field, the count and the mask lie inside the smallest request the
// rule lets through, aligned; elements hold their fields.
constexpr bool Consistent(const RequestSpec& s) {
    const std::size_t min = MinimumBytes(s);
    if (s.rule != LengthRule::Any && s.units == 0) return false;
    if (!Packed(s.fields) || !Packed(s.element)) return false;
    for (RequestField f : s.fields) {
        const std::size_t w = FieldWidth(f.kind);
        if (w && (f.at < 4 || f.at % w || f.at + w > min)) return false;
    }
    if (s.rule == LengthRule::Counted || s.rule == LengthRule::Masked) {
        const CARD8 w = s.count.width;
        if ((w != 1 && w != 2 && w != 4) || s.count.at % w || s.count.at + w > min) return false;
        if (s.rule == LengthRule::Counted && s.elementSize == 0) return false;
        if (s.rule == LengthRule::Masked && w == 1) return false;
    }
    if (s.rule == LengthRule::Filled && s.elementSize == 0) return false;
    if (s.list == ListKind::Records) {
        if (s.elementSize == 0) return false;
        for (RequestField f : s.element) {
            const std::size_t w = FieldWidth(f.kind);
            if (w && (f.at % w || f.at + w > s.elementSize)) return false;
        }
    }
    if (s.list != ListKind::None && s.rule == LengthRule::Any) return false;
    // A client of the other order has its fields swapped before these
    // checks, so its count is read in the server's order: it must be one of
    // the fields swapped (or a byte).
    if (s.checkFirst && !CountSwapped(s)) return false;
    return true;
}

// Success when the current request's length agrees with the rule, else
// Length.  swapped: the fixed fields are still in the client's order.
int CheckRequestLength(const RequestSpec& spec, const Client* client, bool swapped);
// Swaps the described fields and the list of a request of units, those
// that lie inside it (all of them once it passed its length check);
// Success or the list procedure's error.  Applied twice it gives the
// request back.
int SwapRequestFields(const RequestSpec& spec, CARD8* request, CARD32 units);
// The list part of that alone, for a caller that swapped the fields itself;
// on an error the client's error value is the list procedure's.
int SwapRequestList(const RequestSpec& spec, Client* client);

// The request of a client of the server's order: the checks before the
// length, the length, then the handler.
int RunRequest(const RequestSpec& spec, Client* client);
// Of the other order: the length field, the length check, the fields,
// then the handler (or next, when given, instead of the handler); with
// checks before the length, the fields, those checks, then the length.
int RunSwappedRequest(const RequestSpec& spec, Client* client, RequestProc next = nullptr);

// The description of the minor opcode in the data byte, or null.
// Errors that carry no value of their own report 0.
template <std::size_t N>
const RequestSpec* FindMinorSpec(Client* client, const std::array<RequestSpec, N>& specs) {
    client->errorValue = 0;
    const CARD8 minor = client->requestBuffer[1];
    for (const RequestSpec& s : specs)
        if (s.opcode == minor) return &s;
    return nullptr;
}

// An extension's main handlers: the minor opcode's description, run as
// above.
template <std::size_t N>
int DispatchMinor(Client* client, const std::array<RequestSpec, N>& specs) {
    const RequestSpec* spec = FindMinorSpec(client, specs);
    return spec ? RunRequest(*spec, client) : BadRequest;
}
template <std::size_t N>
int SwappedDispatchMinor(Client* client, const std::array<RequestSpec, N>& specs) {
    const RequestSpec* spec = FindMinorSpec(client, specs);
    return spec ? RunSwappedRequest(*spec, client) : BadRequest;
}

template <std::size_t N> constexpr bool AllConsistent(const std::array<RequestSpec, N>& specs) {
    for (const RequestSpec& s : specs)
        if (!Consistent(s)) return false;
    return true;
}

// Each opcode described at most once.
template <std::size_t N> constexpr bool OpcodesDistinct(const std::array<RequestSpec, N>& specs) {
    for (std::size_t i = 0; i < N; i++)
        for (std::size_t j = i + 1; j < N; j++)
            if (specs[i].opcode == specs[j].opcode) return false;
    return true;
}

// The core's descriptions, one per assigned opcode.
std::span<const RequestSpec> CoreRequestSpecs();

// The descriptions of the extension at major opcode major (128-255), as it
// gave them when it was added; empty for an extension that gave none.
void DescribeExtensionRequests(int major, std::span<const RequestSpec> specs);
std::span<const RequestSpec> ExtensionRequestSpecs(int major);
