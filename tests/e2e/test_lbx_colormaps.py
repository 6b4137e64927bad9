"""Colormap grabs of a low-bandwidth proxy, with ordinary python3-xlib
clients allocating beside it, on an 8-bit screen that offers every visual
class."""

import contextlib
import struct
import threading
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X

import lbxproxy
from conftest import ServerStartError, start_server, stop_server
from lbxproxy import LbxProxy, MsbClient, PLAIN, parse_cells

BAD_ACCESS, BAD_ALLOC, BAD_COLOR = 10, 11, 12
ALL = X.DoRed | X.DoGreen | X.DoBlue
# Ten colours, each distinct in the eight bits a value keeps.
TEN = [(0x1000 * i + 0x100, 0x0800 * i, 0xff00 - 0x1000 * i) for i in range(10)]


@pytest.fixture
def xserver(tmp_path):
    try:
        server = start_server(tmp_path, args=("-ac", "-bpp", "8"))
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    yield server
    assert server.proc.poll() is None, server.stderr()
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    stop_server(server)


@pytest.fixture
def d(xserver):
    display = Xlib.display.Display(xserver.DISPLAY)
    yield display
    display.close()


@pytest.fixture
def p(xserver):
    proxy = LbxProxy(xserver.port)
    assert proxy.start(PLAIN)[0] == 1
    assert proxy.connect(1).kind == "setup"
    yield proxy
    proxy.close()


def new_map(d, visual_class):
    screen = d.screen()
    visual = next(v for dep in screen.allowed_depths for v in dep.visuals
                  if v.visual_class == visual_class)
    cmap = screen.root.create_colormap(visual.visual_id, X.AllocNone)
    d.sync()
    return cmap


def sync(p, client):
    p.send(client, p.lbx(lbxproxy.SYNC))
    return p.next_for(client, ("reply",))


def next_lbx(p, sub):
    while True:
        m = p.next_for(0, ("lbx",))
        if m.data[1] == sub:
            return m


def lbx_events(p, sub):
    return [m for m in p.pending if m.kind == "lbx" and m.data[1] == sub]


def in_thread(fn):
    t = threading.Thread(target=lambda: setattr(t, "result", fn()), daemon=True)
    t.result = None
    t.start()
    return t


def grab_reply(p, cmap):
    p.send(1, p.lbx(lbxproxy.GRAB_CMAP, struct.pack("<I", cmap)))
    return p.next_for(1, ("reply", "error"))


def errors_after(p, client=1):
    """The errors the client got up to a round trip."""
    sync(p, client)
    found = [m for m in p.pending if m.client == client and m.kind == "error"]
    p.pending = [m for m in p.pending if m not in found]
    return [(m.data[1], struct.unpack_from("<H", m.data, 8)[0]) for m in found]


def test_cells_of_a_pseudo_color_map(d, p):
    cmap = new_map(d, X.PseudoColor)
    shared = [cmap.alloc_color(*rgb).pixel for rgb in TEN]
    private = cmap.alloc_color_cells(False, 10, 0).pixels
    assert shared == list(range(10)) and private == list(range(10, 20))
    m = grab_reply(p, cmap.id)
    assert m.data[1] == 7   # eight bits per value, one list, dynamic
    values = b"".join(bytes(v >> 8 for v in rgb) for rgb in TEN)
    data = bytes([4, 0, 9]) + values + bytes([3, 10, 19, 0])
    assert struct.unpack_from("<I", m.data, 4)[0] == (len(data) - 24 + 3) // 4
    assert m.data[8:8 + len(data)] == data


@pytest.mark.parametrize("visual_class,flags,lists", [
    (X.StaticColor, 0x47, 1),
    (X.TrueColor, 0x67, 3),
])
def test_static_maps_are_described_and_not_grabbed(d, p, visual_class, flags, lists):
    cmap = new_map(d, visual_class)
    m = grab_reply(p, cmap.id)
    assert m.data[1] == flags
    cells = parse_cells(m.data[1], m.data[8:])
    assert len(cells) == lists
    # Every cell is there, read-only, in one run per list.
    assert all(len(l) == 1 and l[0][:2] == (4, 0) for l in cells)
    assert cells[0][0][2] == (255 if lists == 1 else 7)
    # Nothing grabbed: an ordinary allocation runs at once.
    assert cmap.alloc_color(0, 0, 0) is not None
    sync(p, 0)
    assert not lbx_events(p, lbxproxy.EV_RELEASE_CMAP)


