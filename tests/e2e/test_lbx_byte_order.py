"""A low-bandwidth proxy of either byte order: the same requests get the
same answers, each in the proxy's own order."""

import struct
import threading

import pytest
import Xlib.display
from Xlib import X, Xatom

import lbxproxy
from conftest import ServerStartError, start_server, stop_server
from lbxproxy import LbxProxy, PLAIN, request

BAD_REQUEST, BAD_ALLOC, BAD_LENGTH = 1, 11, 16
X_GET_ATOM_NAME = 17
PROPERTY_TAG = 3
ORDERS = pytest.mark.parametrize("order", ["<", ">"], ids=["lsb", "msb"])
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


def started(xserver, order):
    p = LbxProxy(xserver.port, order=order)
    assert p.start(PLAIN)[0] == 1
    assert p.connect(1).kind == "setup"
    return p


def root_of(p):
    o = p.o
    vendor = struct.unpack_from(o + "H", p.setup_reply, 24)[0]
    return struct.unpack_from(o + "I", p.setup_reply, 8 + 32 + lbxproxy.pad4(vendor) +
                              8 * p.setup_reply[29])[0]


def error_of(p, m):
    assert m.kind == "error", m
    return m.data[1], struct.unpack_from(p.o + "H", m.data, 8)[0], m.data[10]


@ORDERS
def test_intern_atoms_of_three_names(xserver, order):
    p = started(xserver, order)
    names = [b"LBX_ONE", b"LBX_SECOND", b"LBX_3"]
    body = struct.pack(order + "H", len(names)) + b"".join(
        struct.pack(order + "H", len(n)) + n for n in names)
    p.send(0, p.lbx(lbxproxy.INTERN_ATOMS, body))
    m = p.next_for(0, ("reply",))
    atoms = struct.unpack_from(order + "3I", m.data, 8)
    for atom, name in zip(atoms, names):
        p.send(1, request(X_GET_ATOM_NAME, 0, struct.pack(order + "I", atom), order))
        r = p.next_for(1, ("reply",))
        assert r.data[32:32 + struct.unpack_from(order + "H", r.data, 8)[0]] == name
    p.close()


@ORDERS
def test_tag_data_of_a_held_value_is_read_in_the_proxys_order(xserver, d, order):
    p = started(xserver, order)
    atom = d.intern_atom("LBX_HELD_WORDS")
    words = (1, 0x1234, 0xFFFE)
    value = struct.pack(order + "3H", *words)
    tag = p.change_property(1, root_of(p), atom, Xatom.INTEGER, 16, value)
    assert tag
    p.answering = False
    result = {}
    reader = threading.Thread(target=lambda: result.setdefault(
        "prop", d.screen().root.get_full_property(atom, X.AnyPropertyType)), daemon=True)
    reader.start()
    while True:
        ev = p.next_for(0, ("lbx",))
        if ev.data[1] == lbxproxy.EV_SEND_TAG:
            break
    assert struct.unpack_from(order + "II", ev.data, 4) == (tag, PROPERTY_TAG)
    p.send(0, p.lbx(lbxproxy.TAG_DATA, struct.pack(order + "II", tag, len(value)) + value))
    reader.join(5)
    assert tuple(result["prop"].value) == words
    p.close()


@ORDERS
def test_grab_cmap_describes_the_cells(xserver, d, order):
    p = started(xserver, order)
    screen = d.screen()
    visual = next(v for dep in screen.allowed_depths for v in dep.visuals
                  if v.visual_class == X.PseudoColor)
    cmap = screen.root.create_colormap(visual.visual_id, X.AllocNone)
    for rgb in TEN:
        cmap.alloc_color(*rgb)
    d.sync()
    p.send(1, p.lbx(lbxproxy.GRAB_CMAP, struct.pack(order + "I", cmap.id)))
    m = p.next_for(1, ("reply", "error"))
    assert m.kind == "reply" and m.data[1] == 7
    data = bytes([4, 0, 9]) + b"".join(bytes(v >> 8 for v in rgb) for rgb in TEN) + b"\0"
    assert struct.unpack_from(order + "I", m.data, 4)[0] == (len(data) - 24 + 3) // 4
    assert m.data[8:8 + len(data)] == data
    p.close()


@ORDERS
def test_query_extension_reads_the_name_length_in_the_proxys_order(xserver, order):
    p = started(xserver, order)
    name = b"LBX"
    p.send(1, p.lbx(lbxproxy.QUERY_EXTENSION, struct.pack(order + "I", len(name)) + name))
    m = p.next_for(1, ("reply", "error"))
    assert m.kind == "reply", m
    assert struct.unpack_from(order + "H", m.data, 2)[0] == 1
    p.close()


@pytest.mark.parametrize("order,code", [("<", BAD_ALLOC), (">", BAD_REQUEST)],
                         ids=["lsb", "msb"])
def test_end_large_request_that_reaches_the_dispatcher(xserver, order, code):
    p = started(xserver, order)
    p.send(1, p.lbx(lbxproxy.END_LARGE))
    assert error_of(p, p.next_for(1, ("error",)))[:2] == (code, lbxproxy.END_LARGE)
    p.close()


