"""Compact drawing requests of a low-bandwidth proxy: ids from small
caches, coordinates as short deltas, bitmaps coded with "XC-FaxG42D";
each draws what the core request it stands for draws."""

import os
import random
import struct

import pytest

import lbxproxy
from conftest import ServerStartError, start_server, stop_server
from lbxproxy import LbxProxy, PLAIN, delta_option, option, options, request, zlib_option

BAD_VALUE, BAD_DRAWABLE, BAD_GC = 2, 9, 13
X_CREATE_PIXMAP, X_CREATE_GC, X_PUT_IMAGE, X_GET_IMAGE = 53, 55, 72, 73
X_POLY_FILL_RECTANGLE, X_POLY_TEXT8 = 70, 74
POLY_LINE, COPY_AREA, POLY_TEXT8, PUT_IMAGE, GET_IMAGE = 14, 26, 28, 33, 34
GC_FOREGROUND, GC_BACKGROUND = 1 << 2, 1 << 3
W, H = 256, 100
FAX_OPTIONS = (delta_option(0, 0, 0), delta_option(1, 0, 0), option(5, b"\x00"),
               option(3, bytes([1, 10]) + b"XC-FaxG42D"))
FAX = options(*FAX_OPTIONS)
ORDERS = pytest.mark.parametrize("order", ["<", ">"], ids=["lsb", "msb"])


@pytest.fixture
def xserver(tmp_path):
    try:
        server = start_server(tmp_path, args=("-ac",))
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    yield server
    assert server.proc.poll() is None, server.stderr()
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    stop_server(server)


def delta(v):
    if -112 <= v <= 127:
        return struct.pack("b", v)
    w = v - 128 if v > 0 else v + 4208
    return bytes([0x80 | w >> 8, w & 0xFF])


def small(v):
    """A position or size of 0 ... 3823."""
    if v < 240:
        return bytes([v])
    w = v - 240
    return bytes([0xF0 | w >> 8, w & 0xFF])


