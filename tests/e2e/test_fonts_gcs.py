"""Fonts, pixmaps and GCs through python3-xlib: opening and querying the
shipped fonts (compared with their BDF sources), listing names and font
information, measuring text, and making, changing and freeing pixmaps and
GCs."""

import pathlib

import pytest
import Xlib.error
from Xlib import X
from Xlib.protocol import request

from conftest import ErrorCatcher, roundtrip

FONTS = pathlib.Path(__file__).resolve().parents[2] / "data" / "fonts"
FIXED_NAME = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"


def read_bdf(name):
    """Properties and per-glyph metrics (lsb, rsb, width, ascent, descent)
    by encoding, as the BDF source gives them."""
    props, glyphs = {}, {}
    in_props = False
    encoding = dwidth = None
    for line in (FONTS / name).read_text().splitlines():
        words = line.split()
        if not words:
            continue
        key = words[0]
        if key == "STARTPROPERTIES":
            in_props = True
        elif key == "ENDPROPERTIES":
            in_props = False
        elif in_props:
            value = line[len(key):].strip()
            props[key] = value.strip('"') if value.startswith('"') else int(value)
        elif key == "ENCODING":
            encoding = int(words[1])
        elif key == "DWIDTH":
            dwidth = int(words[1])
        elif key == "BBX":
            w, h, x, y = map(int, words[1:5])
            glyphs[encoding] = (x, x + w, dwidth, h + y, -y)
    return props, glyphs


def metrics(info):
    return (info.left_side_bearing, info.right_side_bearing, info.character_width,
            info.ascent, info.descent)


def list_fonts_with_info(display, pattern, max_names):
    """ListFontsWithInfo as python3-xlib would send it, with its reply loop
    mended: on Python 3 the library applies ord() to a byte of its reply,
    parses each reply without the display it needs and asks the request for
    a sequence number it does not keep."""
    def parse_response(self, data):
        if data[1] == 0:
            self._response_lock.acquire()
            self._data = self._fonts
            del self._fonts
            self._response_lock.release()
            return
        r, _ = self._reply.parse_binary(data, self._display)
        self._fonts.append(r)
        self._display.sent_requests.insert(0, self)

    cls = request.ListFontsWithInfo
    saved = cls._parse_response
    cls._parse_response = parse_response
    cls.sequence_number = property(lambda self: self._serial)
    try:
        return list(display.list_fonts_with_info(pattern, max_names))
    finally:
        cls._parse_response = saved
        del cls.sequence_number


@pytest.fixture
def display(display):
    # sync() asks for the pointer control, which this server does not answer
    # yet; a round trip does the same job.
    display.sync = lambda: roundtrip(display)
    return display


def test_fixed_font_metrics_match_the_source(display):
    props, glyphs = read_bdf("6x13.bdf")
    font = display.open_font("fixed")
    assert font is not None
    q = font.query()
    box = next(iter(glyphs.values()))
    assert metrics(q.min_bounds) == metrics(q.max_bounds) == box
    assert (q.min_char_or_byte2, q.max_char_or_byte2) == (min(glyphs), max(glyphs))
    assert (q.min_byte1, q.max_byte1) == (0, 0)
    assert q.default_char == props["DEFAULT_CHAR"]
    assert (q.font_ascent, q.font_descent) == (props["FONT_ASCENT"], props["FONT_DESCENT"])
    assert q.draw_direction == X.FontLeftToRight
    assert not q.all_chars_exist
    # Every character shares the box: no metrics follow.
    assert len(q.char_infos) == 0
    assert len(q.properties) == len(props) + 1
    # In the source's order, the font's own name last.
    for prop, (name, value) in zip(q.properties, props.items()):
        if isinstance(value, int):
            assert prop.value == value, name
    assert q.properties[-1].name == 18  # FONT, a predefined atom


