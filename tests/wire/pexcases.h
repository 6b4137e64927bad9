// One request of every opcode but SetTableEntries (whose table must exist),
// described field by field, with the reply its procedure may answer with,
// for tests that run the whole table in each client form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pexforms.h"

namespace pexforms {

// Builds a table of test messages, one row per minor opcode from 1 to 104 with 12 left out.
// OpcodeCases writes each row through two small lambdas that start a Message with its header and
// append fields from a token string, so a row holds a description rather than bytes. A test takes
// a row and asks its messages for bytes in a client's form and in the server's form, then compares
// the two. Rows share no state: each Message counts its own generated values from zero, so the
// same arguments give the same table again.
struct Case {
    // The row keeps only the pointer, so it must name storage that outlives the vector. The rows
    // below pass string literals; the buffer of a temporary std::string would dangle.
    const char* what;
    // In(form) gives the bytes as that client sends them, ServerFor(form) the bytes after
    // conversion. The latter still carries the client's format word, so a V field reads 2 for a
    // VAX client although the floats around it are IEEE.
    Message request;
    // Empty for a request that gets no reply, so test it before use.
    std::optional<Message> reply;
};

// The major opcode goes into byte 0 of each request and the sequence number into bytes 2 and 3 of
// each reply. Both are run-time values, which is why the table is built by a call and is not a
// constant.
inline std::vector<Case> OpcodeCases(std::uint8_t major, std::uint16_t sequence) {
    // Fields returns a reference into the temporary Message. The lambda's deduced return type
    // drops the reference and copies the message out in time; returning Message& here would
    // dangle. The length is worked out later from the fields: R(6, "W") is 4 header bytes and 4 of
    // body, so its length field says 2.
    const auto R = [major](std::uint8_t minor, std::string_view fields) {
        return Message::Request(major, minor).Fields(fields);
    };
    // The optional is spelled out so that a row can go on with ->Fields(...), which appends to the
    // same message and continues its value counter. The tokens must fill at least 24 bytes after
    // the 8-byte header, because Build subtracts 32 from the size without a check and a shorter
    // reply would wrap to a huge length.
    const auto A = [sequence](std::string_view fields) {
        return std::optional<Message>(Message::Reply(sequence).Fields(fields));
    };
    // Two positions of 8 bytes each: a 16-bit field, two bytes left alone and a 32-bit offset. The
    // leading space matters in this and the next two strings: "W" + range without it would give
    // the token "WH", and std::stoul throws on "H".
    const std::string range = " H X W H X W";
    // An RGB float colour specifier.
    const std::string colour = " h1 X F F F";
    // The H X that rows put in front of this string, as SetViewRep does, is separate from the
    // entry's own first H X. Two entries in one reply stay well below the 200 steps after which
    // NextFloat repeats, so the floats in them all differ.
    const std::string viewEntry =
        " H X F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F F";
    // Counts, types and bit masks carry explicit numbers since they decide how the rest is read; a
    // bare W would start at 0xC1814101 and announce fields that are not there. Optional fields
    // follow in ascending bit order, and a second mask word continues at bit 32. In CreateRenderer
    // 68157442 is 2 + 1048576 + 67108864, bits 1, 20 and 26: a count of 2 with two pairs, six
    // floats, then a colour. Change a mask and its fields together. Fields skips a token letter it
    // does not know without complaint, which shifts whatever comes after it.
    return {
        {"GetExtensionInfo", R(1, "H H"), A("H H W W W Q Q")},
        // Two type lists: indices (mask 1), two of them.
        {"GetEnumeratedTypeInfo", R(2, "W w1 w2 H H"), A("w2 Q Q Q Q Q")->Fields("w2 H H w1 H X")},
        {"GetImpDepConstants", R(3, "V X W w5 h21 h22 h23 h34 h40 X"), A("Q Q Q Q Q Q W W F F Q")},
        {"CreateLookupTable", R(4, "W W H X"), std::nullopt},
        {"CopyLookupTable", R(5, "W W"), std::nullopt},
        {"FreeLookupTable", R(6, "W"), std::nullopt},
        {"GetTableInfo", R(7, "W H X"), A("X H H H H X Q Q Q")},
        // Two colour-table entries (type 8).
        {"GetPredefinedEntries", R(8, "V X W h8 H H X"),
         A("Q w2 Q Q Q Q")->Fields(colour + colour)},
        {"GetDefinedIndices", R(9, "W"), A("w3 Q Q Q Q Q")->Fields("H H H X")},
        {"GetTableEntry", R(10, "V H W H X"), A("H h11 Q Q Q Q Q")->Fields("Q F F F F" + colour)},
        // Two marker-bundle entries (type 2).
        {"GetTableEntries", R(11, "V H W H H"),
         A("h2 X w2 Q Q Q Q")->Fields("H X F" + colour + " H X F" + colour)},
        {"DeleteTableEntries", R(13, "W H H"), std::nullopt},
        // Bits 0 (32), 1 (F), 2 (colour), 63 (surface characteristics 3).
        {"CreatePipelineContext", R(14, "V X W w7 w2147483648 Q W F" + colour + " h3 H H H H H"),
         std::nullopt},
        {"CopyPipelineContext", R(15, "W W W W"), std::nullopt},
        {"FreePipelineContext", R(16, "W"), std::nullopt},
        {"GetPipelineContext", R(17, "V X W w10 w1"), A("Q Q Q Q Q Q")->Fields("F W W")},
        // Bits 10 (two F), 53 (two half-spaces).
        {"ChangePipelineContext", R(18, "V X W w1024 w2097152 Q F F w2 F F F F F F F F F F F F"),
         std::nullopt},
        // Bits 1 (pairs), 20 (NPC subvolume), 26 (colour).
        {"CreateRenderer", R(19, "V X W W w68157442 w2 W W W W F F F F F F" + colour),
         std::nullopt},
        {"FreeRenderer", R(20, "W"), std::nullopt},
        // Bits 21 (viewport), 22 (device rectangles).
        {"ChangeRenderer", R(21, "V X W w6291456 H H F H H F X X w1 H H H H"), std::nullopt},
        {"GetRendererAttributes", R(22, "V X W w3"), A("Q Q Q Q Q Q W w1 W W")},
        {"GetRendererDynamics", R(23, "W"), A("W W W Q Q Q")},
        {"BeginRendering", R(24, "W W"), std::nullopt},
        {"EndRendering", R(25, "W"), std::nullopt},
        {"BeginStructure", R(26, "W W"), std::nullopt},
        {"EndStructure", R(27, "W"), std::nullopt},
        // MarkerType and MarkerScale.
        {"RenderOutputCommands", R(28, "V X W w2 h1 h2 H X h2 h2 F"), std::nullopt},
        {"RenderNetwork", R(29, "W W W"), std::nullopt},
        {"CreateStructure", R(30, "W"), std::nullopt},
        {"CopyStructure", R(31, "W W"), std::nullopt},
        {"DestroyStructures", R(32, "w2 W W"), std::nullopt},
        {"GetStructureInfo", R(33, "V H W"), A("H X W W W H X Q")},
        {"GetElementInfo", R(34, "V X W" + range), A("w2 Q Q Q Q Q H H H H")},
        {"GetStructuresInNetwork", R(35, "W H X"), A("Q Q w2 Q Q Q W W")},
        {"GetAncestors", R(36, "W H X W"), A("Q Q Q w2 Q Q w1 W W w2 W W W W")},
        {"GetDescendants", R(37, "W H X W"), A("Q Q Q w1 Q Q w1 W W")},
        {"FetchElements", R(38, "V X W" + range), A("w2 Q Q Q Q Q h1 h2 H X h2 h2 F")},
        {"SetEditingMode", R(39, "W H X"), std::nullopt},
        {"SetElementPointer", R(40, "W H X W"), std::nullopt},
        {"SetElementPointerAtLabel", R(41, "W W W"), std::nullopt},
        {"ElementSearch", R(42, "W H X W W w1 w2 H X H H"), A("H X W Q Q Q Q")},
        {"StoreElements", R(43, "V X W w1 h2 h2 F"), std::nullopt},
        {"DeleteElements", R(44, "W" + range), std::nullopt},
        {"DeleteElementsToLabel", R(45, "W H X W W"), std::nullopt},
        {"DeleteBetweenLabels", R(46, "W W W"), std::nullopt},
        {"CopyElements", R(47, "W" + range + " W H X W"), std::nullopt},
        {"ChangeStructureRefs", R(48, "W W"), std::nullopt},
        {"CreateNameSet", R(49, "W"), std::nullopt},
        {"CopyNameSet", R(50, "W W"), std::nullopt},
        {"FreeNameSet", R(51, "W"), std::nullopt},
        {"GetNameSet", R(52, "W"), A("w3 Q Q Q Q Q W W W")},
        {"ChangeNameSet", R(53, "W H X W W W"), std::nullopt},
        // Bits 0 (three F), 4 (pairs).
        {"CreateSearchContext", R(54, "V X W w17 F F F w1 W W"), std::nullopt},
        {"CopySearchContext", R(55, "W W W"), std::nullopt},
        {"FreeSearchContext", R(56, "W"), std::nullopt},
        {"GetSearchContext", R(57, "V X W w6"), A("Q Q Q Q Q Q F W")},
        {"ChangeSearchContext", R(58, "V X W w66 F w2 W W W W"), std::nullopt},
        {"SearchNetwork", R(59, "W"), A("Q w2 Q Q Q Q W W W W")},
        {"CreatePhigsWks", R(60, "W W W W W W W W W W W W W W W W W H X"), std::nullopt},
        {"FreePhigsWks", R(61, "W"), std::nullopt},
        // Bits 4 (list), 6 (NPC subvolume), 8 (viewport), 29 (pairs), 33.
        {"GetWksInfo", R(62, "V X W w536871248 w2"),
         A("Q Q Q Q Q Q w2 W W F F F F F F H H F H H F X X w1 W F W")},
        {"GetDynamics", R(63, "W"), A("Q Q Q Q Q Q")},
        {"GetViewRep", R(64, "V H W"), A("H X Q Q Q Q Q H X" + viewEntry + " H X" + viewEntry)},
        {"RedrawAllStructures", R(65, "W"), std::nullopt},
        {"UpdateWorkstation", R(66, "W"), std::nullopt},
        {"RedrawClipRegion", R(67, "W w2 H H H H H H H H"), std::nullopt},
        {"ExecuteDeferredActions", R(68, "W"), std::nullopt},
        {"SetViewPriority", R(69, "W H H H X"), std::nullopt},
        {"SetDisplayUpdateMode", R(70, "W H X"), std::nullopt},
        {"MapDCtoWC", R(71, "V X W w2 H H F H H F"), A("H X w2 Q Q Q Q F F F F F F")},
        {"MapWCtoDC", R(72, "V H W w2 F F F F F F"), A("Q w2 Q Q Q Q H H F H H F")},
        {"SetViewRep", R(73, "V X W H X" + viewEntry), std::nullopt},
        {"SetWksWindow", R(74, "V X W F F F F F F"), std::nullopt},
        {"SetWksViewport", R(75, "V X W H H F H H F X X"), std::nullopt},
        {"SetHlhsrMode", R(76, "W H X"), std::nullopt},
        {"SetWksBufferMode", R(77, "W H X"), std::nullopt},
        {"PostStructure", R(78, "V X W W F"), std::nullopt},
        {"UnpostStructure", R(79, "W W"), std::nullopt},
        {"UnpostAllStructures", R(80, "W"), std::nullopt},
        {"GetWksPostings", R(81, "W"), A("Q Q Q Q Q Q W W W W W W W W")},
        // Bits 1 (path), 5 (opaque data), 7 (viewport).
        {"GetPickDevice", R(82, "V H W w3"), A("Q Q Q Q Q Q W w1 W W W")},
        {"ChangePickDevice", R(83, "V X W H X w162 w1 W W W w3 B B B B H H F H H F X X"),
         std::nullopt},
        {"CreatePickMeasure", R(84, "W W H X"), std::nullopt},
        {"FreePickMeasure", R(85, "W"), std::nullopt},
        {"GetPickMeasure", R(86, "W w3"), A("Q Q Q Q Q Q W w1 W W W")},
        {"UpdatePickMeasure", R(87, "W w8 H H F"), std::nullopt},
        {"OpenFont", R(88, "W w4 B B B B"), std::nullopt},
        {"CloseFont", R(89, "W"), std::nullopt},
        // Font info: three words, then two properties.
        {"QueryFont", R(90, "W"), A("W Q Q Q Q Q W W W Q w2 W W W W")},
        {"ListFonts", R(91, "H h4 B B B B"),
         A("w2 Q Q Q Q Q h5 B B B B B B h7 B B B B B B B B B B")},
        {"ListFontsWithInfo", R(92, "X H h4 X B B B B"),
         A("w1 Q Q Q Q Q h5 B B B B B B w1 W W W Q w1 W W")},
        // One string of one 8-bit encoding of four characters.
        {"QueryTextExtents", R(93, "V H H X W F F F H H w1 w1 H b0 B X h4 B B B B"),
         A("Q Q Q Q Q Q F F F F F F")},
        {"MatchRendererTargets", R(94, "W X H W W"), A("Q Q Q Q Q Q X H W X H W")},
        {"Escape", R(95, "w1 V X W" + colour), std::nullopt},
        {"EscapeWithReply", R(96, "W B B B B"), A("W Q Q Q Q Q")},
        {"RenderElements", R(97, "W W" + range), std::nullopt},
        {"AccumulateState", R(98, "W w2 W W W W"), std::nullopt},
        {"BeginPickOne", R(99, "V H W W W h1 X H H F"), std::nullopt},
        {"EndPickOne", R(100, "W"), A("w2 H X Q Q Q Q W W W W W W")},
        {"PickOne", R(101, "V H W W W h2 X F F F F F F"), A("w1 H X Q Q Q Q W W W")},
        {"BeginPickAll", R(102, "V H B B X W W W W h1 X H H F"), std::nullopt},
        {"EndPickAll", R(103, "W"), A("w1 H H Q Q Q Q w1 W W W")},
        {"PickAll", R(104, "V H W W W h1 X H H F"),
         A("w2 H H Q Q Q Q w1 W W W w3 W W W W W W W W W")},
    };
}

} // namespace pexforms
