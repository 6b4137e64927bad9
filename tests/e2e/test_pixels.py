"""Every drawing request's pixels at each screen size (-bpp 8, 16, 24, 32)
and on depth-1 pixmaps, read back with GetImage and compared with pixels
computed here: points, thin lines, rectangles, polygons under both fill
rules, arcs, text in the "fixed" font, tiles and stipples, area and plane
copies with their exposure events, window painting and the 8-bit screen's
colormaps."""

from fractions import Fraction

import pytest
from Xlib import X

from conftest import roundtrip, start_server, stop_server
from test_drawing import FIXED_BDF, read_bdf_glyphs
from test_snapshot import snapshot

W, H = 20, 14
# Thin lines break exact ties towards the axial step in octants 3, 4, 6, 7.
LINE_BIAS = 0xD8


@pytest.fixture(scope="module", params=[8, 16, 24, 32], ids=lambda b: f"bpp{b}")
def server(request, tmp_path_factory):
    tmp = tmp_path_factory.mktemp(f"bpp{request.param}")
    png = tmp / "screen.png"
    srv = start_server(tmp, ["-bpp", str(request.param), "-snapshot", str(png)])
    srv.bpp, srv.png = request.param, png
    yield srv
    err = srv.stderr()
    status = stop_server(srv)
    assert status == 0, err
    assert "Sanitizer" not in err and "runtime error" not in err, err


@pytest.fixture(scope="module")
def display(server):
    import Xlib.display
    d = Xlib.display.Display(server.DISPLAY)
    yield d
    d.close()


# --- images in the server's formats ----------------------------------------


def image_format(d, depth):
    """(bits per pixel, scanline pad) of ZPixmap images of the depth."""
    for f in d.display.info.pixmap_formats:
        if f.depth == depth:
            return f.bits_per_pixel, f.scanline_pad
    raise AssertionError(f"no pixmap format of depth {depth}")


