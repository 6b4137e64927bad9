#!/usr/bin/env python3
"""Writes the seeds of the photoflo graph fuzzer (tests/fuzz/seeds-xie).

Each seed: a flags byte (bit 0: the other byte order), the element count,
the first phototag to edit, the number to edit and the 4-byte offset of
the replacements (all little-endian), then the element list in the
chosen byte order.  Elements are written as the fuzzer's stand-in parsers
read them: header, input count, sources.
"""
import os
import struct
import sys

IMPORT, PROCESS, EXPORT = 2, 9, 31


def element(order, etype, srcs):
    body = struct.pack(order + "H", len(srcs)) + b"".join(struct.pack(order + "H", s) for s in srcs)
    size = 4 + len(body)
    size += -size % 4
    out = struct.pack(order + "HH", etype, size // 4) + body
    return out + b"\0" * (size - len(out))


GRAPHS = {
    # name: (elements, first edited, number edited, offset of replacements in words)
    "chain": ([(IMPORT, []), (PROCESS, [1]), (EXPORT, [2])], 2, 1, 2),
    "shared-import": ([(EXPORT, [3]), (EXPORT, [3]), (IMPORT, [])], 1, 2, 0),
    "cycle": ([(PROCESS, [2]), (PROCESS, [1]), (EXPORT, [1])], 0, 0, 0),
    "unreached": ([(IMPORT, []), (IMPORT, []), (PROCESS, [1, 0, 1]), (EXPORT, [3])], 3, 1, 4),
    "export-source": ([(IMPORT, []), (EXPORT, [1]), (EXPORT, [2])], 0, 0, 0),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                              "seeds-xie")
    os.makedirs(out, exist_ok=True)
    for name, (elements, first, count, offset) in GRAPHS.items():
        for flag, order, tag in ((0, "<", "lsb"), (1, ">", "msb")):
            head = struct.pack("<BHHBB", flag, len(elements), first, count, offset)
            body = b"".join(element(order, t, s) for t, s in elements)
            with open(os.path.join(out, f"{name}-{tag}.bin"), "wb") as f:
                f.write(head + body)


if __name__ == "__main__":
    main()
