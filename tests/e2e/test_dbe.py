"""DOUBLE-BUFFER through python3-xlib, with requests built from its rq module
(the library has no module for it): the version and visual lists, the
errors, drawing on a back buffer with the core requests, the four swap
actions, swaps refused as a whole, and buffers that follow a resize."""

import struct

import pytest
from Xlib import X
from Xlib.protocol import rq

from conftest import ErrorCatcher, roundtrip

BAD_VALUE, BAD_WINDOW, BAD_MATCH = 2, 3, 8
UNDEFINED, BACKGROUND, UNTOUCHED, COPIED = 0, 1, 2, 3
RED, GREEN, BLUE, GREY = 0xff0000, 0x00ff00, 0x0000ff, 0x808080
W, H = 40, 30


def _req(minor, *fields):
    return rq.Struct(rq.Card8("opcode"), rq.Opcode(minor), rq.RequestLength(), *fields)


def _reply(*fields):
    return rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                     rq.ReplyLength(), *fields)


class GetVersion(rq.ReplyRequest):
    _request = _req(0, rq.Card8("major"), rq.Card8("minor"), rq.Pad(2))
    _reply = _reply(rq.Card8("major"), rq.Card8("minor"), rq.Pad(22))


class AllocateBackBufferName(rq.Request):
    _request = _req(1, rq.Card32("window"), rq.Card32("buffer"), rq.Card8("swap_action"),
                    rq.Pad(3))


class DeallocateBackBufferName(rq.Request):
    _request = _req(2, rq.Card32("buffer"))


SWAP_INFO = rq.Struct(rq.Card32("window"), rq.Card8("swap_action"), rq.Pad(3))


class SwapBuffers(rq.Request):
    _request = _req(3, rq.LengthOf("infos", 4), rq.List("infos", SWAP_INFO))


class BeginIdiom(rq.Request):
    _request = _req(4)


class EndIdiom(rq.Request):
    _request = _req(5)


class GetVisualInfo(rq.ReplyRequest):
    _request = _req(6, rq.LengthOf("drawables", 4), rq.List("drawables", rq.Card32Obj))
    _reply = _reply(rq.Card32("m"), rq.Pad(20), rq.Binary("data"))


class GetBackBufferAttributes(rq.ReplyRequest):
    _request = _req(7, rq.Card32("buffer"))
    _reply = _reply(rq.Card32("window"), rq.Pad(20))


class Dbe:
    """One connection's view of the extension."""

    def __init__(self, display):
        self.d = display
        ext = display.query_extension("DOUBLE-BUFFER")
        assert ext.present
        self.major, self.first_error = ext.major_opcode, ext.first_error
        self.errors = ErrorCatcher()
        self.root = display.screen().root

    def do(self, cls, **fields):
        cls(display=self.d.display, onerror=self.errors, opcode=self.major, **fields)

    def ask(self, cls, **fields):
        return cls(display=self.d.display, opcode=self.major, **fields)

    def caught(self):
        """The codes and bad values of the errors since the last call."""
        roundtrip(self.d)
        got = [(e.code, getattr(e.resource_id, "id", e.resource_id)) for e in self.errors.errors]
        self.errors.errors.clear()
        return got

    def window(self, x=0, y=0, w=W, h=H, parent=None, **attrs):
        if "background_pixmap" not in attrs:
            attrs.setdefault("background_pixel", BLUE)
        win = (parent or self.root).create_window(x, y, w, h, 0, X.CopyFromParent,
                                                  X.InputOutput, X.CopyFromParent, **attrs)
        win.map()
        return win

    def name(self, win, action=UNDEFINED):
        """A new back-buffer name of the window, as a core drawable."""
        buf = self.d.display.allocate_resource_id()
        self.do(AllocateBackBufferName, window=win.id, buffer=buf, swap_action=action)
        return self.d.create_resource_object("drawable", buf)

    def swap(self, *entries):
        self.do(SwapBuffers, infos=[{"window": w.id, "swap_action": a} for w, a in entries])

    def attributes(self, buf_id):
        return self.ask(GetBackBufferAttributes, buffer=buf_id).window