def test_direct_color_lists_and_their_size(d, p):
    cmap = new_map(d, X.DirectColor)
    got = cmap.alloc_color(0x2000, 0x4000, 0x6000)
    cells = cmap.alloc_color_cells(False, 2, 0).pixels
    m = grab_reply(p, cmap.id)
    assert m.data[1] == 0x27
    red, green, blue = parse_cells(m.data[1], m.data[8:])
    # Each list has the read-only cell with its own channel's value and the
    # two writable ones after it.
    assert red == [(2, 0, 0, [(0x20,)]), (3, 1, 2, [])]
    assert green == [(2, 0, 0, [(0x40,)]), (3, 1, 2, [])]
    assert blue == [(2, 0, 0, [(0x60,)]), (3, 1, 2, [])]
    assert got.pixel == 0 and len(cells) == 2
    size = 3 * (3 + 3) + 2 + 1
    assert struct.unpack_from("<I", m.data, 4)[0] == (size - 24 + 3) // 4 == 0
    assert m.data[8:8 + size] == bytes([2, 0, 0x20, 3, 1, 2, 5, 2, 0, 0x40, 3, 1, 2, 5,
                                        2, 0, 0x60, 3, 1, 2, 0])


def test_an_ordinary_allocation_waits_for_the_release(xserver, d, p):
    cmap = new_map(d, X.PseudoColor)
    assert grab_reply(p, cmap.id).kind == "reply"
    p.answering = False
    other = Xlib.display.Display(xserver.DISPLAY)
    waiting = [in_thread(lambda: cmap.alloc_color(0xffff, 0, 0)),
               in_thread(lambda: other.create_resource_object("colormap", cmap.id)
                         .alloc_named_color("white"))]
    ev = next_lbx(p, lbxproxy.EV_RELEASE_CMAP)
    assert struct.unpack_from("<I", ev.data, 4)[0] == cmap.id
    time.sleep(0.3)
    sync(p, 0)
    assert all(t.is_alive() for t in waiting)
    assert not lbx_events(p, lbxproxy.EV_RELEASE_CMAP)
    p.release_cmap(1, cmap.id)
    for t in waiting:
        t.join(5)
        assert t.result is not None
    assert waiting[0].result.red == 0xffff
    other.close()


@pytest.mark.parametrize("freed,runs", [
    ([10, 7, 5, 6], [(5, 7), (10, 10)]),
    ([5, 9], [(5, 5), (9, 9)]),
])
def test_freed_cells_are_reported_in_runs(d, p, freed, runs):
    cmap = new_map(d, X.PseudoColor)
    assert cmap.alloc_color_cells(False, 12, 0).pixels == list(range(12))
    p.grab_cmap(1, cmap.id)
    cmap.free_colors(freed, 0)
    d.sync()
    seen = [struct.unpack_from("<III", next_lbx(p, lbxproxy.EV_FREE_CELLS).data, 4)
            for _ in runs]
    assert seen == [(cmap.id, a, b) for a, b in runs]
    sync(p, 0)
    assert not lbx_events(p, lbxproxy.EV_FREE_CELLS)
    assert all(px not in p.grabs[cmap.id].cells for px in freed)


def test_a_smart_grab_again_needs_no_data_until_somebody_allocates(d, p):
    cmap = new_map(d, X.PseudoColor)
    cmap.alloc_color(0x8000, 0x8000, 0x8000)
    first = grab_reply(p, cmap.id)
    assert first.data[1] == 7
    p.release_cmap(1, cmap.id)
    again = grab_reply(p, cmap.id)
    assert again.data[1] == 0x80 and len(again.data) == 32
    p.release_cmap(1, cmap.id)
    cmap.alloc_color(0x1000, 0x2000, 0x3000)
    third = grab_reply(p, cmap.id)
    assert third.data[1] == 7
    assert parse_cells(7, third.data[8:]) == [[(4, 0, 1, [(0x80, 0x80, 0x80), (0x10, 0x20, 0x30)])]]


def test_the_proxy_answers_allocations_from_its_grab(xserver, d, p):
    cmap = new_map(d, X.PseudoColor)
    red = cmap.alloc_color(0xff00, 0, 0).pixel
    p.grab_cmap(1, cmap.id)
    assert p.alloc_color(1, cmap.id, (0xff00, 0, 0)) == red   # one more reference
    blue = p.alloc_color(1, cmap.id, (0, 0, 0xff00))
    assert blue == 1
    assert errors_after(p) == []
    p.release_cmap(1, cmap.id)
    sync(p, 1)
    got = cmap.query_colors([red, blue])
    assert [(c.red >> 8, c.green >> 8, c.blue >> 8) for c in got] == [(0xff, 0, 0), (0, 0, 0xff)]
    # Client 1 holds both cells: red stays when its first owner frees it.
    cmap.free_colors([red], 0)
    d.sync()
    q = LbxProxy(xserver.port)
    assert q.start(PLAIN)[0] == 1
    assert q.connect(1).kind == "setup"
    flags, lists = q.grab_cmap(1, cmap.id)
    assert [item[:3] for item in lists[0]] == [(4, 0, 1)]
    q.close()


