"""Property values that a low-bandwidth proxy keeps: the proxy writes a
value by its description alone and the server asks for the bytes when an
ordinary python3-xlib client beside the proxy needs them."""

import contextlib
import os
import pathlib
import struct
import threading
import time

import pytest
import Xlib.display
from Xlib import X, Xatom

import lbxproxy
from conftest import ServerStartError, start_server, stop_server
from lbxproxy import LbxProxy, MsbClient, PLAIN, request, setup_bytes

BAD_VALUE, BAD_ATOM, BAD_LENGTH = 2, 5, 16
X_CHANGE_WINDOW_ATTRIBUTES, PROPERTY_CHANGE_MASK = 2, 1 << 22
PROPERTY_TAG = 3
MIT = b"MIT-MAGIC-COOKIE-1"


@contextlib.contextmanager
def running(tmp_path, args=("-ac",), env=None):
    try:
        server = start_server(tmp_path, args=args, env=env)
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    try:
        yield server
        assert server.proc.poll() is None, server.stderr()
        err = server.stderr()
        assert "Sanitizer" not in err and "runtime error" not in err, err
    finally:
        stop_server(server)


@pytest.fixture
def xserver(tmp_path):
    with running(tmp_path) as server:
        yield server


def started(server, client=1, **kw):
    p = LbxProxy(server.port, **kw)
    assert p.start(PLAIN)[0] == 1
    assert p.connect(client).kind == "setup"
    return p


def root_of(p):
    vendor = struct.unpack_from("<H", p.setup_reply, 24)[0]
    return struct.unpack_from("<I", p.setup_reply, 8 + 32 + lbxproxy.pad4(vendor) +
                              8 * p.setup_reply[29])[0]


def sync(p, client):
    p.send(client, p.lbx(lbxproxy.SYNC))
    return p.next_for(client, ("reply",))


def lbx_events(p, sub):
    return [m for m in p.pending if m.kind == "lbx" and m.data[1] == sub]


def next_lbx(p, sub):
    """The next LBX event of the subtype to the proxy's own connection."""
    while True:
        m = p.next_for(0, ("lbx",))
        if m.data[1] == sub:
            return m


def in_thread(fn):
    """Runs fn in a thread; the thread, whose .result is fn's value."""
    t = threading.Thread(target=lambda: setattr(t, "result", fn()), daemon=True)
    t.result = None
    t.start()
    return t


def error_of(m):
    assert m.kind == "error", m
    return m.data[1], struct.unpack_from("<I", m.data, 4)[0]


def test_waiting_readers_get_the_value_after_one_request_for_it(xserver):
    p = started(xserver)
    root = root_of(p)
    d1 = Xlib.display.Display(xserver.DISPLAY)
    d2 = Xlib.display.Display(xserver.DISPLAY)
    atom = d1.intern_atom("LBX_HELD")
    tag = p.change_property(1, root, atom, Xatom.STRING, 8, b"kept by the proxy")
    assert tag
    p.answering = False
    readers = [in_thread(lambda d=d: d.screen().root.get_full_property(atom, X.AnyPropertyType))
               for d in (d1, d2)]
    ev = next_lbx(p, lbxproxy.EV_SEND_TAG)
    assert struct.unpack_from("<II", ev.data, 4) == (tag, PROPERTY_TAG)
    time.sleep(0.3)
    sync(p, 0)
    # Both wait; only the first asked for the data.
    assert all(t.is_alive() for t in readers)
    assert not lbx_events(p, lbxproxy.EV_SEND_TAG)
    value = p.held[tag]
    p.send(0, p.lbx(lbxproxy.TAG_DATA, struct.pack("<II", tag, len(value)) + value))
    for t in readers:
        t.join(5)
        assert t.result.value == b"kept by the proxy"
    # The server has the bytes now: nobody waits any more.
    assert d1.screen().root.get_full_property(atom, X.AnyPropertyType).value == value
    d1.close()
    d2.close()
    p.close()