def pixels(drawable, w=W, h=H, x=0, y=0):
    """Rows of 24-bit pixels read with the core GetImage."""
    data = drawable.get_image(x, y, w, h, X.ZPixmap, 0xffffffff).data
    assert len(data) == w * h * 4
    return [[p & 0xffffff for p in struct.unpack_from(f"<{w}I", data, row * w * 4)]
            for row in range(h)]


def painted(w, h, at):
    """Rows of the colour at(x, y) gives."""
    return [[at(x, y) for x in range(w)] for y in range(h)]


def fill(drawable, colour, x=0, y=0, w=W, h=H):
    gc = drawable.create_gc(foreground=colour)
    drawable.fill_rectangle(gc, x, y, w, h)
    gc.free()


@pytest.fixture(autouse=True)
def clean_server(xserver):
    """Afterwards the server still runs and reported no sanitizer fault."""
    yield
    assert xserver.proc.poll() is None, xserver.stderr()
    err = xserver.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err


@pytest.fixture
def dbe(display):
    assert display.screen().root_depth == 24
    return Dbe(display)


def parse_lists(data, m):
    lists = []
    for _ in range(m):
        (count,) = struct.unpack_from("<I", data)
        lists.append([struct.unpack_from("<IBB", data, 4 + 8 * i) for i in range(count)])
        data = data[4 + 8 * count:]
    assert data == b""
    return lists


def test_version_is_1_0_whatever_the_client_sends(dbe):
    reply = dbe.ask(GetVersion, major=7, minor=9)
    assert (reply.major, reply.minor) == (1, 0)


def test_visual_lists_per_screen_or_per_drawable(dbe):
    screen = dbe.d.screen()
    want = [(v.visual_id, d.depth, 0) for d in screen.allowed_depths for v in d.visuals]
    assert want
    every = dbe.ask(GetVisualInfo, drawables=[])
    assert every.m == dbe.d.screen_count() == 1
    assert parse_lists(every.data, every.m) == [want]
    # Two drawables of one screen: its list twice.
    win = dbe.window()
    both = dbe.ask(GetVisualInfo, drawables=[dbe.root.id, win.id])
    assert both.m == 2
    assert parse_lists(both.data, 2) == [want, want]
    # The library reads what the reply's length counts: all of it, no more.
    assert len(both.data) == 2 * (4 + 8 * len(want))
    assert dbe.ask(GetVersion, major=1, minor=0).major == 1


def test_errors_and_answers_that_are_no_errors(dbe):
    win = dbe.window()
    only_input = dbe.root.create_window(0, 0, 5, 5, 0, 0, X.InputOnly, X.CopyFromParent)
    # The class is checked before the swap action.
    dbe.do(AllocateBackBufferName, window=only_input.id, buffer=dbe.d.display.allocate_resource_id(),
           swap_action=7)
    dbe.do(AllocateBackBufferName, window=win.id, buffer=dbe.d.display.allocate_resource_id(),
           swap_action=4)
    dbe.do(DeallocateBackBufferName, buffer=win.id)
    missing = dbe.d.display.allocate_resource_id()
    dbe.do(SwapBuffers, infos=[{"window": missing, "swap_action": 0}])
    dbe.do(SwapBuffers, infos=[])
    dbe.do(BeginIdiom)
    dbe.do(EndIdiom)
    assert dbe.caught() == [(BAD_MATCH, only_input.id), (BAD_VALUE, 4),
                            (dbe.first_error, win.id), (BAD_WINDOW, missing)]
    assert dbe.attributes(win.id) == X.NONE


def test_drawing_on_the_back_buffer_shows_after_a_swap(dbe):
    win = dbe.window()
    buf = dbe.name(win)
    assert dbe.attributes(buf.id) == win.id
    # A new back buffer holds the window's background.
    assert pixels(buf) == painted(W, H, lambda x, y: BLUE)
    fill(buf, RED, 2, 3, 10, 5)
    assert pixels(win) == painted(W, H, lambda x, y: BLUE)
    dbe.swap((win, UNDEFINED))
    assert dbe.caught() == []
    assert pixels(win) == painted(W, H, lambda x, y: RED if 2 <= x < 12 and 3 <= y < 8 else BLUE)