def test_allocations_the_server_would_not_give(d, p):
    cmap = new_map(d, X.PseudoColor)
    cmap.alloc_color(0xff00, 0, 0)
    unheld = new_map(d, X.PseudoColor)
    d.sync()
    p.grab_cmap(1, cmap.id)
    alloc = lbxproxy.ALLOC_COLOR
    # Red lives in cell 0; the proxy claims cell 50 for it.
    p.send(1, p.lbx(alloc, struct.pack("<IIHHH2x", cmap.id, 50, 0xff00, 0, 0)))
    assert errors_after(p) == [(BAD_ALLOC, alloc)]
    p.send(1, p.lbx(alloc, struct.pack("<IIHHH2x", unheld.id, 0, 0, 0, 0)))
    assert errors_after(p) == [(BAD_ACCESS, alloc)]
    p.send(1, p.lbx(alloc, struct.pack("<IIHHH2x", 0x1234567, 0, 0, 0, 0)))
    assert errors_after(p) == [(BAD_COLOR, alloc)]
    p.send(1, p.lbx(lbxproxy.INCREMENT_PIXEL, struct.pack("<II", cmap.id, 256)))
    assert errors_after(p) == [(2, lbxproxy.INCREMENT_PIXEL)]


def test_a_proxy_that_leaves_gives_its_grabs_back(xserver, d, p):
    cmap = new_map(d, X.PseudoColor)
    p.grab_cmap(1, cmap.id)
    p.answering = False
    t = in_thread(lambda: cmap.alloc_color(0, 0xff00, 0))
    next_lbx(p, lbxproxy.EV_RELEASE_CMAP)
    p.close()
    t.join(5)
    assert not t.is_alive() and t.result.green >> 8 == 0xff
    # The map is free for the next proxy.
    q = LbxProxy(xserver.port)
    assert q.start(PLAIN)[0] == 1
    assert q.connect(1).kind == "setup"
    assert q.grab_cmap(1, cmap.id)[0] == 7
    q.close()


def test_a_second_proxy_waits_for_the_first(xserver, d, p):
    cmap = new_map(d, X.PseudoColor)
    p.grab_cmap(1, cmap.id)
    q = LbxProxy(xserver.port)
    assert q.start(PLAIN)[0] == 1
    assert q.connect(1).kind == "setup"
    q.send(1, q.lbx(lbxproxy.GRAB_CMAP, struct.pack("<I", cmap.id)))
    next_lbx(p, lbxproxy.EV_RELEASE_CMAP)   # answered by p
    m = q.next_for(1, ("reply",))
    assert m.data[1] == 7
    q.close()


def test_a_colour_request_of_the_other_byte_order_waits_and_runs_as_sent(xserver, d, p):
    cmap = new_map(d, X.PseudoColor)
    p.grab_cmap(1, cmap.id)
    msb = MsbClient(xserver.port)
    msb.send(84, 0, struct.pack(">IHHH2x", cmap.id, 0x1200, 0x3400, 0x5600))
    next_lbx(p, lbxproxy.EV_RELEASE_CMAP)   # answered by the proxy
    r = msb.reply()
    assert r[0] == 1 and struct.unpack_from(">H", r, 2)[0] == 1
    red, green, blue = struct.unpack_from(">HHH", r, 8)
    assert (red >> 8, green >> 8, blue >> 8) == (0x12, 0x34, 0x56)
    assert struct.unpack_from(">I", r, 16)[0] == 0
    msb.close()


def test_the_grabbers_own_connection_allocates_at_once(d, p):
    cmap = new_map(d, X.PseudoColor)
    p.grab_cmap(1, cmap.id)
    p.send(0, struct.pack("<BxHIHHH2x", 84, 4, cmap.id, 0xff00, 0xff00, 0))
    m = p.next_for(0, ("reply", "error"))
    assert m.kind == "reply"
    sync(p, 0)
    assert not lbx_events(p, lbxproxy.EV_RELEASE_CMAP)
