#!/usr/bin/env python3
"""Writes the seeds of the image-extension request fuzzer (tests/fuzz/seeds-xie).

Each seed: a flags byte (bit 0: the other byte order), then requests in the
chosen byte order, each a 4-byte header (byte 0 unused, the minor opcode,
the length in 4-byte units) and its body.  Elements are written as the
fuzzer's stand-in parsers read them where no real parser exists: header,
input count, sources; types 2 and 30 are its client import and export.
"""
import os
import struct
import sys

ID = 1 << 22  # the fuzzer's client's first ID
IMPORT, EXPORT = 2, 30


def request(order, minor, body):
    body += b"\0" * (-len(body) % 4)
    return struct.pack(order + "BBH", 0, minor, 1 + len(body) // 4) + body


def element(order, etype, srcs):
    body = struct.pack(order + "H", len(srcs)) + b"".join(struct.pack(order + "H", s) for s in srcs)
    size = 4 + len(body)
    size += -size % 4
    out = struct.pack(order + "HH", etype, size // 4) + body
    return out + b"\0" * (size - len(out))


def client_flo(o):
    return element(o, IMPORT, [0]) + element(o, EXPORT, [1])


def lut_flo(o, lut):
    return (struct.pack(o + "HHI", 6, 2, lut) +
            struct.pack(o + "HHHBBIIII", 35, 6, 1, 1, 0, lut, 0, 0, 0))


def stream(o, name):
    p = lambda *f: struct.pack(o + f[0], *f[1:])
    flo, space, lut = ID + 1, ID + 2, ID + 3
    out = []
    if name == "client-data":
        out += [request(o, 17, p("IHH", flo, 2, 0) + client_flo(o)),
                request(o, 19, p("IBxxx", flo, 1)),
                request(o, 24, p("II", 0, flo)),
                request(o, 22, p("IIHBBI", 0, flo, 1, 0, 0, 8) + bytes(range(8))),
                request(o, 23, p("IIIHBB", 0, flo, 7, 2, 0, 0)),
                request(o, 22, p("IIHBBI", 0, flo, 1, 1, 0, 4) + bytes(4)),
                request(o, 23, p("IIIHBB", 0, flo, 100, 2, 1, 0)),
                request(o, 25, p("II", 0, flo)),
                request(o, 26, p("II", 0, flo)),
                request(o, 20, p("IHH", flo, 2, 1) + element(o, EXPORT, [1])),
                request(o, 21, p("IHH", flo, 0, 0)),
                request(o, 18, p("I", flo))]
    elif name == "photospace":
        out += [request(o, 14, p("I", space)),
                request(o, 16, p("IIHBx", space, 5, 0, 1)),
                request(o, 16, p("IIHBx", space, 6, 2, 1) + client_flo(o)),
                request(o, 22, p("IIHBBI", space, 6, 1, 1, 0, 3) + bytes(4)),
                request(o, 24, p("II", space, 6)),
                request(o, 15, p("I", space))]
    elif name == "rgb":
        # One byte band taken as R, G and B, into YCbCr, its luma exported.
        ycbcr = (p("HHHHHH", 17, 12, 2, 0, 6, 9) + p("3I", 256, 256, 256) +
                 p("6f", 0.299, 0.587, 0.114, 0, 128, 128))
        elements = (element(o, IMPORT, [0]) + p("HHHHHH", 10, 3, 1, 1, 1, 0) + ycbcr +
                    p("HHHBB", 12, 2, 3, 0, 0) + element(o, EXPORT, [4]))
        out += [request(o, 17, p("IHH", flo, 5, 0) + elements),
                request(o, 19, p("IBxxx", flo, 1)),
                request(o, 22, p("IIHBBI", 0, flo, 1, 1, 0, 8) + bytes(range(0, 256, 32))),
                request(o, 23, p("IIIHBB", 0, flo, 64, 5, 0, 0)),
                request(o, 18, p("I", flo))]
    elif name == "lut":
        out += [request(o, 7, p("I", lut)),
                request(o, 17, p("IHH", flo, 2, 0) + lut_flo(o, lut)),
                request(o, 19, p("IBxxx", flo, 1)),
                request(o, 8, p("I", lut)),
                request(o, 19, p("IBxxx", flo, 0))]
    return b"".join(out)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                              "seeds-xie")
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.endswith(".bin"):
            os.remove(os.path.join(out, old))
    for name in ("client-data", "photospace", "lut", "rgb"):
        for flag, order, tag in ((0, "<", "lsb"), (1, ">", "msb")):
            with open(os.path.join(out, f"{name}-{tag}.bin"), "wb") as f:
                f.write(bytes([flag]) + stream(order, name))


if __name__ == "__main__":
    main()