def decode(d, depth, data, w, h):
    info = d.display.info
    bpp, pad = image_format(d, depth)
    stride = (w * bpp + pad - 1) // pad * pad // 8
    assert len(data) == stride * h
    rows = []
    for y in range(h):
        line = data[y * stride:(y + 1) * stride]
        if bpp == 1:
            lsb = info.bitmap_format_bit_order == X.LSBFirst
            rows.append([line[x // 8] >> (x % 8 if lsb else 7 - x % 8) & 1 for x in range(w)])
        else:
            n = bpp // 8
            order = "little" if info.image_byte_order == X.LSBFirst else "big"
            rows.append([int.from_bytes(line[x * n:x * n + n], order) for x in range(w)])
    return rows


def encode(d, depth, rows):
    info = d.display.info
    bpp, pad = image_format(d, depth)
    w = len(rows[0])
    stride = (w * bpp + pad - 1) // pad * pad // 8
    out = bytearray()
    for row in rows:
        line = bytearray(stride)
        for x, v in enumerate(row):
            if bpp == 1:
                lsb = info.bitmap_format_bit_order == X.LSBFirst
                line[x // 8] |= (v & 1) << (x % 8 if lsb else 7 - x % 8)
            else:
                n = bpp // 8
                order = "little" if info.image_byte_order == X.LSBFirst else "big"
                line[x * n:x * n + n] = v.to_bytes(n, order)
        out += line
    return bytes(out)


def read(d, drawable, depth, w=W, h=H, x=0, y=0):
    image = drawable.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
    return decode(d, depth, image.data, w, h)


class Canvas:
    """A cleared drawable of one depth, its GC and the expected pixels."""

    def __init__(self, d, depth):
        self.d, self.depth = d, depth
        self.mask = (1 << depth) - 1
        self.fg = 0xA5C3E1 & self.mask if depth > 1 else 1
        self.bg = 0x3C5A78 & self.mask if depth > 1 else 0
        self.base = 0x0F1E2D & self.mask if depth > 1 else 0
        root = d.screen().root
        self.pixmap = root.create_pixmap(W, H, depth)
        self.gc = self.pixmap.create_gc(foreground=self.base, background=self.bg)
        self.pixmap.fill_rectangle(self.gc, 0, 0, W, H)
        self.gc.change(foreground=self.fg)
        self.want = [[self.base] * W for _ in range(H)]

    def set(self, pixels, value=None):
        for x, y in pixels:
            if 0 <= x < W and 0 <= y < H:
                self.want[y][x] = self.fg if value is None else value

    def check(self):
        got = read(self.d, self.pixmap, self.depth)
        bad = [(x, y, got[y][x], self.want[y][x]) for y in range(H) for x in range(W)
               if got[y][x] != self.want[y][x]]
        assert not bad, f"{len(bad)} pixels differ (x, y, got, want): {bad[:12]}"

    def free(self):
        self.gc.free()
        self.pixmap.free()


@pytest.fixture(params=["screen", "bitmap"])
def canvas(request, display):
    depth = display.screen().root_depth if request.param == "screen" else 1
    c = Canvas(display, depth)
    yield c
    c.free()


# --- reference rasterisers --------------------------------------------------


def thin_segment(x1, y1, x2, y2):
    """The pixels of a zero-width line without its last point, Bresenham
    stepped with the screen's tie-breaking; also the point reached."""
    adx, ady = abs(x2 - x1), abs(y2 - y1)
    sx, sy = (1 if x2 >= x1 else -1), (1 if y2 >= y1 else -1)
    octant = (4 if x2 < x1 else 0) | (2 if y2 < y1 else 0) | (1 if adx <= ady else 0)
    b = LINE_BIAS >> octant & 1
    major, minor = (adx, ady) if adx > ady else (ady, adx)
    e1, e2, e = 2 * minor, 2 * minor - 2 * major, 2 * minor - major - b
    x, y, out = x1, y1, []
    for _ in range(major):
        out.append((x, y))
        step_minor = e >= 0
        e += e2 if step_minor else e1
        if adx > ady:
            x += sx
            y += sy if step_minor else 0
        else:
            y += sy
            x += sx if step_minor else 0
    return out, (x, y)


def thin_polyline(points, cap=X.CapButt):
    pixels = []
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        run, end = thin_segment(x1, y1, x2, y2)
        pixels += run
    if cap != X.CapNotLast and (points[-1] != points[0] or len(points) == 2):
        pixels.append(end)
    return pixels


def inside_polygon(points, px, py, rule):
    """Whether the pixel centred on the point lies inside under the fill
    rule; a point on an edge counts when the inside lies just to its right
    (or, on a horizontal edge, just below it)."""
    crossings = 0
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if y1 == y2 or not min(y1, y2) <= py < max(y1, y2):
            continue
        cx = x1 + (py - y1) * Fraction(x2 - x1, y2 - y1)
        if cx > px:
            crossings += 1 if y2 > y1 else -1
    return crossings % 2 == 1 if rule == X.EvenOddRule else crossings != 0


def filled_polygon(points, rule):
    return [(x, y) for y in range(H) for x in range(W)
            if inside_polygon(points, x, y, rule)]


# --- the cases --------------------------------------------------------------


def test_points(canvas):
    points = [(0, 0), (5, 3), (19, 13), (7, 7), (30, 2), (-1, 4)]
    canvas.pixmap.poly_point(canvas.gc, X.CoordModeOrigin, points)
    canvas.set(points)
    canvas.pixmap.poly_point(canvas.gc, X.CoordModePrevious, [(2, 10), (3, 1), (-1, 1)])
    canvas.set([(2, 10), (5, 11), (4, 12)])
    canvas.check()


LINES = [
    ([(1, 1), (18, 1)], X.CapButt),
    ([(2, 12), (2, 3)], X.CapButt),
    ([(0, 0), (13, 13)], X.CapNotLast),
    ([(1, 2), (17, 9)], X.CapButt),        # x major, exact ties
    ([(17, 11), (3, 4)], X.CapButt),       # the same, drawn backwards
    ([(4, 1), (7, 13)], X.CapButt),        # y major
    ([(15, 12), (11, 0)], X.CapButt),
    ([(3, 3), (12, 5), (6, 11), (3, 3)], X.CapButt),   # closed: first pixel once
    ([(-10, -3), (30, 15)], X.CapButt),    # clipped at both ends
    ([(5, 5), (5, 5)], X.CapButt),
]


@pytest.mark.parametrize("points,cap", LINES)
def test_thin_lines(canvas, points, cap):
    canvas.gc.change(cap_style=cap)
    canvas.pixmap.poly_line(canvas.gc, X.CoordModeOrigin, points)
    canvas.set(thin_polyline(points, cap))
    canvas.check()


def test_thin_lines_xor_touch_each_pixel_once(canvas):
    points = [(1, 1), (18, 6), (2, 12), (15, 2)]
    canvas.gc.change(function=X.GXxor)
    canvas.pixmap.poly_line(canvas.gc, X.CoordModeOrigin, points)
    for x, y in thin_polyline(points):
        canvas.want[y][x] ^= canvas.fg
    canvas.check()


def test_segments(canvas):
    segments = [(1, 1, 9, 4), (18, 12, 10, 2), (0, 13, 19, 13), (6, 0, 6, 8)]
    canvas.pixmap.poly_segment(canvas.gc, segments)
    for x1, y1, x2, y2 in segments:
        canvas.set(thin_polyline([(x1, y1), (x2, y2)]))
    canvas.check()


def test_rectangles(canvas):
    outlined = [(1, 1, 6, 4), (10, 3, 0, 5), (12, 2, 9, 20)]
    filled = [(2, 8, 5, 3), (9, 9, 30, 2), (-2, -2, 3, 3)]
    canvas.pixmap.poly_rectangle(canvas.gc, outlined)
    canvas.pixmap.poly_fill_rectangle(canvas.gc, filled)
    for x, y, w, h in outlined:
        canvas.set([(c, r) for r in range(y, y + h + 1) for c in range(x, x + w + 1)
                    if r in (y, y + h) or c in (x, x + w)])
    for x, y, w, h in filled:
        canvas.set([(c, r) for r in range(y, y + h) for c in range(x, x + w)])
    canvas.check()


POLYGONS = [
    [(1, 1), (18, 3), (9, 13)],
    [(2, 2), (17, 2), (17, 11), (2, 11)],
    # A star crossing itself: its centre is inside only by winding.
    [(10, 0), (15, 13), (1, 5), (19, 5), (4, 13)],
    # Two overlapping loops of the same direction, then opposite ones.
    [(1, 1), (12, 1), (12, 9), (1, 9), (1, 1), (6, 4), (18, 4), (18, 13), (6, 13), (6, 4)],
    [(1, 1), (12, 1), (12, 9), (1, 9), (1, 1), (6, 4), (6, 13), (18, 13), (18, 4), (6, 4)],
    [(0, 0), (25, 6), (-5, 20)],
]


@pytest.mark.parametrize("rule", [X.EvenOddRule, X.WindingRule], ids=["evenodd", "winding"])
@pytest.mark.parametrize("points", POLYGONS, ids=range(len(POLYGONS)))
def test_filled_polygons(canvas, points, rule):
    canvas.gc.change(fill_rule=rule)
    canvas.pixmap.fill_poly(canvas.gc, X.Complex, X.CoordModeOrigin, points)
    canvas.set(filled_polygon(points, rule))
    canvas.check()


def test_convex_polygon_by_relative_points(canvas):
    points = [(2, 1), (15, 2), (18, 10), (4, 12)]
    relative = [points[0]] + [(b[0] - a[0], b[1] - a[1]) for a, b in zip(points, points[1:])]
    canvas.pixmap.fill_poly(canvas.gc, X.Convex, X.CoordModePrevious, relative)
    canvas.set(filled_polygon(points, X.EvenOddRule))
    canvas.check()


FULL = 360 * 64
# Odd sizes put the centre between pixel centres, so that no pixel centre
# lies on the outline or on a slice's edge through the centre.
FILLED_ARCS = [
    ((2, 1, 11, 11, 0, FULL), X.ArcPieSlice, lambda dx, dy: True),
    ((1, 3, 17, 9, 0, FULL), X.ArcPieSlice, lambda dx, dy: True),
    ((0, 0, 15, 13, 0, 90 * 64), X.ArcPieSlice, lambda dx, dy: dx > 0 and dy < 0),
    ((0, 0, 15, 13, 90 * 64, 180 * 64), X.ArcPieSlice, lambda dx, dy: dx < 0),
    ((0, 0, 15, 13, 180 * 64, 180 * 64), X.ArcChord, lambda dx, dy: dy > 0),
    ((2, 0, 13, 13, 0, -270 * 64), X.ArcPieSlice, lambda dx, dy: not (dx > 0 and dy < 0)),
]


@pytest.mark.parametrize("arc,mode,part", FILLED_ARCS, ids=range(len(FILLED_ARCS)))
def test_filled_arcs(canvas, arc, mode, part):
    x, y, w, h = arc[:4]
    canvas.gc.change(arc_mode=mode)
    canvas.pixmap.poly_fill_arc(canvas.gc, [arc])
    cx, cy = Fraction(2 * x + w, 2), Fraction(2 * y + h, 2)
    pixels = []
    for r in range(H):
        for c in range(W):
            dx, dy = c - cx, r - cy
            if (dx / Fraction(w, 2))**2 + (dy / Fraction(h, 2))**2 < 1 and part(dx, dy):
                pixels.append((c, r))
    canvas.set(pixels)
    canvas.check()


@pytest.mark.parametrize("arc", [(2, 1, 12, 12), (1, 2, 17, 9), (4, 0, 6, 13), (9, 5, 2, 2)])
def test_thin_full_arcs(canvas, arc):
    """A thin ellipse: a closed curve of pixels symmetric about its centre,
    each next to the ideal outline, through its four extreme points."""
    x, y, w, h = arc
    canvas.pixmap.poly_arc(canvas.gc, [(x, y, w, h, 0, FULL)])
    got = read(canvas.d, canvas.pixmap, canvas.depth)
    pixels = {(c, r) for r in range(H) for c in range(W) if got[r][c] == canvas.fg}
    assert {(c, r) for r in range(H) for c in range(W) if got[r][c] != canvas.base} == pixels
    assert pixels == {(2 * x + w - c, r) for c, r in pixels}
    assert pixels == {(c, 2 * y + h - r) for c, r in pixels}
    for c in (x, x + w):
        assert (c, y + h // 2) in pixels or (c, y + (h + 1) // 2) in pixels
    for r in (y, y + h):
        assert (x + w // 2, r) in pixels or (x + (w + 1) // 2, r) in pixels
    cx, cy, a, b = Fraction(2 * x + w, 2), Fraction(2 * y + h, 2), Fraction(w, 2), Fraction(h, 2)
    for c, r in pixels:
        near = any(((c + dc - cx) / a)**2 + ((r + dr - cy) / b)**2 <= 1 for dc in (-1, 0, 1)
                   for dr in (-1, 0, 1))
        far = any(((c + dc - cx) / a)**2 + ((r + dr - cy) / b)**2 >= 1 for dc in (-1, 0, 1)
                  for dr in (-1, 0, 1))
        assert near and far, (c, r)
    # Eight-connected: every pixel has a neighbour on each side of the curve.
    for c, r in pixels:
        assert sum((c + dc, r + dr) in pixels for dc in (-1, 0, 1) for dr in (-1, 0, 1)
                   if dc or dr) >= 2, (c, r)
    assert all(any((c, r) in pixels for r in range(H)) for c in range(x, x + w + 1))


def test_thin_arc_parts_stay_inside_the_full_arc(canvas):
    arc = (2, 1, 16, 12)
    canvas.pixmap.poly_arc(canvas.gc, [(*arc, 0, FULL)])
    full = read(canvas.d, canvas.pixmap, canvas.depth)
    canvas.gc.change(foreground=canvas.base)
    canvas.pixmap.fill_rectangle(canvas.gc, 0, 0, W, H)
    canvas.gc.change(foreground=canvas.fg)
    canvas.pixmap.poly_arc(canvas.gc, [(*arc, 0, 90 * 64), (*arc, 180 * 64, 90 * 64)])
    part = read(canvas.d, canvas.pixmap, canvas.depth)
    x, y, w, h = arc
    cx, cy = x + w / 2, y + h / 2
    drawn = {(c, r) for r in range(H) for c in range(W) if part[r][c] == canvas.fg}
    assert drawn <= {(c, r) for r in range(H) for c in range(W) if full[r][c] == canvas.fg}
    for c, r in drawn:
        assert (c - cx) * (r - cy) <= 0, (c, r)      # upper right and lower left only
    for c, r in [(x + w, y + h // 2), (x + w // 2, y), (x, y + h // 2), (x + w // 2, y + h)]:
        assert (c, r) in drawn


@pytest.mark.parametrize("kind", ["poly", "image", "poly16", "image16"])
def test_text_in_the_fixed_font(canvas, kind):
    font = canvas.d.open_font("fixed")
    canvas.gc.change(font=font)
    text, x0, y0 = "Ag$}", 1, 10
    if kind == "poly":
        canvas.pixmap.poly_text(canvas.gc, x0, y0, [text])
    elif kind == "image":
        canvas.pixmap.image_text(canvas.gc, x0, y0, text)
    elif kind == "poly16":
        canvas.pixmap.poly_text_16(canvas.gc, x0, y0, [text.encode()])
    else:
        canvas.pixmap.image_text_16(canvas.gc, x0, y0, text.encode())
    glyphs = read_bdf_glyphs(FIXED_BDF)
    info = font.query()
    if kind.startswith("image"):
        total = sum(glyphs[ord(ch)][4] for ch in text)
        canvas.set([(c, r) for r in range(y0 - info.font_ascent, y0 + info.font_descent)
                    for c in range(x0, x0 + total)], canvas.bg)
    x = x0
    for ch in text:
        w, h, xoff, yoff, advance, rows = glyphs[ord(ch)]
        top = y0 - (h + yoff)
        canvas.set([(x + xoff + c, top + r) for r, bits in enumerate(rows)
                    for c, bit in enumerate(bits) if bit])
        x += advance
    canvas.check()
    font.close()


def make_pattern(canvas, depth, w, h, value):
    """A w x h pixmap of the depth whose pixel (x, y) is value(x, y)."""
    pixmap = canvas.d.screen().root.create_pixmap(w, h, depth)
    gc = pixmap.create_gc()
    rows = [[value(x, y) for x in range(w)] for y in range(h)]
    pixmap.put_image(gc, 0, 0, w, h, X.ZPixmap, depth, 0,
                     encode(canvas.d, depth, rows))
    gc.free()
    return pixmap, rows


STIPPLE_BITS = lambda x, y: (x * 3 + y * 5) % 7 < 3  # noqa: E731


@pytest.mark.parametrize("style", [X.FillTiled, X.FillStippled, X.FillOpaqueStippled],
                         ids=["tiled", "stippled", "opaque"])
@pytest.mark.parametrize("size", [(3, 2), (8, 4), (5, 7)], ids=lambda s: f"{s[0]}x{s[1]}")
def test_tiles_and_stipples(canvas, style, size):
    tw, th = size
    origin = (2, -3)
    if style == X.FillTiled:
        pattern, rows = make_pattern(canvas, canvas.depth, tw, th,
                                     lambda x, y: (0x10305 * (x + 7 * y + 1)) & canvas.mask)
        canvas.gc.change(fill_style=style, tile=pattern)
    else:
        pattern, rows = make_pattern(canvas, 1, tw, th, lambda x, y: int(STIPPLE_BITS(x, y)))
        canvas.gc.change(fill_style=style, stipple=pattern)
    canvas.gc.change(tile_stipple_x_origin=origin[0], tile_stipple_y_origin=origin[1])
    if canvas.depth == 1 and style == X.FillOpaqueStippled:
        canvas.gc.change(foreground=0, background=1)
    boxes = [(1, 1, 11, 6), (6, 8, 13, 5)]
    canvas.pixmap.poly_fill_rectangle(canvas.gc, boxes)
    # A span-drawn shape takes the same pattern.
    triangle = [(13, 0), (19, 0), (19, 7)]
    canvas.pixmap.fill_poly(canvas.gc, X.Convex, X.CoordModeOrigin, triangle)
    covered = [(c, r) for x, y, w, h in boxes for r in range(y, y + h) for c in range(x, x + w)]
    covered += filled_polygon(triangle, X.EvenOddRule)
    fg, bg = (0, 1) if canvas.depth == 1 and style == X.FillOpaqueStippled else (canvas.fg, canvas.bg)
    for c, r in covered:
        v = rows[(r - origin[1]) % th][(c - origin[0]) % tw]
        if style == X.FillTiled:
            canvas.want[r][c] = v
        elif v:
            canvas.want[r][c] = fg
        elif style == X.FillOpaqueStippled:
            canvas.want[r][c] = bg
    canvas.check()
    pattern.free()


def test_copy_area_within_and_between_drawables(canvas):
    value = (lambda x, y: (0x20406 * (x + W * y) + 1) & canvas.mask) if canvas.depth > 1 else \
        (lambda x, y: int(STIPPLE_BITS(x, y)))
    source, rows = make_pattern(canvas, canvas.depth, W, H, value)
    canvas.pixmap.copy_area(canvas.gc, source, 0, 0, W, H, 0, 0)
    canvas.want = [row[:] for row in rows]
    # Overlapping copies, in both directions.
    for sx, sy, w, h, dx, dy in [(0, 0, 10, 8, 3, 2), (6, 5, 12, 9, 2, 1), (4, 0, 5, 14, 5, 0)]:
        canvas.pixmap.copy_area(canvas.gc, canvas.pixmap, sx, sy, w, h, dx, dy)
        block = [row[sx:sx + w] for row in canvas.want[sy:sy + h]]
        for r, line in enumerate(block):
            for c, v in enumerate(line):
                if dx + c < W and dy + r < H:
                    canvas.want[dy + r][dx + c] = v
    canvas.check()
    # A raster operation applies pixel by pixel.
    canvas.gc.change(function=X.GXxor)
    canvas.pixmap.copy_area(canvas.gc, source, 2, 3, 9, 5, 10, 8)
    for r in range(5):
        for c in range(9):
            if 10 + c < W and 8 + r < H:
                canvas.want[8 + r][10 + c] ^= rows[3 + r][2 + c]
    canvas.check()
    source.free()


def test_copy_plane(canvas):
    bitmap, bits = make_pattern(canvas, 1, 9, 7, lambda x, y: int(STIPPLE_BITS(x, y)))
    canvas.pixmap.copy_plane(canvas.gc, bitmap, 1, 1, 8, 6, 4, 3, 1)
    for r in range(6):
        for c in range(8):
            canvas.want[3 + r][4 + c] = canvas.fg if bits[1 + r][1 + c] else canvas.bg
    canvas.check()
    # One plane of a deeper drawable onto the canvas.
    depth = canvas.d.screen().root_depth
    deep, values = make_pattern(canvas, depth, 10, 6, lambda x, y: (0x1357 * (x + 3 * y)) & ((1 << depth) - 1))
    plane = 1 << (depth - 3)
    canvas.gc.change(function=X.GXcopy)
    canvas.pixmap.copy_plane(canvas.gc, deep, 0, 0, 10, 6, 9, 7, plane)
    for r in range(6):
        for c in range(10):
            if 9 + c < W and 7 + r < H:
                canvas.want[7 + r][9 + c] = canvas.fg if values[r][c] & plane else canvas.bg
    canvas.check()
    bitmap.free()
    deep.free()


def events_of(d):
    roundtrip(d)
    events = []
    while d.pending_events():
        events.append(d.next_event())
    return events


def covered_by(rects):
    return {(x + c, y + r) for x, y, w, h in rects for r in range(h) for c in range(w)}


@pytest.mark.parametrize("kind", ["pixmap", "window"])
def test_graphics_exposures_follow_copies(display, kind):
    events_of(display)
    screen = display.screen()
    depth = screen.root_depth
    dest = screen.root.create_pixmap(W, H, depth)
    if kind == "pixmap":
        source = screen.root.create_pixmap(8, 8, depth)
    else:
        source = screen.root.create_window(5, 5, 8, 8, 0, depth, background_pixel=1)
        source.map()
    gc = dest.create_gc(graphics_exposures=True)
    # Wholly inside: NoExpose.
    dest.copy_area(gc, source, 1, 1, 6, 6, 0, 0)
    events = events_of(display)
    assert [(e.type, e.window.id, e.major_event, e.minor_event) for e in events] == \
        [(X.NoExpose, dest.id, 62, 0)]
    # Partly outside: the destination of the missing part is exposed.
    dest.copy_area(gc, source, 4, -2, 8, 8, 3, 5)
    events = events_of(display)
    assert {e.type for e in events} == {X.GraphicsExpose}
    assert all((e.drawable.id, e.major_event, e.minor_event) == (dest.id, 62, 0) for e in events)
    assert [e.count for e in events] == list(range(len(events) - 1, -1, -1))
    rects = [(e.x, e.y, e.width, e.height) for e in events]
    assert sum(w * h for _, _, w, h in rects) == len(covered_by(rects))
    missing = {(3 + c, 5 + r) for r in range(8) for c in range(8)
               if not (0 <= 4 + c < 8 and 0 <= -2 + r < 8)}
    assert covered_by(rects) == missing
    # Without graphics exposures nothing is sent.
    gc.change(graphics_exposures=False)
    dest.copy_area(gc, source, 4, -2, 8, 8, 3, 5)
    assert events_of(display) == []
    source.destroy() if kind == "window" else source.free()
    dest.free()


def test_copy_from_an_obscured_window_exposes(display):
    events_of(display)
    screen = display.screen()
    depth = screen.root_depth
    mask = (1 << depth) - 1
    back, cover_pixel = 0x123456 & mask, 0x654321 & mask
    win = screen.root.create_window(30, 30, 12, 10, 0, depth, background_pixel=back)
    win.map()
    cover = screen.root.create_window(36, 30, 10, 4, 0, depth, background_pixel=cover_pixel)
    cover.map()
    gc = win.create_gc(graphics_exposures=True)
    # Copy the window onto itself, one row down: the obscured part of the
    # source gives an exposure for its destination.
    win.copy_area(gc, win, 0, 0, 12, 9, 0, 1)
    events = events_of(display)
    rects = [(e.x, e.y, e.width, e.height) for e in events if e.type == X.GraphicsExpose]
    assert covered_by(rects) == {(c, r + 1) for r in range(4) for c in range(6, 12)
                                 if r + 1 >= 4}
    cover.destroy()
    win.destroy()
    roundtrip(display)


def test_windows_paint_backgrounds_and_borders(display):
    screen = display.screen()
    depth = screen.root_depth
    mask = (1 << depth) - 1
    back, border, ink, other = (v & mask for v in (0x2468AC, 0x13579B, 0xF0E0D0, 0x0A0B0C))
    win = screen.root.create_window(60, 40, 12, 8, 2, depth, background_pixel=back,
                                    border_pixel=border)
    win.map()
    roundtrip(display)

    def expected(inner):
        rows = [[border] * 16 for _ in range(12)]
        for r in range(8):
            for c in range(12):
                rows[2 + r][2 + c] = inner(c, r)
        return rows

    assert read(display, screen.root, depth, 16, 12, 60, 40) == expected(lambda c, r: back)
    gc = win.create_gc(foreground=ink)
    win.fill_rectangle(gc, 0, 0, 12, 8)
    # A window over part of it, then gone: only the part it covered is
    # painted with the background again.
    top = screen.root.create_window(66, 44, 20, 20, 0, depth, background_pixel=other)
    top.map()
    roundtrip(display)
    got = read(display, screen.root, depth, 16, 12, 60, 40)
    assert got[4][5] == ink and got[6][8] == other
    top.destroy()
    roundtrip(display)
    assert read(display, screen.root, depth, 16, 12, 60, 40) == expected(
        lambda c, r: back if c >= 4 and r >= 2 else ink)
    # Changing the border repaints it.
    win.change_attributes(border_pixel=other)
    roundtrip(display)
    got = read(display, screen.root, depth, 16, 12, 60, 40)
    assert got[0][0] == other and got[11][15] == other and got[5][5] == ink
    win.destroy()
    roundtrip(display)


def test_eight_bit_colormaps_install(server, display):
    if server.bpp != 8:
        pytest.skip("PseudoColor only on the 8-bit screen")
    screen = display.screen()
    cmap = screen.default_colormap
    teal = cmap.alloc_color(0, 0x8000, 0x8000).pixel
    win = screen.root.create_window(100, 100, 6, 6, 0, 8, background_pixel=teal)
    win.map()
    roundtrip(display)
    assert read(display, win, 8, 6, 6) == [[teal] * 6 for _ in range(6)]
    _, _, rows = snapshot(server, server.png)
    assert rows[102][102] == (0, 0x80, 0x80)
    # A colormap of our own, installed: the same pixel shows another colour,
    # GetImage still returns the pixel.
    own = screen.root.create_colormap(screen.root_visual, X.AllocAll)
    own.store_colors([(teal, 0xFFFF, 0x4000, 0, X.DoRed | X.DoGreen | X.DoBlue)])
    win.change_attributes(colormap=own)
    own.install_colormap()
    roundtrip(display)
    assert [c.id for c in screen.root.list_installed_colormaps()] == [own.id]
    assert read(display, win, 8, 6, 6) == [[teal] * 6 for _ in range(6)]
    _, _, rows = snapshot(server, server.png)
    assert rows[102][102] == (0xFF, 0x40, 0)
    # StoreColors on the installed map shows at once.
    own.store_colors([(teal, 0, 0, 0xFFFF, X.DoRed | X.DoGreen | X.DoBlue)])
    roundtrip(display)
    _, _, rows = snapshot(server, server.png)
    assert rows[102][102] == (0, 0, 0xFF)
    cmap.install_colormap()
    roundtrip(display)
    _, _, rows = snapshot(server, server.png)
    assert rows[102][102] == (0, 0x80, 0x80)
    win.destroy()
    own.free()
    roundtrip(display)
