#!/usr/bin/env python3
"""Writes the BDF sources of the server's own fonts into data/fonts/.

    python3 tools/fontgen/fontgen.py

The text font comes from glyphs6x13.txt (drawn by hand, accented letters
composed here); the cursor font's shapes are drawn here from simple figures.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "data", "fonts")

# ---------------------------------------------------------------- text font
W, H, ASCENT = 6, 13, 11
CAP_TOP = 4     # cell row of an art's first row
XH_TOP = 6      # cell row of the lower-case x-height line


def read_art():
    art, code = {}, None
    with open(os.path.join(HERE, "glyphs6x13.txt")) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or (code is None and line.startswith("#")):
                continue
            if line.startswith("= "):
                code = int(line[2:], 16)
                art[code] = []
            else:
                art[code].append(line)
    return art


ACCENTS = {
    "grave": [".#...", "..#.."],
    "acute": ["...#.", "..#.."],
    "circ": ["..#..", ".#.#."],
    "tilde": [".##.#", "#.##."],
    "diaer": [".#.#.", "....."],
    "ring": ["..#..", ".#.#.", "..#.."],
}


def cell_from_art(rows):
    cell = [[0] * W for _ in range(H)]
    for r, row in enumerate(rows):
        for c, ch in enumerate(row):
            if ch == "#":
                cell[CAP_TOP + r][c] = 1
    return cell


def put(cell, rows, top):
    for r, row in enumerate(rows):
        for c, ch in enumerate(row):
            if ch == "#":
                cell[top + r][c] = 1


def compose(art, base, accent, capital):
    cell = cell_from_art(art[base])
    a = ACCENTS[accent]
    if capital:
        top = 0 if accent == "ring" else 1
    else:
        top = XH_TOP - 1 - len(a)
        if accent == "diaer":
            top = XH_TOP - 2
    if accent == "cedilla":
        pass
    put(cell, a, top)
    return cell


def cedilla(cell):
    put(cell, ["..#..", ".##.."], CAP_TOP + 7)
    return cell


DOTLESS_I = [".....", ".....", ".##..", "..#..", "..#..", "..#..", ".###."]


def text_font():
    art = read_art()
    art[0x69 + 0x1000] = DOTLESS_I
    glyphs = {0x20: [[0] * W for _ in range(H)], 0xA0: [[0] * W for _ in range(H)]}
    for code, rows in art.items():
        if code < 0x1000:
            glyphs[code] = cell_from_art(rows)
    plan = [
        (0xC0, ord("A"), ["grave", "acute", "circ", "tilde", "diaer", "ring"]),
        (0xC8, ord("E"), ["grave", "acute", "circ", "diaer"]),
        (0xCC, ord("I"), ["grave", "acute", "circ", "diaer"]),
        (0xD2, ord("O"), ["grave", "acute", "circ", "tilde", "diaer"]),
        (0xD9, ord("U"), ["grave", "acute", "circ", "diaer"]),
        (0xE0, ord("a"), ["grave", "acute", "circ", "tilde", "diaer", "ring"]),
        (0xE8, ord("e"), ["grave", "acute", "circ", "diaer"]),
        (0xEC, 0x69 + 0x1000, ["grave", "acute", "circ", "diaer"]),
        (0xF2, ord("o"), ["grave", "acute", "circ", "tilde", "diaer"]),
        (0xF9, ord("u"), ["grave", "acute", "circ", "diaer"]),
    ]
    for first, base, accents in plan:
        capital = base < 0x60
        for i, accent in enumerate(accents):
            glyphs[first + i] = compose(art, base, accent, capital)
    glyphs[0xD1] = compose(art, ord("N"), "tilde", True)
    glyphs[0xF1] = compose(art, ord("n"), "tilde", False)
    glyphs[0xDD] = compose(art, ord("Y"), "acute", True)
    glyphs[0xFD] = compose(art, ord("y"), "acute", False)
    glyphs[0xFF] = compose(art, ord("y"), "diaer", False)
    glyphs[0xC7] = cedilla(cell_from_art(art[ord("C")]))
    glyphs[0xE7] = cedilla(cell_from_art(art[ord("c")]))
    codes = list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))
    missing = [hex(c) for c in codes if c not in glyphs]
    assert not missing, missing

    name = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"
    props = [
        ("FOUNDRY", '"Misc"'), ("FAMILY_NAME", '"Fixed"'), ("WEIGHT_NAME", '"Medium"'),
        ("SLANT", '"R"'), ("SETWIDTH_NAME", '"SemiCondensed"'), ("ADD_STYLE_NAME", '""'),
        ("PIXEL_SIZE", "13"), ("POINT_SIZE", "120"), ("RESOLUTION_X", "75"),
        ("RESOLUTION_Y", "75"), ("SPACING", '"C"'), ("AVERAGE_WIDTH", "60"),
        ("CHARSET_REGISTRY", '"ISO8859"'), ("CHARSET_ENCODING", '"1"'),
        ("CAP_HEIGHT", "7"), ("X_HEIGHT", "5"), ("QUAD_WIDTH", "6"),
        ("COPYRIGHT", '"Drawn for this server; free to use"'),
        ("FONT_ASCENT", str(ASCENT)), ("FONT_DESCENT", str(H - ASCENT)), ("DEFAULT_CHAR", "32"),
    ]
    out = ["STARTFONT 2.1", "FONT " + name, "SIZE 13 75 75",
           "FONTBOUNDINGBOX %d %d 0 %d" % (W, H, ASCENT - H),
           "STARTPROPERTIES %d" % len(props)]
    out += ["%s %s" % p for p in props]
    out += ["ENDPROPERTIES", "CHARS %d" % len(codes)]
    for c in codes:
        out += ["STARTCHAR U+%04X" % c, "ENCODING %d" % c, "SWIDTH 553 0", "DWIDTH %d 0" % W,
                "BBX %d %d 0 %d" % (W, H, ASCENT - H), "BITMAP"]
        for row in glyphs[c]:
            v = 0
            for x, bit in enumerate(row):
                if bit:
                    v |= 0x80 >> x
            out.append("%02X" % v)
        out.append("ENDCHAR")
    out.append("ENDFONT")
    return "\n".join(out) + "\n"


# -------------------------------------------------------------- cursor font
N = 16


class Canvas:
    def __init__(self):
        self.p = [[0] * N for _ in range(N)]

    def set(self, x, y):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < N and 0 <= y < N:
            self.p[y][x] = 1

    def line(self, x0, y0, x1, y1, w=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for i in range(steps + 1):
            t = i / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dx in range(w):
                for dy in range(w):
                    self.set(x + dx, y + dy)

    def rect(self, x0, y0, x1, y1, fill=False):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if fill or y in (y0, y1) or x in (x0, x1):
                    self.set(x, y)

    def circle(self, cx, cy, r, fill=False, start=0, end=360):
        for y in range(N):
            for x in range(N):
                d = math.hypot(x - cx, y - cy)
                a = math.degrees(math.atan2(cy - y, x - cx)) % 360
                inside = start <= a <= end if start <= end else (a >= start or a <= end)
                if inside and (d <= r + 0.5 if fill else abs(d - r) < 0.6):
                    self.set(x, y)

    def poly(self, pts):
        for y in range(N):
            for x in range(N):
                if inside(pts, x + 0.0, y + 0.0):
                    self.set(x, y)
        for i in range(len(pts)):
            self.line(*pts[i], *pts[(i + 1) % len(pts)])

    def art(self, rows, x0=0, y0=0):
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch == "#":
                    self.set(x0 + x, y0 + y)

    def arrow(self, x0, y0, x1, y1, head=4, w=1):
        """Shaft from (x0, y0) to the tip (x1, y1), with a filled head."""
        self.line(x0, y0, x1, y1, w)
        a = math.atan2(y1 - y0, x1 - x0)
        left = (x1 - head * math.cos(a - 0.5), y1 - head * math.sin(a - 0.5))
        right = (x1 - head * math.cos(a + 0.5), y1 - head * math.sin(a + 0.5))
        self.poly([(x1, y1), left, right])


def inside(pts, x, y):
    c = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            c = not c
        j = i
    return c


POINTER = [
    "#.........",
    "##........",
    "#.#.......",
    "#..#......",
    "#...#.....",
    "#....#....",
    "#.....#...",
    "#......#..",
    "#.......#.",
    "#....#####",
    "#..#..#...",
    "#.#...#...",
    "##.....#..",
    "#......#..",
    ".......##.",
]
HAND = [
    "....##..........",
    "...#..#.........",
    "...#..#.........",
    "...#..#.........",
    "...#..####......",
    "...#..#..####...",
    ".###..#..#..##..",
    "#..#..#..#..#.#.",
    "#..#........#..#",
    "#..............#",
    ".#.............#",
    "..#............#",
    "...#..........#.",
    "....#........#..",
    ".....########...",
]


def cursors():
    shapes = []

    def add(name, hot, draw):
        c = Canvas()
        draw(c)
        shapes.append((name, hot, c.p))

    def mirror(rows):
        return [r[::-1].rjust(N, ".")[-N:] for r in rows]

    def corner(c, x, y, dx, dy):
        c.line(x, y, x + 12 * dx, y, 2 if dy > 0 else 1)
        c.line(x, y, x, y + 12 * dy)
        c.line(x + dx, y, x + 12 * dx, y)
        c.line(x, y + dy, x, y + 12 * dy)
        c.arrow(x + 9 * dx, y + 9 * dy, x + 3 * dx, y + 3 * dy)

    def mouse(c, button):
        c.rect(3, 2, 12, 14)
        c.line(3, 6, 12, 6)
        c.line(6, 2, 6, 6)
        c.line(9, 2, 9, 6)
        if button is not None:
            x0 = [3, 6, 9][button]
            c.rect(x0, 2, x0 + 3, 6, True)

    add("X_cursor", (7, 7), lambda c: (c.line(1, 1, 13, 13, 2), c.line(13, 1, 1, 13, 2)))
    add("arrow", (14, 1), lambda c: c.arrow(2, 13, 14, 1, 6, 2))
    add("based_arrow_down", (7, 14), lambda c: (c.rect(2, 1, 13, 2, True), c.arrow(7.5, 4, 7.5, 14, 5, 1)))
    add("based_arrow_up", (7, 1), lambda c: (c.rect(2, 13, 13, 14, True), c.arrow(7.5, 11, 7.5, 1, 5, 1)))
    add("boat", (7, 7), lambda c: (c.poly([(1, 10), (14, 10), (12, 13), (3, 13)]), c.line(7, 2, 7, 10),
                                   c.poly([(8, 2), (13, 8), (8, 8)])))
    add("bogosity", (7, 7), lambda c: (c.rect(1, 1, 14, 14), c.line(1, 1, 14, 14), c.line(14, 1, 1, 14),
                                       c.line(7, 1, 7, 14), c.line(1, 7, 14, 7)))
    add("bottom_left_corner", (1, 14), lambda c: corner(c, 1, 14, 1, -1))
    add("bottom_right_corner", (14, 14), lambda c: corner(c, 14, 14, -1, -1))
    add("bottom_side", (7, 14), lambda c: (c.rect(1, 14, 14, 15, True), c.arrow(7.5, 2, 7.5, 12, 5)))
    add("bottom_tee", (7, 14), lambda c: (c.rect(1, 13, 14, 14, True), c.rect(7, 2, 8, 13, True)))
    add("box_spiral", (7, 7), lambda c: [c.rect(k, k, 15 - k, 15 - k) for k in (0, 3, 6)])
    add("center_ptr", (7, 1), lambda c: c.arrow(7.5, 14, 7.5, 1, 7, 2))
    add("circle", (7, 7), lambda c: (c.circle(7.5, 7.5, 6), c.circle(7.5, 7.5, 5)))
    add("clock", (7, 7), lambda c: (c.circle(7.5, 7.5, 7), c.line(7.5, 7.5, 7.5, 2), c.line(7.5, 7.5, 11, 9)))
    add("coffee_mug", (7, 7), lambda c: (c.rect(2, 4, 10, 14), c.circle(11, 9, 3, False, 270, 90),
                                         c.line(5, 0, 5, 3), c.line(8, 0, 8, 3)))
    add("cross", (7, 7), lambda c: (c.rect(6, 0, 9, 15, True), c.rect(0, 6, 15, 9, True)))
    add("cross_reverse", (7, 7), lambda c: (c.rect(6, 0, 9, 5, True), c.rect(6, 10, 9, 15, True),
                                            c.rect(0, 6, 5, 9, True), c.rect(10, 6, 15, 9, True)))
    add("crosshair", (7, 7), lambda c: (c.line(7, 0, 7, 5), c.line(7, 9, 7, 15), c.line(0, 7, 5, 7),
                                        c.line(9, 7, 15, 7)))
    add("diamond_cross", (7, 7), lambda c: (c.poly([(7, 0), (14, 7), (7, 14), (0, 7)]),
                                            [c.p[7].__setitem__(x, 0) for x in range(1, 14)],
                                            [c.p[y].__setitem__(7, 0) for y in range(1, 14)]))
    add("dot", (7, 7), lambda c: c.circle(7.5, 7.5, 3, True))
    add("dotbox", (7, 7), lambda c: (c.rect(1, 1, 14, 14), c.rect(6, 6, 9, 9, True)))
    add("double_arrow", (7, 7), lambda c: (c.arrow(7.5, 7.5, 7.5, 0, 5, 2), c.arrow(7.5, 7.5, 7.5, 15, 5, 2)))
    add("draft_large", (14, 1), lambda c: c.arrow(1, 14, 14, 1, 5))
    add("draft_small", (10, 3), lambda c: c.arrow(4, 9, 10, 3, 4))
    add("draped_box", (7, 7), lambda c: (c.rect(1, 1, 14, 14), c.rect(4, 4, 11, 11), c.line(1, 1, 4, 4),
                                         c.line(14, 1, 11, 4), c.line(1, 14, 4, 11), c.line(14, 14, 11, 11)))
    add("exchange", (7, 7), lambda c: (c.arrow(1, 4, 14, 4, 4), c.arrow(14, 11, 1, 11, 4)))
    add("fleur", (7, 7), lambda c: (c.arrow(7.5, 7.5, 7.5, 0, 4), c.arrow(7.5, 7.5, 7.5, 15, 4),
                                    c.arrow(7.5, 7.5, 0, 7.5, 4), c.arrow(7.5, 7.5, 15, 7.5, 4)))
    add("gobbler", (7, 7), lambda c: (c.circle(7.5, 7.5, 7, True, 30, 330), c.p[4].__setitem__(7, 0)))
    add("gumby", (7, 1), lambda c: (c.poly([(5, 1), (10, 1), (11, 5), (4, 5)]), c.rect(5, 5, 10, 10, True),
                                    c.line(5, 6, 1, 9, 2), c.line(10, 6, 14, 9, 2), c.line(6, 10, 4, 14, 2),
                                    c.line(9, 10, 11, 14, 2)))
    add("hand1", (4, 0), lambda c: c.art(HAND))
    add("hand2", (11, 0), lambda c: c.art(mirror(HAND)))
    add("heart", (7, 7), lambda c: (c.circle(4.5, 5, 3.5, True), c.circle(10.5, 5, 3.5, True),
                                    c.poly([(1, 6), (14, 6), (7.5, 14)])))
    add("icon", (7, 7), lambda c: (c.rect(1, 1, 14, 14), c.rect(1, 1, 14, 4, True)))
    add("iron_cross", (7, 7), lambda c: (c.poly([(5, 0), (10, 0), (7.5, 7)]), c.poly([(5, 15), (10, 15), (7.5, 8)]),
                                         c.poly([(0, 5), (0, 10), (7, 7.5)]), c.poly([(15, 5), (15, 10), (8, 7.5)])))
    add("left_ptr", (1, 0), lambda c: c.art(POINTER, 1, 0))
    add("left_side", (1, 7), lambda c: (c.rect(0, 1, 1, 14, True), c.arrow(13, 7.5, 3, 7.5, 5)))
    add("left_tee", (1, 7), lambda c: (c.rect(1, 1, 2, 14, True), c.rect(2, 7, 13, 8, True)))
    add("leftbutton", (7, 7), lambda c: mouse(c, 0))
    add("ll_angle", (1, 14), lambda c: (c.rect(1, 4, 2, 14, True), c.rect(1, 13, 11, 14, True)))
    add("lr_angle", (14, 14), lambda c: (c.rect(13, 4, 14, 14, True), c.rect(4, 13, 14, 14, True)))
    add("man", (7, 2), lambda c: (c.circle(7.5, 2.5, 2, True), c.line(7.5, 5, 7.5, 10, 1), c.line(2, 7, 13, 7),
                                  c.line(7.5, 10, 4, 15), c.line(7.5, 10, 11, 15)))
    add("middlebutton", (7, 7), lambda c: mouse(c, 1))
    add("mouse", (7, 7), lambda c: (mouse(c, None), c.line(7, 0, 7, 2)))
    add("pencil", (1, 14), lambda c: (c.line(3, 10, 12, 1, 3), c.poly([(1, 14), (2, 10), (5, 13)])))
    add("pirate", (7, 7), lambda c: (c.circle(7.5, 5, 4, True), c.p[4].__setitem__(6, 0), c.p[4].__setitem__(9, 0),
                                     c.line(2, 9, 13, 15), c.line(13, 9, 2, 15)))
    add("plus", (7, 7), lambda c: (c.rect(7, 2, 8, 13, True), c.rect(2, 7, 13, 8, True)))
    add("question_arrow", (7, 0), lambda c: (c.circle(7.5, 4, 3, False, 300, 180), c.line(10, 6, 7.5, 9),
                                             c.rect(7, 9, 8, 10, True), c.rect(7, 13, 8, 14, True)))
    add("right_ptr", (14, 0), lambda c: c.art(mirror(POINTER)[:], 0, 0))
    add("right_side", (14, 7), lambda c: (c.rect(14, 1, 15, 14, True), c.arrow(2, 7.5, 12, 7.5, 5)))
    add("right_tee", (14, 7), lambda c: (c.rect(13, 1, 14, 14, True), c.rect(2, 7, 13, 8, True)))
    add("rightbutton", (7, 7), lambda c: mouse(c, 2))
    add("rtl_logo", (7, 7), lambda c: (c.rect(0, 0, 7, 7), c.rect(4, 4, 11, 11), c.rect(8, 8, 15, 15)))
    add("sailboat", (7, 0), lambda c: (c.poly([(7, 0), (7, 11), (1, 11)]), c.poly([(9, 2), (9, 11), (14, 11)]),
                                       c.poly([(0, 12), (15, 12), (12, 15), (3, 15)])))
    add("sb_down_arrow", (7, 15), lambda c: c.arrow(7.5, 0, 7.5, 15, 6, 2))
    add("sb_h_double_arrow", (7, 7), lambda c: (c.arrow(7.5, 7, 0, 7, 5, 2), c.arrow(7.5, 7, 15, 7, 5, 2)))
    add("sb_left_arrow", (0, 7), lambda c: c.arrow(15, 7, 0, 7, 6, 2))
    add("sb_right_arrow", (15, 7), lambda c: c.arrow(0, 7, 15, 7, 6, 2))
    add("sb_up_arrow", (7, 0), lambda c: c.arrow(7.5, 15, 7.5, 0, 6, 2))
    add("sb_v_double_arrow", (7, 7), lambda c: (c.arrow(7, 7.5, 7, 0, 5, 2), c.arrow(7, 7.5, 7, 15, 5, 2)))
    add("shuttle", (7, 0), lambda c: (c.poly([(7.5, 0), (10, 5), (10, 13), (5, 13), (5, 5)]),
                                      c.poly([(5, 8), (1, 13), (5, 13)]), c.poly([(10, 8), (14, 13), (10, 13)]),
                                      c.rect(6, 14, 9, 15, True)))
    add("sizing", (14, 14), lambda c: (c.rect(0, 0, 15, 15), c.rect(0, 0, 7, 7), c.arrow(5, 5, 13, 13, 4)))
    add("spider", (7, 7), lambda c: (c.circle(7.5, 7.5, 2.5, True),
                                     [c.line(7.5, 7.5, 7.5 + 7 * math.cos(a), 7.5 + 7 * math.sin(a))
                                      for a in (0.4, 1.0, 2.1, 2.7, 3.5, 4.1, 5.3, 5.9)]))
    add("spraycan", (9, 1), lambda c: (c.rect(4, 6, 10, 15), c.rect(6, 3, 8, 6, True),
                                       [c.set(x, y) for x, y in ((11, 1), (13, 2), (12, 4), (14, 0), (14, 4))]))
    add("star", (7, 7), lambda c: c.poly([(7.5 + 7.5 * math.sin(k * math.pi / 5) * (1 if k % 2 == 0 else 0.4),
                                           8 - 7.5 * math.cos(k * math.pi / 5) * (1 if k % 2 == 0 else 0.4))
                                          for k in range(10)]))
    add("target", (7, 7), lambda c: (c.circle(7.5, 7.5, 7), c.circle(7.5, 7.5, 4), c.circle(7.5, 7.5, 1, True)))
    add("tcross", (7, 7), lambda c: (c.line(7, 0, 7, 15), c.line(0, 7, 15, 7)))
    add("top_left_arrow", (1, 1), lambda c: c.arrow(14, 14, 1, 1, 7, 2))
    add("top_left_corner", (1, 1), lambda c: corner(c, 1, 1, 1, 1))
    add("top_right_corner", (14, 1), lambda c: corner(c, 14, 1, -1, 1))
    add("top_side", (7, 1), lambda c: (c.rect(1, 0, 14, 1, True), c.arrow(7.5, 13, 7.5, 3, 5)))
    add("top_tee", (7, 1), lambda c: (c.rect(1, 1, 14, 2, True), c.rect(7, 2, 8, 13, True)))
    add("trek", (7, 0), lambda c: (c.circle(7.5, 3, 3, True), c.rect(6, 5, 9, 10, True), c.rect(2, 9, 3, 15, True),
                                   c.rect(12, 9, 13, 15, True), c.line(3, 11, 12, 11)))
    add("ul_angle", (1, 1), lambda c: (c.rect(1, 1, 2, 11, True), c.rect(1, 1, 11, 2, True)))
    add("umbrella", (7, 1), lambda c: (c.circle(7.5, 7, 7, True, 0, 180), c.line(7.5, 7, 7.5, 14),
                                       c.line(7.5, 14, 5, 14)))
    add("ur_angle", (14, 1), lambda c: (c.rect(13, 1, 14, 11, True), c.rect(4, 1, 14, 2, True)))
    add("watch", (7, 7), lambda c: (c.rect(5, 0, 10, 3, True), c.rect(5, 12, 10, 15, True),
                                    c.circle(7.5, 7.5, 4.5), c.line(7.5, 7.5, 7.5, 4), c.line(7.5, 7.5, 10, 7.5)))
    add("xterm", (7, 7), lambda c: (c.line(5, 0, 10, 0), c.line(5, 15, 10, 15), c.rect(7, 0, 8, 15, True)))
    assert len(shapes) == 77, len(shapes)

    def dilate(p):
        m = [[0] * N for _ in range(N)]
        for y in range(N):
            for x in range(N):
                if p[y][x]:
                    for dy in (-1, 0, 1):
                        for dx in (-1, 0, 1):
                            if 0 <= x + dx < N and 0 <= y + dy < N:
                                m[y + dy][x + dx] = 1
        return m

    out = ["STARTFONT 2.1", "FONT cursor", "SIZE 16 75 75", "FONTBOUNDINGBOX 16 16 -8 -8",
           "STARTPROPERTIES 3", 'COPYRIGHT "Drawn for this server; free to use"',
           "FONT_ASCENT 8", "FONT_DESCENT 8", "ENDPROPERTIES", "CHARS %d" % (2 * len(shapes))]
    for i, (name, (hx, hy), p) in enumerate(shapes):
        for k, (suffix, bits) in enumerate(((name, p), (name + "_mask", dilate(p)))):
            out += ["STARTCHAR %s" % suffix, "ENCODING %d" % (2 * i + k), "SWIDTH 1000 0", "DWIDTH 16 0",
                    "BBX 16 16 %d %d" % (-hx, hy - 16), "BITMAP"]
            for row in bits:
                v = 0
                for x, b in enumerate(row):
                    if b:
                        v |= 0x8000 >> x
                out.append("%04X" % v)
            out.append("ENDCHAR")
    out.append("ENDFONT")
    return "\n".join(out) + "\n", shapes


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "6x13.bdf"), "w") as f:
        f.write(text_font())
    text, _ = cursors()
    with open(os.path.join(OUT, "cursor.bdf"), "w") as f:
        f.write(text)