def test_holders_get_the_tag_alone_and_an_ordinary_replace_invalidates_it(xserver):
    owner = started(xserver)
    reader = started(xserver)
    root = root_of(owner)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_SHARED")
    tag = owner.change_property(1, root, atom, Xatom.STRING, 8, b"abcdef")
    # The owner holds it: the tag, no data, length 0.
    owner.send(1, owner.lbx(lbxproxy.GET_PROPERTY,
                            struct.pack("<IIIBxxxII", root, atom, 0, 0, 0, 100)))
    m = owner.next_for(1, ("reply",))
    assert len(m.data) == 32 and struct.unpack_from("<I", m.data, 4)[0] == 0
    assert struct.unpack_from("<IIII", m.data, 8) == (Xatom.STRING, 0, 0, tag)
    # Another proxy waits for the owner's data, then holds them too.
    reader.send(1, reader.lbx(lbxproxy.GET_PROPERTY,
                              struct.pack("<IIIBxxxII", root, atom, 0, 0, 0, 100)))
    next_lbx(owner, lbxproxy.EV_SEND_TAG)
    fmt, ptype, after, items, got_tag, data = parse_getprop(reader.next_for(1, ("reply",)))
    assert (fmt, ptype, after, items, got_tag, data) == (8, Xatom.STRING, 0, 6, tag, b"abcdef")
    assert reader.get_property(1, root, atom) == (8, Xatom.STRING, 0, 0, tag, b"")
    # An ordinary replace: every holder drops its copy.
    d.screen().root.change_property(atom, Xatom.STRING, 8, b"new")
    d.sync()
    for p in (owner, reader):
        ev = next_lbx(p, lbxproxy.EV_INVALIDATE_TAG)
        assert struct.unpack_from("<II", ev.data, 4) == (tag, PROPERTY_TAG)
    fmt, ptype, after, items, new_tag, data = reader.get_property(1, root, atom)
    assert (items, data) == (3, b"new") and new_tag not in (0, tag)
    d.close()
    owner.close()
    reader.close()