@ORDERS
def test_get_win_attr_and_geom_reads_the_window_in_the_proxys_order(xserver, order):
    p = started(xserver, order)
    root = root_of(p)
    p.send(0, p.lbx(lbxproxy.GET_WIN_ATTR_AND_GEOM, struct.pack(order + "I", root)))
    m = p.next_for(0, ("reply", "error"))
    assert m.kind == "reply" and len(m.data) == 60, m
    assert struct.unpack_from(order + "I", m.data, 44)[0] == root
    p.close()


def next_lbx(p, sub):
    while True:
        m = p.next_for(0, ("lbx",))
        if m.data[1] == sub:
            return m


@ORDERS
def test_a_grab_cmap_that_waits_runs_as_sent(xserver, d, order):
    p = started(xserver, order)
    q = started(xserver, order)
    screen = d.screen()
    visual = next(v for dep in screen.allowed_depths for v in dep.visuals
                  if v.visual_class == X.PseudoColor)
    cmap = screen.root.create_colormap(visual.visual_id, X.AllocNone)
    d.sync()
    assert p.grab_cmap(1, cmap.id)[0] == 7
    q.send(1, q.lbx(lbxproxy.GRAB_CMAP, struct.pack(order + "I", cmap.id)))
    next_lbx(p, lbxproxy.EV_RELEASE_CMAP)   # answered by p
    m = q.next_for(1, ("reply", "error"))
    assert m.kind == "reply" and m.data[1] == 7, m
    q.close()
    p.close()


@ORDERS
def test_a_get_property_that_waits_runs_as_sent(xserver, d, order):
    p = started(xserver, order)
    q = started(xserver, order)
    root = root_of(p)
    atom = d.intern_atom("LBX_WAITED_FOR")
    value = struct.pack(order + "2I", 0x01020304, 0x05060708)
    assert p.change_property(1, root, atom, Xatom.INTEGER, 32, value)
    q.send(1, q.lbx(lbxproxy.GET_PROPERTY,
                    struct.pack(order + "IIIBxxxII", root, atom, Xatom.INTEGER, 0, 0, 10)))
    next_lbx(p, lbxproxy.EV_SEND_TAG)   # answered by p
    m = q.next_for(1, ("reply", "error"))
    assert m.kind == "reply", m
    assert m.data[1] == 32 and struct.unpack_from(order + "II", m.data, 8) == (Xatom.INTEGER, 0)
    assert struct.unpack_from(order + "I", m.data, 16)[0] == 2
    assert m.data[32:40] == value
    q.close()
    p.close()


@ORDERS
@pytest.mark.parametrize("body", [
    lambda o: b"",                                              # no count
    lambda o: struct.pack(o + "HH", 2, 3) + b"abc",             # second name missing
    lambda o: struct.pack(o + "HH", 1, 200) + b"abcdef",        # runs past the end
], ids=["no-count", "missing", "past-end"])
def test_intern_atoms_names_inside_the_request_in_either_order(xserver, order, body):
    p = started(xserver, order)
    p.send(0, p.lbx(lbxproxy.INTERN_ATOMS, body(order)))
    assert error_of(p, p.next_for(0, ("error",)))[:2] == (BAD_LENGTH, lbxproxy.INTERN_ATOMS)
    p.close()


@ORDERS
def test_get_win_attr_and_geom_is_the_two_core_replies_in_either_order(xserver, d, order):
    p = started(xserver, order)
    w = d.screen().root.create_window(-3, 7, 40, 30, 2, X.CopyFromParent,
                                      event_mask=X.ExposureMask | X.KeyPressMask,
                                      do_not_propagate_mask=X.ButtonPressMask,
                                      bit_gravity=X.StaticGravity, win_gravity=X.SouthGravity,
                                      backing_pixel=0x01020304)
    w.map()
    d.sync()
    wid = struct.pack(order + "I", w.id)
    p.send(1, request(3, 0, wid, order))     # GetWindowAttributes
    wa = p.next_for(1, ("reply", "error")).data
    p.send(1, request(14, 0, wid, order))    # GetGeometry
    geom = p.next_for(1, ("reply", "error")).data
    p.send(1, p.lbx(lbxproxy.GET_WIN_ATTR_AND_GEOM, wid))
    m = p.next_for(1, ("reply", "error"))
    assert m.kind == "reply" and len(m.data) == 60, m
    assert struct.unpack_from(order + "I", m.data, 4)[0] == 7
    assert m.data[1] == wa[1] and m.data[8:42] == wa[8:42]
    assert m.data[44:58] == geom[8:22] and m.data[58] == geom[1]
    assert m.data[42:44] == b"\0\0" and m.data[59] == 0
    assert struct.unpack_from(order + "hh", m.data, 48) == (-3, 7)
    p.close()


@ORDERS
def test_intern_atoms_past_the_reply_head_in_either_order(xserver, d, order):
    p = started(xserver, order)
    names = [b"LBX_MANY_%d" % i for i in range(9)]
    body = struct.pack(order + "H", len(names)) + b"".join(
        struct.pack(order + "H", len(n)) + n for n in names)
    p.send(0, p.lbx(lbxproxy.INTERN_ATOMS, body))
    m = p.next_for(0, ("reply",))
    assert len(m.data) == 4 * len(names) + 8
    assert struct.unpack_from(order + "I", m.data, 4)[0] == 3
    atoms = struct.unpack_from(order + "9I", m.data, 8)
    assert list(atoms) == [d.intern_atom(n.decode(), only_if_exists=True) for n in names]
    p.close()