class Canvas:
    """A carried client with a depth-1 pixmap cleared to 0 and a GC that
    draws 1 (ids[1]) and one that draws 0 (ids[2])."""

    def __init__(self, xserver, order="<", opts=PLAIN):
        self.p = p = LbxProxy(xserver.port, order=order)
        self.o = order
        assert p.start(opts)[0] == 1
        m = p.connect(1)
        assert m.kind == "setup"
        base = struct.unpack_from(order + "I", m.data, 12)[0]
        self.ids = (base + 1, base + 2, base + 3)
        self.lsb = p.setup_reply[31] == 0
        vendor = struct.unpack_from(order + "H", p.setup_reply, 24)[0]
        root = struct.unpack_from(order + "I", p.setup_reply, 8 + 32 + lbxproxy.pad4(vendor) +
                                  8 * p.setup_reply[29])[0]
        pid, one, zero = self.ids
        self.core(X_CREATE_PIXMAP, 1, struct.pack(order + "IIHH", pid, root, W, H))
        self.core(X_CREATE_GC, 0, struct.pack(order + "IIIII", one, pid,
                                              GC_FOREGROUND | GC_BACKGROUND, 1, 0))
        self.core(X_CREATE_GC, 0, struct.pack(order + "IIII", zero, pid, GC_FOREGROUND, 0))
        self.fill(zero, 0, 0, W, H)

    def core(self, major, data1, body=b""):
        self.p.send(1, request(major, data1, body, self.o))

    def lbx(self, minor, body):
        self.p.send(1, self.p.lbx(minor, body))

    def fill(self, gc, x, y, w, h):
        self.core(X_POLY_FILL_RECTANGLE, 0,
                  struct.pack(self.o + "IIhhHH", self.ids[0], gc, x, y, w, h))

    def poly(self, minor, cache, ids, values):
        pad = -(6 + len(ids) + len(values)) % 4
        self.lbx(minor, bytes([cache, pad]) + ids + values + b"\0" * pad)

    def both_ids(self):
        return struct.pack(self.o + "II", self.ids[0], self.ids[1])

    def image(self):
        """The pixmap as rows of 0/1 pixels, through the core GetImage."""
        self.core(X_GET_IMAGE, 2, struct.pack(self.o + "IhhHHI", self.ids[0], 0, 0, W, H,
                                              0xFFFFFFFF))
        m = self.p.next_for(1, ("reply", "error"))
        assert m.kind == "reply", m
        bpl = (W + 31) // 32 * 4
        data = m.data[32:]
        rows = []
        for y in range(H):
            line = data[y * bpl:(y + 1) * bpl]
            rows.append([(line[x // 8] >> (x % 8 if self.lsb else 7 - x % 8)) & 1
                         for x in range(W)])
        return rows

    def errors(self):
        self.p.send(1, self.p.lbx(lbxproxy.SYNC))
        self.p.next_for(1, ("reply",))
        found = [m for m in self.p.pending if m.client == 1 and m.kind == "error"]
        self.p.pending = [m for m in self.p.pending if m not in found]
        return [m.data[1] for m in found]


def test_value_encodings():
    assert delta(190) == b"\x80\x3e"
    assert delta(-113) == b"\x8f\xff" and delta(-2160) == b"\x88\x00"


@ORDERS
def test_poly_line_names_its_ids_once_then_by_cache(xserver, order):
    c = Canvas(xserver, order)
    # (10, 10) then (200, 10): the second point as the delta (190, 0).
    c.poly(POLY_LINE, 0xFF, c.both_ids(), delta(10) + delta(10) + delta(190) + delta(0))
    c.poly(POLY_LINE, 0x00, b"", delta(10) + delta(20) + delta(10) + delta(0))
    rows = c.image()
    assert c.errors() == []
    assert all(rows[10][x] for x in range(10, 201))
    assert not rows[10][9] and not rows[10][201] and not any(rows[11])
    assert all(rows[20][x] for x in range(10, 21)) and not rows[20][21]
    c.p.close()


@pytest.mark.parametrize("cache,error", [(0x0E, BAD_DRAWABLE), (0xE0, BAD_GC)])
def test_a_cache_index_never_filled_names_no_resource(xserver, cache, error):
    c = Canvas(xserver)
    c.poly(POLY_LINE, 0xFF, c.both_ids(), delta(1) + delta(1))
    c.poly(POLY_LINE, cache, b"", delta(1) + delta(1))
    assert c.errors() == [error]
    c.p.close()


@pytest.mark.parametrize("values", [
    delta(10) + b"\x80",            # a two-byte delta cut short by the end
    b"",                            # the ids themselves missing
])
def test_compact_parts_past_the_request_end(xserver, values):
    c = Canvas(xserver)
    ids = c.both_ids() if values else b"\0\0"
    c.poly(POLY_LINE, 0xFF, ids, values)
    assert c.errors() == [16]
    # A pad count larger than the request.
    c.lbx(POLY_LINE, bytes([0x00, 200, 0, 0]))
    assert c.errors() == [16]
    c.p.close()


def test_copy_area_and_poly_text_draw_as_the_core_requests(xserver):
    c = Canvas(xserver)
    pid, one, _ = c.ids
    c.poly(POLY_LINE, 0xFF, c.both_ids(), delta(10) + delta(10) + delta(190) + delta(0))
    # From (10, 10) 191 x 1 to (10, 40), all named by the caches.
    c.lbx(COPY_AREA, bytes([0x00, 0x00]) + small(10) + small(10) + small(10) + small(40) +
          small(191) + small(1))
    text = bytes([5, 0]) + b"Hello"
    c.lbx(POLY_TEXT8, bytes([0x00]) + small(10) + small(80) + text)
    c.core(X_POLY_TEXT8, 0, struct.pack("<IIhh".replace("<", c.o), pid, one, 130, 80) + text)
    rows = c.image()
    assert c.errors() == []
    assert rows[40] == rows[10] and any(rows[40])
    drawn = [row[0:120] for row in rows[60:100]]
    assert drawn == [row[120:240] for row in rows[60:100]]
    assert any(any(r) for r in drawn)
    c.p.close()


def fax_code(bits):
    bits += "000000000001" * 2
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


# 32 x 2: a black line, then a white one (a 1 bit is white).
TWO_LINES = fax_code("001" "00110101" "000001101010" "001" "00011011" "0000110111")


@ORDERS
def test_put_image_of_a_coded_bitmap_draws_the_core_image(xserver, order):
    c = Canvas(xserver, order, FAX)
    pid, one, _ = c.ids
    c.fill(one, 0, 0, W, H)
    header = bytes([0x80 | 2 << 5])       # ZPixmap, depth 1, no left pad
    c.lbx(PUT_IMAGE, bytes([2, 0xFF]) + header + small(32) + small(2) + small(50) + small(50) +
          c.both_ids() + TWO_LINES)
    # The same bitmap by the core request.
    data = b"\0" * 4 + b"\xff" * 4
    c.core(X_PUT_IMAGE, 2, struct.pack(order + "IIHHhhBBxx", pid, one, 32, 2, 50, 60, 0, 1) +
           data)
    rows = c.image()
    assert c.errors() == []
    assert [r[50:82] for r in rows[50:52]] == [[0] * 32, [1] * 32]
    assert [r[50:82] for r in rows[50:52]] == [r[50:82] for r in rows[60:62]]
    c.p.close()


@pytest.mark.parametrize("opts,method,code", [
    (PLAIN, 2, b""),                    # not negotiated
    (FAX, 2, b"\0\0\0\0"),              # no line decodes
], ids=["not-negotiated", "bad-code"])
def test_put_image_that_cannot_be_decoded(xserver, opts, method, code):
    c = Canvas(xserver, "<", opts)
    c.fill(c.ids[1], 0, 0, W, H)
    c.lbx(PUT_IMAGE, bytes([method, 0xFF, 0x80 | 2 << 5]) + small(32) + small(2) + small(0) +
          small(0) + c.both_ids() + code)
    assert c.errors() == [BAD_VALUE]
    rows = c.image()
    assert all(all(r) for r in rows)
    c.p.close()


@pytest.mark.parametrize("opts", [FAX, options(zlib_option(), *FAX_OPTIONS)],
                         ids=["plain", "zlib"])
def test_get_image_of_a_bitmap_comes_coded(xserver, opts):
    c = Canvas(xserver, "<", opts)
    c.poly(POLY_LINE, 0xFF, c.both_ids(), delta(10) + delta(10) + delta(190) + delta(0))
    c.lbx(GET_IMAGE, struct.pack("<IhhHHIB3x", c.ids[0], 0, 0, W, H, 0xFFFFFFFF, 2))
    m = c.p.next_for(1, ("reply", "error"))
    assert m.kind == "reply", m
    data_units, image_units = struct.unpack_from("<II", m.data, 4)
    assert m.data[16] == 2 and m.data[1] == 1
    assert image_units == (W + 31) // 32 * H and data_units <= image_units // 4
    assert c.p.compressed == (opts is not FAX)
    if c.p.compressed:
        # Shrunk below a quarter: past the stream's compression.
        assert any(not deflated and m.data in payload for deflated, payload in c.p.packets)
    c.p.close()


def test_put_image_past_the_core_length_field(xserver):
    # 4335 x 4335 white bitmap: the core request it becomes takes the
    # 32-bit length.
    c = Canvas(xserver, "<", FAX)
    c.lbx(PUT_IMAGE, bytes([2, 0xFF, 0x80 | 2 << 5]) + small(4335) + small(4335) + small(0) +
          small(0) + c.both_ids() + fax_code("1" * 4335))
    assert c.errors() == []
    rows = c.image()
    assert all(all(r) for r in rows)
    c.p.close()


@pytest.mark.skipif("LBXFAXCODE" not in os.environ, reason="no coder helper")
def test_put_image_of_a_bitmap_coded_by_the_server_coder(xserver):
    c = Canvas(xserver, "<", FAX)
    w, h, bpl = 200, 60, 28
    rng = random.Random(5)
    rows = [[0] * w for _ in range(h)]
    for y in range(5, 55):
        if y % 12 < 8:
            for x in range(10, 190, 7):
                for dx in range(rng.randrange(1, 5)):
                    rows[y][x + dx] = 1
    image = bytearray(bpl * h)
    for y in range(h):
        for x in range(w):
            if rows[y][x]:
                image[y * bpl + x // 8] |= 1 << (x % 8 if c.lsb else 7 - x % 8)
    code = lbxproxy.fax_code(bytes(image), w, bpl, reverse=c.lsb)
    assert code and len(code) < len(image)
    c.lbx(PUT_IMAGE, bytes([2, 0xFF, 0x80 | 2 << 5]) + small(w) + small(h) + small(20) +
          small(30) + c.both_ids() + code)
    got = c.image()
    assert c.errors() == []
    assert [r[20:20 + w] for r in got[30:30 + h]] == rows
    c.p.close()