def test_cursor_font_sends_metrics_of_every_glyph(display):
    _, glyphs = read_bdf("cursor.bdf")
    q = display.open_font("cursor").query()
    first, last = min(glyphs), max(glyphs)
    assert len(q.char_infos) == last - first + 1
    for code, info in zip(range(first, last + 1), q.char_infos):
        assert metrics(info) == glyphs.get(code, (0, 0, 0, 0, 0)), code
    assert metrics(q.min_bounds) == tuple(min(g[i] for g in glyphs.values()) for i in range(5))
    assert metrics(q.max_bounds) == tuple(max(g[i] for g in glyphs.values()) for i in range(5))


@pytest.mark.parametrize("name", [FIXED_NAME, "FIXED", "6x13", "variable", "-misc-fixed-*"])
def test_other_names_of_fixed_open_the_same_font(display, name):
    fixed = display.open_font("fixed").query()
    other = display.open_font(name)
    assert other is not None
    q = other.query()
    assert metrics(q.max_bounds) == metrics(fixed.max_bounds)
    assert [(p.name, p.value) for p in q.properties] == \
        [(p.name, p.value) for p in fixed.properties]


def test_bad_font_name_raises_bad_name(display):
    assert display.open_font("no-such-font") is None
    catcher = ErrorCatcher()
    request.OpenFont(display=display.display, onerror=catcher,
                     fid=display.display.allocate_resource_id(), name="no-such-font")
    roundtrip(display)
    assert len(catcher.errors) == 1
    assert isinstance(catcher.errors[0], Xlib.error.BadName)


def test_query_text_extents(display):
    font = display.open_font("fixed")
    e = font.query_text_extents([ord(ch) for ch in "hello"])
    assert (e.font_ascent, e.font_descent) == (11, 2)
    assert (e.overall_ascent, e.overall_descent) == (11, 2)
    assert (e.overall_width, e.overall_left, e.overall_right) == (30, 0, 30)


def test_close_font_then_query_is_a_font_error(display):
    font = display.open_font("fixed")
    font.close()
    with pytest.raises(Xlib.error.BadFont):
        font.query()


def test_list_fonts(display):
    assert display.list_fonts("*", 100) == [FIXED_NAME, "6x13", "cursor", "fixed", "variable"]
    assert display.list_fonts("fixed", 100) == ["fixed"]
    assert display.list_fonts("-misc-*", 100) == [FIXED_NAME]
    assert display.list_fonts("?ixed", 100) == ["fixed"]
    assert display.list_fonts("6X1?", 100) == ["6x13"]
    assert display.list_fonts("*-c-60-*", 100) == [FIXED_NAME]
    assert display.list_fonts("nothing-like-this*", 100) == []
    assert len(display.list_fonts("*", 2)) == 2


def test_list_fonts_with_info(display):
    fixed = display.open_font("fixed").query()
    infos = list_fonts_with_info(display, "fixed", 10)
    assert [i.name for i in infos] == ["fixed"]
    info = infos[0]
    assert metrics(info.min_bounds) == metrics(fixed.min_bounds)
    assert (info.font_ascent, info.font_descent) == (fixed.font_ascent, fixed.font_descent)
    assert [(p.name, p.value) for p in info.properties] == \
        [(p.name, p.value) for p in fixed.properties]
    names = [i.name for i in list_fonts_with_info(display, "*", 100)]
    assert sorted(names) == sorted(display.list_fonts("*", 100))
    assert list_fonts_with_info(display, "nothing-like-this*", 10) == []


