// One description per reply: the 16- and 32-bit fields a client of the
// other byte order has swapped, and the one writer that applies it.  The
// sequence number and the length are always swapped; a layout names only
// the fields from byte 8 on.  Data after a reply goes through
// WriteReplyData (reply.h) with its swap procedure.
#pragma once

#include <array>
#include <cstddef>

#include "base/protocol.h"
#include "core/dispatch/client.h"
#include "core/swap/swap.h"
#include "os/io.h"

struct ReplyLayout {
    static constexpr std::size_t MaxFields = 16;

    // Byte offsets from the start of the reply; 0 ends a list.
    std::array<CARD16, MaxFields> fields16{};
    std::array<CARD16, MaxFields> fields32{};

    template <typename... At> constexpr ReplyLayout Card16(At... at) const {
        ReplyLayout l = *this;
        Append(l.fields16, 2, at...);
        return l;
    }
    template <typename... At> constexpr ReplyLayout Card32(At... at) const {
        ReplyLayout l = *this;
        Append(l.fields32, 4, at...);
        return l;
    }

  private:
    // Not constant: a field before byte 8, out of line, or past the room
    // stops a constant layout from compiling.
    static void BadField() {}
    template <typename... At>
    static constexpr void Append(std::array<CARD16, MaxFields>& list, std::size_t width, At... at) {
        std::size_t i = 0;
        while (i < MaxFields && list[i])
            i++;
        auto add = [&](std::size_t v) {
            if (v < 8 || v % width || v > 0xffff || i >= MaxFields)
                BadField();
            else
                list[i++] = static_cast<CARD16>(v);
        };
        (add(static_cast<std::size_t>(at)), ...);
    }
};

// Every field lies in size bytes after the length, aligned to its width,
// and none is named twice.
constexpr bool ReplyFits(const ReplyLayout& layout, std::size_t size) {
    std::array<bool, 1024> taken{};
    if (size < 8 || size > taken.size()) return false;
    for (int width : {2, 4}) {
        const auto& list = width == 2 ? layout.fields16 : layout.fields32;
        for (CARD16 at : list) {
            if (!at) continue;
            if (at < 8 || at % width || at + std::size_t(width) > size) return false;
            for (int i = 0; i < width; i++) {
                if (taken[at + i]) return false;
                taken[at + i] = true;
            }
        }
    }
    return true;
}

// The sequence number, the length and the described fields of a reply of
// size bytes, reversed in place; a field the size does not reach is left.
inline void SwapReplyFields(const ReplyLayout& layout, void* reply, int size) {
    auto fits = [size](std::size_t at, std::size_t width) {
        return size >= 0 && at + width <= static_cast<std::size_t>(size);
    };
    if (fits(2, 2)) SwapFieldAt<CARD16>(reply, 2);
    if (fits(4, 4)) SwapFieldAt<CARD32>(reply, 4);
    for (CARD16 at : layout.fields16)
        if (at && fits(at, 2)) SwapFieldAt<CARD16>(reply, at);
    for (CARD16 at : layout.fields32)
        if (at && fits(at, 4)) SwapFieldAt<CARD32>(reply, at);
}

// For a client of the other order: swaps, then writes (a reply swapper).
inline void WriteSwappedReply(Client* client, const ReplyLayout& layout, void* reply, int size) {
    SwapReplyFields(layout, reply, size);
    WriteToClient(client, size, static_cast<const char*>(reply));
}

// Writes size bytes of reply, swapped by layout for a client of the other
// byte order (in place).
inline void SendReply(Client* client, const ReplyLayout& layout, void* reply, int size) {
    if (client->swapped)
        WriteSwappedReply(client, layout, reply, size);
    else
        WriteToClient(client, size, static_cast<const char*>(reply));
}

// A reply record, sized by its type.
template <typename Record>
void SendReply(Client* client, const ReplyLayout& layout, Record* reply) {
    static_assert(sizeof(Record) >= 32 && sizeof(Record) % 4 == 0, "replies are whole units");
    SendReply(client, layout, static_cast<void*>(reply), static_cast<int>(sizeof(Record)));
}

// A reply swapper (ReplySwapPtr) made from a layout, for swap tables.
template <ReplyLayout Layout> void SwapReplyBy(Client* client, int size, void* reply) {
    WriteSwappedReply(client, Layout, reply, size);
}