def test_untouched_swaps_the_buffers_and_every_name_follows(dbe):
    win = dbe.window()
    first, second = dbe.name(win), dbe.name(win)
    fill(win, GREEN, 0, 0, W, 4)
    shown = pixels(win)
    fill(first, RED)
    dbe.swap((win, UNTOUCHED))
    assert pixels(win) == painted(W, H, lambda x, y: RED)
    assert pixels(first) == pixels(second) == shown
    # Drawing through one name is seen through the other.
    fill(second, GREY, 5, 5, 2, 2)
    assert pixels(first, 2, 2, 5, 5) == painted(2, 2, lambda x, y: GREY)


def test_copied_keeps_what_the_window_shows(dbe):
    win = dbe.window()
    buf = dbe.name(win)
    fill(buf, RED, 0, 0, 20, H)
    dbe.swap((win, COPIED))
    assert pixels(buf) == pixels(win) == painted(W, H, lambda x, y: RED if x < 20 else BLUE)


def tile_pixmap(dbe):
    """A 4 x 4 tile whose pixel tells its position."""
    tile = dbe.root.create_pixmap(4, 4, 24)
    for y in range(4):
        for x in range(4):
            fill(tile, (x << 16) | (y << 8) | 0x40, x, y, 1, 1)
    return tile


def tiled(x, y):
    return ((x % 4) << 16) | ((y % 4) << 8) | 0x40


def test_background_repaints_the_back_buffer(dbe):
    tile = tile_pixmap(dbe)
    plain = dbe.window(background_pixel=GREY)
    patterned = dbe.window(0, H, background_pixmap=tile)
    parent = dbe.window(W, 0, 30, 30, background_pixmap=tile)
    child = dbe.window(5, 7, 20, 20, parent=parent, background_pixmap=X.ParentRelative)
    cases = [(plain, lambda x, y: GREY), (patterned, tiled),
             (child, lambda x, y: tiled(x + 5, y + 7))]
    names = [dbe.name(win) for win, _ in cases]
    for buf in names:
        fill(buf, RED)
    dbe.swap(*[(win, BACKGROUND) for win, _ in cases])
    assert dbe.caught() == []
    for (win, want), buf in zip(cases, names):
        g = win.get_geometry()
        assert pixels(win, g.width, g.height) == painted(g.width, g.height, lambda x, y: RED)
        assert pixels(buf, g.width, g.height) == painted(g.width, g.height, want)


@pytest.mark.parametrize("bad", ["twice", "unnamed"])
def test_a_bad_entry_after_valid_ones_swaps_nothing(dbe, bad):
    wins = [dbe.window(i * 10, 0, 10, 10) for i in range(3)]
    for win in wins:
        fill(dbe.name(win), RED, 0, 0, 10, 10)
    entries = [(win, COPIED) for win in wins]
    entries.append((wins[1], COPIED) if bad == "twice" else (dbe.window(50, 0, 10, 10), COPIED))
    dbe.swap(*entries)
    assert [code for code, _ in dbe.caught()] == [BAD_MATCH]
    for win in wins:
        assert pixels(win, 10, 10) == painted(10, 10, lambda x, y: BLUE)


def test_a_resize_keeps_the_contents_by_bit_gravity(dbe):
    win = dbe.window(w=100, h=100, bit_gravity=X.SouthEastGravity)
    buf = dbe.name(win)
    for y in range(0, 100, 10):
        fill(buf, (y << 8) | 0x10, 0, y, 100, 10)
    before = pixels(buf, 100, 100)
    win.configure(width=80, height=80)
    assert buf.get_geometry().width == 80
    assert pixels(buf, 80, 80) == [row[20:] for row in before[20:]]


def test_names_go_with_their_window_or_their_client(two):
    a, b = (Dbe(d) for d in two)
    win = a.window()
    roundtrip(a.d)
    names = [a.name(win), b.name(win), a.name(win)]
    assert b.caught() == []
    assert [a.attributes(n.id) for n in names] == [win.id] * 3
    b.d.close()
    assert [a.attributes(n.id) for n in names] == [win.id, X.NONE, win.id]
    win.destroy()
    assert [a.attributes(n.id) for n in names] == [X.NONE] * 3
    assert a.caught() == []