def test_create_and_free_pixmaps(display):
    root = display.screen().root
    catcher = ErrorCatcher()
    display.set_error_handler(catcher)
    for depth in (1, 24):
        pixmap = root.create_pixmap(16, 8, depth)
        gc = pixmap.create_gc(foreground=1)
        gc.free(onerror=catcher)
        pixmap.free(onerror=catcher)
    roundtrip(display)
    assert catcher.errors == []
    for depth, width, value in ((5, 16, 5), (24, 0, 0)):
        request.CreatePixmap(display=display.display, onerror=catcher, depth=depth,
                             pid=display.display.allocate_resource_id(), drawable=root,
                             width=width, height=8)
        roundtrip(display)
        assert isinstance(catcher.errors[-1], Xlib.error.BadValue)
        assert catcher.errors[-1].resource_id == value
    freed = root.create_pixmap(4, 4, 24)
    freed.free()
    freed.free(onerror=catcher)
    roundtrip(display)
    assert isinstance(catcher.errors[-1], Xlib.error.BadPixmap)


def test_create_change_copy_and_free_gcs(display):
    root = display.screen().root
    catcher = ErrorCatcher()
    display.set_error_handler(catcher)
    font = display.open_font("cursor")
    gc = root.create_gc(foreground=0xff0000, background=0, line_width=2, font=font)
    gc.change(function=X.GXxor, line_style=X.LineOnOffDash, onerror=catcher)
    gc.set_dashes(1, [3, 1, 2], onerror=catcher)
    gc.set_clip_rectangles(0, 0, [(0, 0, 10, 10), (20, 0, 5, 5)], X.Unsorted, onerror=catcher)
    other = root.create_gc()
    other.copy(gc, 0x7fffff, onerror=catcher)
    roundtrip(display)
    assert catcher.errors == []
    # The copy took the font.
    assert display.create_resource_object("font", other.id).query().max_char_or_byte2 == 153

    gc.change(dashes=0, onerror=catcher)
    roundtrip(display)
    assert isinstance(catcher.errors[-1], Xlib.error.BadValue)
    assert catcher.errors[-1].resource_id == 0
    gc.change(font=0x0bad, onerror=catcher)
    roundtrip(display)
    assert isinstance(catcher.errors[-1], Xlib.error.BadFont)
    gc.free(onerror=catcher)
    gc.free(onerror=catcher)
    roundtrip(display)
    assert isinstance(catcher.errors[-1], Xlib.error.BadGC)
    other.free()
    roundtrip(display)


@pytest.mark.parametrize("attrs", [
    lambda bitmap, deep: {"foreground": 1, "clip_mask": bitmap},
    lambda bitmap, deep: {"fill_style": X.FillTiled, "tile": deep},
    lambda bitmap, deep: {"fill_style": X.FillStippled, "stipple": bitmap},
    lambda bitmap, deep: {"fill_style": X.FillOpaqueStippled, "stipple": bitmap, "clip_mask": bitmap},
], ids=["clip-mask", "tile", "stipple", "stipple-and-clip"])
def test_gc_with_pixmap_attributes_keeps_serving(two, attrs):
    """A GC made with a bitmap clip mask, a tile or a stipple, then changed and
    freed, leaves the server serving every client."""
    a, b = two
    root = a.screen().root
    bitmap = root.create_pixmap(16, 16, 1)
    deep = root.create_pixmap(8, 8, a.screen().root_depth)
    gc = root.create_gc(**attrs(bitmap, deep))
    roundtrip(a)
    gc.change(clip_mask=bitmap)
    gc.change(clip_mask=X.NONE)
    gc.free()
    bitmap.free()
    deep.free()
    roundtrip(a)
    assert b.screen().root.get_geometry().width == a.screen().width_in_pixels


def test_window_with_pixmap_background_and_border_keeps_serving(two):
    a, b = two
    root = a.screen().root
    depth = a.screen().root_depth
    tile = root.create_pixmap(8, 8, depth)
    win = root.create_window(10, 10, 50, 40, 3, depth, background_pixmap=tile, border_pixmap=tile)
    win.map()
    win.configure(width=80, height=60)
    win.change_attributes(background_pixmap=X.ParentRelative)
    roundtrip(a)
    win.destroy()
    tile.free()
    roundtrip(a)
    assert b.screen().root.get_geometry().depth == depth
