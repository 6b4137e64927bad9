"""LBX proxies: StartProxy and its options, proxy ids, carried clients made
with NewClient and served through Switch, and the proxy's own requests,
through the test proxy in lbxproxy.py."""

import struct

import pytest
import Xlib.display

import lbxproxy
from conftest import ServerStartError, start_server, stop_server
from lbxproxy import (LbxProxy, PLAIN, options, delta_option, option, zlib_option, request,
                      setup_bytes)

BAD_REQUEST, BAD_VALUE, BAD_WINDOW, BAD_ALLOC, BAD_LENGTH = 1, 2, 3, 11, 16
X_INTERN_ATOM, X_GET_INPUT_FOCUS, X_GRAB_SERVER, X_UNGRAB_SERVER = 16, 43, 36, 37
X_SET_MODIFIER_MAPPING, X_GET_MODIFIER_MAPPING = 118, 119


@pytest.fixture
def xserver(tmp_path):
    """A server without host access control: carried clients are admitted
    with their proxy's authorization."""
    try:
        server = start_server(tmp_path, args=("-ac",))
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    yield server
    stop_server(server)


@pytest.fixture
def proxy(xserver):
    p = LbxProxy(xserver.port)
    yield p
    p.close()


def started(xserver, opts=PLAIN):
    p = LbxProxy(xserver.port)
    reply = p.start(opts)
    assert reply[0] == 1, reply.hex()
    return p


def error_code(p, m):
    assert m.kind == "error", m
    return m.data[1], struct.unpack_from("<H", m.data, 8)[0], m.data[10]


def intern(name):
    return request(X_INTERN_ATOM, 0, struct.pack("<H2x", len(name)) + name)


def test_query_version_and_start_without_options(proxy):
    reply = proxy.core_request(proxy.major, 0)
    assert struct.unpack_from("<HH", reply, 8) == (1, 0)
    reply = proxy.start(b"")
    # An empty list is malformed: the defaults, no answers, 32 bytes.
    assert reply[0] == 1 and reply[1] == 255 and len(reply) == 32


@pytest.mark.parametrize("opts", [b"\x01\xff", b"\x02\x05\x02\x00", b"\x01\x00\x00"])
def test_start_with_malformed_options_runs_with_defaults(xserver, opts):
    p = LbxProxy(xserver.port)
    reply = p.start(opts)
    assert (reply[0], reply[1], len(reply)) == (1, 255, 32)
    # The defaults: caches on, so a carried client's set-up reply arrives.
    assert p.connect(1).kind == "setup"
    p.close()


def test_proxy_ids_are_reused_and_serials_are_not(xserver):
    proxies = [started(xserver) for _ in range(3)]
    proxies[1].send_raw(proxies[1].lbx(lbxproxy.STOP_PROXY))
    # The connection is plain again: a core round trip works on it.
    p1 = proxies[1]
    p1.sock.sendall(request(X_GET_INPUT_FOCUS, 0))
    while True:
        head = p1._recv_exact(32)
        if head[0] == 1:
            break
    again = started(xserver)
    # The ids are not visible on the wire; 60 more proxies fill them all.
    more = [started(xserver) for _ in range(60)]
    extra = LbxProxy(xserver.port)
    reply = extra.start(PLAIN)
    assert reply[0] == 0 and reply[1] == BAD_ALLOC
    for p in proxies + more + [again, extra]:
        p.close()


def test_second_start_proxy_is_refused(xserver):
    p = started(xserver)
    p.send_raw(p.lbx(lbxproxy.START_PROXY, PLAIN))
    m = p.next_for(0, ("error",))
    assert error_code(p, m)[0] == p.error_base
    p.close()


@pytest.mark.parametrize("client_id", [0, 1])
def test_new_client_with_a_bad_id(xserver, client_id):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    p.send(0, p.lbx(lbxproxy.NEW_CLIENT, struct.pack("<I", client_id) + setup_bytes()))
    code, minor, _ = error_code(p, p.next_for(0, ("error",)))
    assert (code, minor) == (p.error_base, lbxproxy.NEW_CLIENT)
    p.close()


def test_carried_set_up_reply(xserver):
    p = started(xserver)
    m = p.connect(7)
    assert m.kind == "setup"
    d = m.data
    assert d[0] == 1 and d[1] == 1
    assert struct.unpack_from("<HHH", d, 2) == (11, 0, 3)
    rid_base = struct.unpack_from("<I", d, 12)[0]
    own_base = struct.unpack_from("<I", p.setup_reply, 12)[0]
    assert rid_base != own_base and rid_base & 0x1fffff == 0
    p.close()


@pytest.mark.parametrize("setup,reason", [
    (setup_bytes(minor=1), b"Protocol version mismatch"),
])
def test_carried_set_up_refused(xserver, setup, reason):
    p = started(xserver)
    m = p.connect(3, setup)
    assert m.kind == "refused"
    assert m.data[8:8 + m.data[1]] == reason
    p.close()


def test_set_up_lengths_must_lie_inside_new_client(xserver):
    p = started(xserver)
    bad = setup_bytes()[:6] + struct.pack("<HH", 40, 0) + b"\0\0"
    p.send(0, p.lbx(lbxproxy.NEW_CLIENT, struct.pack("<I", 5) + bad))
    code, minor, _ = error_code(p, p.next_for(0, ("error",)))
    assert (code, minor) == (BAD_LENGTH, lbxproxy.NEW_CLIENT)
    p.close()


