"""Drawing through python3-xlib on the memory screen (32 bits per pixel at
depth 24, one bit on depth-1 pixmaps): rectangle fills, cleared window
areas, images put and read back, and text in the shipped "fixed" font,
each compared with pixels computed here."""

import pathlib
import struct

import pytest
from Xlib import X

from conftest import ErrorCatcher, roundtrip

FONTS = pathlib.Path(__file__).resolve().parents[2] / "data" / "fonts"
FIXED_BDF = "6x13.bdf"


def pixels24(image, width, height):
    """The pixels of a depth-24 ZPixmap reply, rows of 32-bit words."""
    data = image.data
    assert len(data) == width * height * 4
    return [list(struct.unpack_from(f"<{width}I", data, row * width * 4)) for row in range(height)]


def bits1(data, width, height):
    """The bits of a depth-1 image, rows padded to 32 bits, least
    significant bit first."""
    stride = (width + 31) // 32 * 4
    return [[(data[row * stride + col // 8] >> (col % 8)) & 1 for col in range(width)]
            for row in range(height)]


@pytest.fixture
def canvas(display):
    screen = display.screen()
    pixmap = screen.root.create_pixmap(16, 12, screen.root_depth)
    gc = pixmap.create_gc(foreground=0, background=0)
    pixmap.fill_rectangle(gc, 0, 0, 16, 12)
    return display, pixmap, gc


def test_fill_rectangles_with_function_and_plane_mask(canvas):
    display, pixmap, gc = canvas
    gc.change(foreground=0x123456)
    pixmap.poly_fill_rectangle(gc, [(1, 2, 3, 4), (10, 0, 20, 2)])
    gc.change(function=X.GXxor, foreground=0xffffff, plane_mask=0x0000ff)
    pixmap.fill_rectangle(gc, 2, 3, 2, 2)
    got = pixels24(pixmap.get_image(0, 0, 16, 12, X.ZPixmap, 0xffffffff), 16, 12)
    want = [[0] * 16 for _ in range(12)]
    for x, y, w, h in [(1, 2, 3, 4), (10, 0, 20, 2)]:
        for row in range(y, min(y + h, 12)):
            for col in range(x, min(x + w, 16)):
                want[row][col] = 0x123456
    for row in range(3, 5):
        for col in range(2, 4):
            want[row][col] ^= 0xff
    assert got == want


def test_put_image_round_trip_and_plane_mask(canvas):
    display, pixmap, gc = canvas
    pixels = [[(row * 16 + col) * 0x010203 & 0xffffff for col in range(16)] for row in range(12)]
    data = b"".join(struct.pack("<16I", *row) for row in pixels)
    pixmap.put_image(gc, 0, 0, 16, 12, X.ZPixmap, 24, 0, data)
    assert pixels24(pixmap.get_image(0, 0, 16, 12, X.ZPixmap, 0xffffffff), 16, 12) == pixels
    part = pixmap.get_image(3, 4, 5, 6, X.ZPixmap, 0x00ff00)
    assert pixels24(part, 5, 6) == [[v & 0x00ff00 for v in row[3:8]] for row in pixels[4:10]]
    # XYPixmap: the planes from the top, one bit each.
    planes = pixmap.get_image(0, 0, 16, 12, X.XYPixmap, 0x800001)
    assert planes.depth == 24
    stride = 4 * 12
    assert len(planes.data) == 2 * stride
    assert bits1(planes.data[:stride], 16, 12) == [[v >> 23 & 1 for v in row] for row in pixels]
    assert bits1(planes.data[stride:], 16, 12) == [[v & 1 for v in row] for row in pixels]


def test_bitmap_put_image_and_depth1_pixmap(display):
    root = display.screen().root
    bitmap = root.create_pixmap(20, 5, 1)
    gc = bitmap.create_gc(foreground=1, background=0)
    rows = [[(col * row + col) % 3 == 0 for col in range(20)] for row in range(5)]
    data = b""
    for row in rows:
        word = sum(1 << col for col, bit in enumerate(row) if bit)
        data += struct.pack("<I", word)
    bitmap.put_image(gc, 0, 0, 20, 5, X.XYBitmap, 1, 0, data)
    image = bitmap.get_image(0, 0, 20, 5, X.ZPixmap, 1)
    assert image.depth == 1
    assert bits1(image.data, 20, 5) == [[int(b) for b in row] for row in rows]


def test_clear_area_paints_the_window_background(display):
    screen = display.screen()
    win = screen.root.create_window(10, 10, 30, 20, 0, screen.root_depth,
                                    background_pixel=0x00aa00)
    win.map()
    win.change_attributes(background_pixel=0x0000bb)
    win.clear_area(5, 5, 4, 3)
    got = pixels24(win.get_image(0, 0, 30, 20, X.ZPixmap, 0xffffffff), 30, 20)
    for row in range(20):
        for col in range(30):
            inside = 5 <= col < 9 and 5 <= row < 8
            assert got[row][col] == (0x0000bb if inside else 0x00aa00), (col, row)


def read_bdf_glyphs(name):
    """Bitmaps and metrics of each glyph by encoding: (width, height, x
    offset, y offset, advance, rows of bits)."""
    glyphs, lines = {}, (FONTS / name).read_text().splitlines()
    i = 0
    while i < len(lines):
        words = lines[i].split()
        if words and words[0] == "STARTCHAR":
            enc = bbx = dwidth = None
            rows = []
            i += 1
            while lines[i].split()[0] != "ENDCHAR":
                w = lines[i].split()
                if w[0] == "ENCODING":
                    enc = int(w[1])
                elif w[0] == "DWIDTH":
                    dwidth = int(w[1])
                elif w[0] == "BBX":
                    bbx = tuple(map(int, w[1:5]))
                elif w[0] == "BITMAP":
                    i += 1
                    while lines[i].split()[0] != "ENDCHAR":
                        value = int(lines[i], 16)
                        nbits = len(lines[i].strip()) * 4
                        rows.append([(value >> (nbits - 1 - c)) & 1 for c in range(bbx[0])])
                        i += 1
                    continue
                i += 1
            glyphs[enc] = (*bbx, dwidth, rows)
        i += 1
    return glyphs


@pytest.mark.parametrize("image", [False, True])
def test_text_in_the_fixed_font(display, image):
    screen = display.screen()
    width, height = 40, 20
    pixmap = screen.root.create_pixmap(width, height, screen.root_depth)
    gc = pixmap.create_gc(foreground=0x777777)
    pixmap.fill_rectangle(gc, 0, 0, width, height)
    font = display.open_font("fixed")
    gc.change(font=font, foreground=0xff0000, background=0x0000ff)
    text, x0, y0 = "Hi!", 3, 14
    if image:
        pixmap.image_text(gc, x0, y0, text)
    else:
        pixmap.poly_text(gc, x0, y0, [text])
    got = pixels24(pixmap.get_image(0, 0, width, height, X.ZPixmap, 0xffffffff), width, height)
    glyphs = read_bdf_glyphs(FIXED_BDF)
    info = font.query()
    want = [[0x777777] * width for _ in range(height)]
    x = x0
    if image:
        total = sum(glyphs[ord(ch)][4] for ch in text)
        for row in range(y0 - info.font_ascent, y0 + info.font_descent):
            for col in range(x0, x0 + total):
                want[row][col] = 0x0000ff
    for ch in text:
        w, h, xoff, yoff, advance, rows = glyphs[ord(ch)]
        top = y0 - (h + yoff)
        for r, bits in enumerate(rows):
            for c, bit in enumerate(bits):
                if bit:
                    want[top + r][x + xoff + c] = 0xff0000
        x += advance
    assert got == want


def test_copy_area_reports_no_expose_when_asked(display):
    screen = display.screen()
    pixmap = screen.root.create_pixmap(8, 8, screen.root_depth)
    gc = pixmap.create_gc(graphics_exposures=True)
    pixmap.copy_area(gc, pixmap, 0, 0, 4, 4, 2, 2)
    quiet = pixmap.create_gc(graphics_exposures=False)
    pixmap.copy_area(quiet, pixmap, 0, 0, 4, 4, 2, 2)
    roundtrip(display)
    events = []
    while display.pending_events():
        events.append(display.next_event())
    assert [(e.type, e.window.id, e.major_event) for e in events] == [
        (X.NoExpose, pixmap.id, 62)]


def test_drawing_errors_leave_the_connection_usable(display):
    screen = display.screen()
    bitmap = screen.root.create_pixmap(4, 4, 1)
    gc = screen.root.create_gc()
    catcher = ErrorCatcher()
    bitmap.fill_rectangle(gc, 0, 0, 2, 2, onerror=catcher)
    bitmap.line(gc, 0, 0, 3, 3, onerror=catcher)
    roundtrip(display)
    assert [type(e).__name__ for e in catcher.errors] == ["BadMatch", "BadMatch"]