def parse_getprop(m):
    fmt = m.data[1]
    ptype, after, items, tag = struct.unpack_from("<IIII", m.data, 8)
    return fmt, ptype, after, items, tag, m.data[32:32 + items * max(fmt // 8, 1)]


def test_an_append_waits_for_the_value_then_appends(xserver):
    p = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_GROWS")
    p.change_property(1, root, atom, Xatom.INTEGER, 32, struct.pack("<II", 1, 2))

    def append():
        d.screen().root.change_property(atom, Xatom.INTEGER, 32, [3], X.PropModeAppend)
        d.sync()
    t = in_thread(append)
    next_lbx(p, lbxproxy.EV_SEND_TAG)   # answered by the proxy
    t.join(5)
    assert not t.is_alive()
    assert list(d.screen().root.get_full_property(atom, Xatom.INTEGER).value) == [1, 2, 3]
    d.close()
    p.close()


def test_property_notify_and_delete_through_get_property(xserver):
    p = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_NOTIFIED")
    d.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
    d.sync()
    tag = p.change_property(1, root, atom, Xatom.STRING, 8, b"12345678")
    ev = d.next_event()
    assert (ev.type, ev.atom, ev.state) == (X.PropertyNotify, atom, X.PropertyNewValue)
    # A delete that does not read to the end keeps the property.
    assert p.get_property(1, root, atom, delete=True, length=1)[:5] == (8, Xatom.STRING, 4, 0,
                                                                        tag)
    t = in_thread(lambda: d.screen().root.get_full_property(atom, X.AnyPropertyType))
    next_lbx(p, lbxproxy.EV_SEND_TAG)
    t.join(5)
    assert t.result.value == b"12345678"
    # One that does announces the deletion, and the tag goes with it.
    assert p.get_property(1, root, atom, delete=True)[2] == 0
    ev = d.next_event()
    assert (ev.type, ev.atom, ev.state) == (X.PropertyNotify, atom, X.PropertyDelete)
    assert d.screen().root.get_full_property(atom, X.AnyPropertyType) is None
    assert p.get_property(1, root, atom) == (0, 0, 0, 0, 0, b"")
    d.close()
    p.close()


def test_a_server_held_value_gets_a_tag_and_is_sent_whole(xserver):
    p = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_SERVER_HELD")
    d.screen().root.change_property(atom, Xatom.STRING, 8, b"0123456789")
    d.sync()
    # Asked for 4 bytes from 4: the proxy gets the whole value and a tag.
    fmt, ptype, after, items, tag, data = p.get_property(1, root, atom, offset=1, length=1)
    assert (after, items, data) == (2, 10, b"0123456789") and tag
    # Asked for another type: the element count as bytes after.
    longs = d.intern_atom("LBX_LONGS")
    d.screen().root.change_property(longs, Xatom.INTEGER, 32, [1, 2, 3])
    d.sync()
    assert p.get_property(1, root, longs, type_=Xatom.STRING)[:5] == (32, Xatom.INTEGER, 3, 0, 0)
    d.close()
    p.close()


@pytest.mark.parametrize("body,error", [
    # Format 32 with a count whose value would not fit in one request.
    (struct.pack("<BBxxI", 32, 0, 0x00400000), BAD_LENGTH),
    (struct.pack("<BBxxI", 8, 0, 0x3ffffffa), BAD_LENGTH),
    (struct.pack("<BBxxI", 8, 3, 1), BAD_VALUE),
    (struct.pack("<BBxxI", 12, 0, 1), BAD_VALUE),
])
def test_change_property_checks(xserver, body, error):
    p = started(xserver)
    root = root_of(p)
    p.send(1, p.lbx(lbxproxy.CHANGE_PROPERTY, struct.pack("<III", root, Xatom.WM_NAME,
                                                          Xatom.STRING) + body))
    assert p.next_for(1, ("error", "reply")).data[1] == error
    p.close()


@pytest.mark.parametrize("offset", [3, 0x40000000, 0xFFFFFFFF])
def test_get_property_offset_past_the_data(xserver, offset):
    p = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_SHORT")
    d.screen().root.change_property(atom, Xatom.STRING, 8, b"12345678")
    d.sync()
    assert error_of(p.get_property(1, root, atom, offset=offset)) == (BAD_VALUE, offset)
    d.close()
    p.close()


def test_tag_data_longer_than_its_request(xserver):
    p = started(xserver)
    root = root_of(p)
    tag = p.change_property(1, root, Xatom.WM_NAME, Xatom.STRING, 8, b"abcd")
    p.send(0, p.lbx(lbxproxy.TAG_DATA, struct.pack("<II", tag, 9) + b"abcd"))
    code, _ = error_of(p.next_for(0, ("error",)))
    assert code == BAD_LENGTH
    p.close()


def test_a_value_changed_while_its_data_travel(xserver):
    p = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    other = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_RACED")
    tag = p.change_property(1, root, atom, Xatom.STRING, 8, b"old")
    p.answering = False
    t = in_thread(lambda: d.screen().root.get_full_property(atom, X.AnyPropertyType))
    next_lbx(p, lbxproxy.EV_SEND_TAG)
    other.screen().root.change_property(atom, Xatom.STRING, 8, b"newer")
    other.sync()
    # The reader runs again and finds the new value; the late data change
    # nothing.
    t.join(5)
    assert t.result.value == b"newer"
    p.send(0, p.lbx(lbxproxy.TAG_DATA, struct.pack("<II", tag, 3) + b"old"))
    sync(p, 0)
    assert other.screen().root.get_full_property(atom, X.AnyPropertyType).value == b"newer"
    d.close()
    other.close()
    p.close()


def test_a_proxy_that_leaves_takes_its_values_along(xserver):
    p = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_GONE")
    p.change_property(1, root, atom, Xatom.STRING, 8, b"only here")
    p.answering = False
    t = in_thread(lambda: d.screen().root.get_full_property(atom, X.AnyPropertyType))
    next_lbx(p, lbxproxy.EV_SEND_TAG)
    p.close()
    t.join(5)
    assert not t.is_alive()
    prop = t.result
    assert prop is not None and prop.value == b"" and prop.property_type == Xatom.STRING
    d.close()


def policy_root(tmp_path, text):
    root = tmp_path / "root"
    root.mkdir()
    staged = pathlib.Path(os.environ["X11ROOT"])
    (root / "Corvane").symlink_to(staged / "Corvane")
    (root / "policy").mkdir()
    (root / "policy" / "test").write_text(text)
    return {"X11ROOT": str(root)}


def test_an_untrusted_proxy_follows_the_site_policy(tmp_path):
    env = policy_root(tmp_path, "version-1\nproperty LBX_IGNORED any ar iw\n"
                                "property LBX_REFUSED any ar\nproperty LBX_QUIET any ir\n"
                                "property LBX_SECRET any\n")
    with running(tmp_path, args=("-ac", "-sp", "/policy/test"), env=env) as server:
        trusted = Xlib.display.Display(server.DISPLAY)
        cookie = bytes(trusted.security_generate_authorization(
            MIT.decode(), timeout=0, trust_level=1).auth_data_return)
        p = LbxProxy(server.port, auth=(MIT, cookie))
        assert p.start(PLAIN)[0] == 1
        assert p.connect(1, setup_bytes(auth_name=MIT, auth_data=cookie)).kind == "setup"
        root = root_of(p)
        ignored = trusted.intern_atom("LBX_IGNORED")
        refused = trusted.intern_atom("LBX_REFUSED")
        assert p.change_property(1, root, ignored, Xatom.STRING, 8, b"x") == 0
        assert trusted.screen().root.get_full_property(ignored, X.AnyPropertyType) is None
        assert error_of(p.change_property(1, root, refused, Xatom.STRING, 8, b"x")) == \
            (BAD_ATOM, refused)
        assert trusted.screen().root.get_full_property(refused, X.AnyPropertyType) is None
        # Reading goes by the policy too: nothing to see, or the Atom error.
        quiet = trusted.intern_atom("LBX_QUIET")
        secret = trusted.intern_atom("LBX_SECRET")
        for atom in (quiet, secret):
            trusted.screen().root.change_property(atom, Xatom.STRING, 8, b"trusted only")
        trusted.sync()
        fmt, ptype, after, items, tag, data = p.get_property(1, root, quiet)
        assert (after, items, tag, data) == (0, 0, 0, b"")
        assert error_of(p.get_property(1, root, secret)) == (BAD_ATOM, secret)
        trusted.close()
        p.close()


def test_requests_of_the_other_byte_order_wait_and_run_as_sent(xserver):
    p = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_SHORTS")
    p.change_property(1, root, atom, Xatom.INTEGER, 16, struct.pack("<HH", 0x0102, 0x0304))
    msb = MsbClient(xserver.port)
    # An append of two shorts: swapped by its handler, turned back when it
    # waits, swapped again when it runs.
    msb.send(18, 2, struct.pack(">IIIBxxxI", root, atom, Xatom.INTEGER, 16, 2) +
             struct.pack(">HH", 0x0506, 0x0708))
    next_lbx(p, lbxproxy.EV_SEND_TAG)
    msb.send(20, 0, struct.pack(">IIIII", root, atom, 0, 0, 100))
    r = msb.reply()
    fmt, seq, length, ptype, after, items = struct.unpack_from(">xBHIIII", r)
    assert (fmt, seq, ptype, after, items) == (16, 2, Xatom.INTEGER, 0, 4)
    assert struct.unpack_from(">4H", r, 32) == (0x0102, 0x0304, 0x0506, 0x0708)
    # A read that waits comes back as sent too.
    p.change_property(1, root, atom, Xatom.INTEGER, 32, struct.pack("<I", 0x0a0b0c0d))
    msb.send(20, 0, struct.pack(">IIIII", root, atom, Xatom.INTEGER, 0, 1))
    next_lbx(p, lbxproxy.EV_SEND_TAG)
    r = msb.reply()
    assert struct.unpack_from(">H", r, 2)[0] == 3
    assert struct.unpack_from(">IIII", r, 8) == (Xatom.INTEGER, 0, 1, 0) and \
        struct.unpack_from(">I", r, 32)[0] == 0x0a0b0c0d
    msb.close()
    d.close()
    p.close()


def test_a_carried_client_reads_a_value_its_proxy_keeps(xserver):
    import socket
    from conftest import reserve_display
    p = started(xserver, client=9)
    atom = struct.unpack_from("<I", sync_intern(p, 9, b"LBX_RELAYED"), 8)[0]
    p.change_property(9, root_of(p), atom, Xatom.STRING, 8, b"from the proxy")
    res = reserve_display()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 6000 + res.number))
    listener.listen(4)
    p.relay(listener)
    try:
        d = Xlib.display.Display(f"127.0.0.1:{res.number}")
        assert d.screen().root.get_full_property(atom, X.AnyPropertyType).value == \
            b"from the proxy"
        d.close()
    finally:
        p.stop()
        listener.close()
        res.release()
        p.close()


def sync_intern(p, client, name):
    p.send(client, request(16, 0, struct.pack("<H2x", len(name)) + name))
    return p.next_for(client, ("reply",)).data


def test_a_proxys_own_connection_waits_for_another_proxys_value(xserver):
    p = started(xserver)
    q = started(xserver)
    root = root_of(p)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_OWN")
    p.change_property(1, root, atom, Xatom.STRING, 8, b"abc")
    q.send(0, struct.pack("<BBHIIIII", 20, 0, 6, root, atom, 0, 0, 10))
    next_lbx(p, lbxproxy.EV_SEND_TAG)
    assert q.next_for(0, ("reply",)).data[32:35] == b"abc"
    # Its carried clients go on meanwhile and afterwards.
    assert sync(q, 1).data[0] == 1
    # The owner's own connection cannot wait for itself.
    p.change_property(1, root, atom, Xatom.STRING, 8, b"again")
    p.send(0, struct.pack("<BBHIIIII", 20, 0, 6, root, atom, 0, 0, 10))
    code, _ = error_of(p.next_for(0, ("error", "reply")))
    assert code == 17   # Implementation
    assert sync(p, 0).data[0] == 1
    d.close()
    p.close()
    q.close()