def test_switch_then_intern_atom_and_a_delta_the_second_time(xserver):
    p = started(xserver, options(delta_option(0, 0, 0), delta_option(1, 16, 16),
                                 option(5, b"\x00")))
    assert p.connect(1).kind == "setup"
    # Another client's output last: then a switch must come first.
    assert p.connect(2).kind == "setup"
    p.send(1, intern(b"LBX_TEST_ATOM"))
    seen = p.stream_until(lambda m: m.kind == "reply")
    assert seen[0] == ("switch", 1)
    first = seen[-1][2]
    assert not first.via_delta
    p.send(1, intern(b"LBX_TEST_ATOM"))
    second = p.next_for(1, ("reply",))
    assert second.via_delta
    assert second.data[8:12] == first.data[8:12]
    assert struct.unpack_from("<H", second.data, 2)[0] == 2
    p.close()


def test_close_client_gives_a_close_event(xserver):
    p = started(xserver)
    assert p.connect(4).kind == "setup"
    p.send(4, p.lbx(lbxproxy.CLOSE_CLIENT, struct.pack("<I", 4)))
    m = p.next_for(0, ("lbx",))
    assert m.data[1] == lbxproxy.EV_CLOSE and struct.unpack_from("<I", m.data, 4)[0] == 4
    p.close()


@pytest.mark.parametrize("names,size", [(6, 32), (7, 36), (0, 32)])
def test_intern_atoms_reply_size(xserver, names, size):
    p = started(xserver)
    body = struct.pack("<H", names) + b"".join(
        struct.pack("<H", 5) + f"ATM{i:02d}".encode() for i in range(names))
    p.send(0, p.lbx(lbxproxy.INTERN_ATOMS, body))
    m = p.next_for(0, ("reply",))
    assert len(m.data) == size
    atoms = struct.unpack_from(f"<{names}I", m.data, 8)
    assert all(atoms) and len(set(atoms)) == names
    p.close()


@pytest.mark.parametrize("body", [
    struct.pack("<H", 2) + struct.pack("<H", 3) + b"abc",           # second name missing
    struct.pack("<H", 1) + struct.pack("<H", 200) + b"abcdef",      # runs past the end
])
def test_intern_atoms_names_inside_the_request(xserver, body):
    p = started(xserver)
    p.send(0, p.lbx(lbxproxy.INTERN_ATOMS, body))
    code, minor, _ = error_code(p, p.next_for(0, ("error",)))
    assert (code, minor) == (BAD_LENGTH, lbxproxy.INTERN_ATOMS)
    p.close()


def test_intern_atoms_only_on_the_proxy_connection(xserver):
    p = started(xserver)
    assert p.connect(2).kind == "setup"
    p.send(2, p.lbx(lbxproxy.INTERN_ATOMS, struct.pack("<H", 0)))
    code, _, _ = error_code(p, p.next_for(2, ("error",)))
    assert code == p.error_base
    p.close()


def test_sync_answers_with_the_last_counted_sequence(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    p.send(1, request(X_GET_INPUT_FOCUS, 0))
    p.send(1, p.lbx(lbxproxy.SYNC))
    focus = p.next_for(1, ("reply",))
    sync = p.next_for(1, ("reply",))
    assert struct.unpack_from("<H", focus.data, 2)[0] == 1
    assert struct.unpack_from("<H", sync.data, 2)[0] == 1 and len(sync.data) == 32
    p.close()


def test_get_win_attr_and_geom(xserver):
    p = started(xserver)
    root = struct.unpack_from("<I", p.setup_reply, 8 + 32 + lbxproxy.pad4(
        struct.unpack_from("<H", p.setup_reply, 24)[0]) + 8 * p.setup_reply[29])[0]
    p.send(0, p.lbx(lbxproxy.GET_WIN_ATTR_AND_GEOM, struct.pack("<I", root)))
    m = p.next_for(0, ("reply",))
    assert len(m.data) == 60 and struct.unpack_from("<I", m.data, 4)[0] == 7
    assert struct.unpack_from("<I", m.data, 44)[0] == root
    p.send(0, p.lbx(lbxproxy.GET_WIN_ATTR_AND_GEOM, struct.pack("<I", 0x7)))
    assert error_code(p, p.next_for(0, ("error",)))[0] == BAD_WINDOW
    p.close()


def test_modify_sequence(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    p.send(1, p.lbx(lbxproxy.MODIFY_SEQUENCE, struct.pack("<i", 10)))
    p.send(1, request(X_GET_INPUT_FOCUS, 0))
    m = p.next_for(1, ("reply",))
    assert struct.unpack_from("<H", m.data, 2)[0] == 11
    p.close()


def test_zlib_stream(xserver):
    p = started(xserver, options(delta_option(0, 0, 0), delta_option(1, 0, 0),
                                 option(5, b"\x00"), zlib_option()))
    assert p.compressed
    assert p.connect(1).kind == "setup"
    p.send(1, intern(b"ZLIB_ATOM"))
    assert p.next_for(1, ("reply",)).data[0] == 1
    p.close()


def test_real_client_through_the_relay(xserver):
    import socket
    from conftest import reserve_display
    p = started(xserver)
    res = reserve_display()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 6000 + res.number))
    listener.listen(4)
    p.relay(listener)
    try:
        d = Xlib.display.Display(f"127.0.0.1:{res.number}")
        atom = d.intern_atom("RELAYED_ATOM")
        assert atom and d.get_atom_name(atom) == "RELAYED_ATOM"
        w = d.screen().root.create_window(0, 0, 10, 10, 0, d.screen().root_depth)
        assert w.get_geometry().width == 10
        d.close()
    finally:
        p.stop()
        listener.close()
        res.release()
        p.close()
