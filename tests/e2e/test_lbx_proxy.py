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


X_CHANGE_WINDOW_ATTRIBUTES, X_OPEN_FONT, X_GET_ATOM_NAME = 2, 45, 17
PROPERTY_CHANGE_MASK = 1 << 22


def root_of(p):
    vendor = struct.unpack_from("<H", p.setup_reply, 24)[0]
    return struct.unpack_from("<I", p.setup_reply, 8 + 32 + lbxproxy.pad4(vendor) +
                              8 * p.setup_reply[29])[0]


def select_property_change(p, client):
    p.send(client, request(X_CHANGE_WINDOW_ATTRIBUTES, 0,
                           struct.pack("<III", root_of(p), 1 << 11, PROPERTY_CHANGE_MASK)))


def sync(p, client):
    p.send(client, p.lbx(lbxproxy.SYNC))
    return p.next_for(client, ("reply",))


def test_two_clients_output_in_one_flush(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    assert p.connect(2).kind == "setup"
    select_property_change(p, 1)
    select_property_change(p, 2)
    sync(p, 1)
    sync(p, 2)
    sync(p, 0)
    d = Xlib.display.Display(xserver.DISPLAY)
    atom = d.intern_atom("LBX_FLUSH")
    d.screen().root.change_property(atom, atom, 8, b"x")
    d.sync()
    seen = p.stream_until(lambda m: m.client == 1 and m.kind == "event")
    kinds = [(s[0], s[1]) for s in seen]
    assert kinds == [("switch", 2), ("event", 2), ("switch", 1), ("event", 1)]
    # A second flush for the same client needs no switch.
    d.screen().root.change_property(atom, atom, 8, b"y")
    d.sync()
    seen = p.stream_until(lambda m: m.kind == "event")
    assert [s[0] for s in seen] in (["switch", "event"], ["event"])
    d.close()
    p.close()


def test_requests_parked_during_a_grab_run_in_order_afterwards(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    d = Xlib.display.Display(xserver.DISPLAY)
    d.grab_server()
    d.sync()
    for _ in range(3):
        p.send(1, request(X_GET_INPUT_FOCUS, 0))
    m = p.next_for(0, ("lbx",))
    assert m.data[1] == lbxproxy.EV_LISTEN_ONE
    assert struct.unpack_from("<I", m.data, 4)[0] == 0xFFFFFFFF
    assert struct.unpack_from("<H", m.data, 2)[0] == 0
    # The proxy's own connection is still served; the carried client waits.
    assert sync(p, 0).data[0] == 1
    assert not any(m.client == 1 and m.kind == "reply" for m in p.pending)
    d.ungrab_server()
    d.sync()
    seqs = [struct.unpack_from("<H", p.next_for(1, ("reply",)).data, 2)[0] for _ in range(3)]
    assert seqs == [1, 2, 3]
    m = p.next_for(0, ("lbx",))
    assert m.data[1] == lbxproxy.EV_LISTEN_ALL
    d.close()
    p.close()


def large_request(p, client, req, announced):
    p.send(client, p.lbx(lbxproxy.BEGIN_LARGE, struct.pack("<I", announced // 4)))
    half = (len(req) // 8) * 4
    for piece in (req[:half], req[half:]):
        p.send(client, p.lbx(lbxproxy.LARGE_DATA, piece))
    p.send(client, p.lbx(lbxproxy.END_LARGE))


def test_large_request_of_exactly_its_size(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    req = intern(b"LBX_LARGE_REQUEST")
    large_request(p, 1, req, len(req))
    m = p.next_for(1)
    assert m.kind == "reply"
    atom = struct.unpack_from("<I", m.data, 8)[0]
    p.send(1, request(X_GET_ATOM_NAME, 0, struct.pack("<I", atom)))
    m = p.next_for(1, ("reply",))
    assert m.data[32:32 + 17] == b"LBX_LARGE_REQUEST"
    p.close()


def test_large_request_short_of_its_size(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    req = intern(b"LBX_SHORT_REQUEST")
    large_request(p, 1, req, len(req) + 4)
    code, minor, _ = error_code(p, p.next_for(1))
    assert (code, minor) == (BAD_ALLOC, lbxproxy.END_LARGE)
    p.close()


def test_large_request_size_is_bounded(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    p.send(1, p.lbx(lbxproxy.BEGIN_LARGE, struct.pack("<I", 0x40000001)))
    code, minor, _ = error_code(p, p.next_for(1))
    assert (code, minor) == (BAD_ALLOC, lbxproxy.BEGIN_LARGE)
    p.close()


def tag_reply(m):
    """(data1, data length, tag, data) of a tag request's reply."""
    assert m.kind == "reply", m
    length = struct.unpack_from("<I", m.data, 4)[0]
    return m.data[1], 4 * length, struct.unpack_from("<I", m.data, 8)[0], m.data[32:]


def get_modmap(p, client):
    p.send(client, p.lbx(lbxproxy.GET_MODIFIER_MAPPING))
    return tag_reply(p.next_for(client, ("reply", "error")))


@pytest.mark.parametrize("opts", [PLAIN, options(zlib_option()), b""],
                         ids=["plain", "zlib-defaults", "defaults"])
def test_modifier_map_tag(xserver, opts):
    p = started(xserver, opts)
    assert p.connect(1).kind == "setup"
    per_key, size, tag, data = get_modmap(p, 1)
    assert size == 8 * per_key and tag != 0 and len(data) == size
    assert get_modmap(p, 1) == (per_key, 0, tag, b"")
    # A change by an ordinary client invalidates the proxy's copy.
    d = Xlib.display.Display(xserver.DISPLAY)
    assert d.set_modifier_mapping(d.get_modifier_mapping()) == 0
    d.close()
    m = p.next_for(0, ("lbx",))
    assert m.data[1] == lbxproxy.EV_INVALIDATE_TAG
    assert struct.unpack_from("<II", m.data, 4) == (tag, 1)
    per_key2, size2, tag2, data2 = get_modmap(p, 1)
    assert size2 == size and data2 == data and tag2 not in (0, tag)
    # Dropped by the proxy itself: sent again.
    p.send(0, p.lbx(lbxproxy.INVALIDATE_TAG, struct.pack("<I", tag2)))
    assert get_modmap(p, 1)[1:3] == (size, tag2)
    p.close()


def get_keymap(p, client, first, count):
    p.send(client, p.lbx(lbxproxy.GET_KEYBOARD_MAPPING, struct.pack("<BB2x", first, count)))
    m = p.next_for(client, ("reply", "error"))
    return m if m.kind == "error" else tag_reply(m)


def test_keyboard_map_tag_covers_only_its_range(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    first = p.setup_reply[8 + 26]
    width, size, tag, data = get_keymap(p, 1, first, 4)
    assert tag and size == 4 * 4 * width and len(data) == size
    assert get_keymap(p, 1, first, 4)[1:3] == (0, tag)
    # Another range: data, and no tag of other keys.
    width2, size2, tag2, data2 = get_keymap(p, 1, first + 1, 4)
    assert (size2, tag2) == (4 * 4 * width, 0) and data2[:4 * width] == data[4 * width:8 * width]
    m = get_keymap(p, 1, first - 1 if first > 0 else 255, 1)
    assert m.kind == "error" and m.data[1] == BAD_VALUE
    p.close()


def open_font(p, client, fid, name):
    p.send(client, request(X_OPEN_FONT, 0, struct.pack("<IH2x", fid, len(name)) + name))


def query_font(p, client, fid):
    p.send(client, p.lbx(lbxproxy.QUERY_FONT, struct.pack("<I", fid)))
    return p.next_for(client, ("reply", "error"))


def test_query_font_squished_and_tagged(xserver):
    p = started(xserver)
    m = p.connect(1)
    base = struct.unpack_from("<I", m.data, 12)[0]
    open_font(p, 1, base + 1, b"cursor")
    compressed, size, tag, data = tag_reply(query_font(p, 1, base + 1))
    assert compressed == 1 and tag
    nprops = struct.unpack_from("<H", data, 38)[0]
    glyphs = struct.unpack_from("<I", data, 48)[0]
    assert glyphs > 0 and size == lbxproxy.pad4(52 + 8 * nprops + 4 * glyphs)
    assert tag_reply(query_font(p, 1, base + 1))[1:3] == (0, tag)
    p.close()


MIT = b"MIT-MAGIC-COOKIE-1"


def query_extension(p, client, name):
    p.send(client, request(98, 0, struct.pack("<H2x", len(name)) + name))
    return p.next_for(client, ("reply",)).data[8]


def test_untrusted_proxy_carries_only_untrusted_clients(xserver):
    trusted = Xlib.display.Display(xserver.DISPLAY)
    untrusted_cookie = bytes(trusted.security_generate_authorization(
        MIT.decode(), timeout=0, trust_level=1).auth_data_return)
    trusted_cookie = bytes(trusted.security_generate_authorization(
        MIT.decode(), timeout=0, trust_level=0).auth_data_return)
    p = LbxProxy(xserver.port, auth=(MIT, untrusted_cookie))
    assert p.start(PLAIN)[0] == 1
    assert p.connect(1, setup_bytes(auth_name=MIT, auth_data=untrusted_cookie)).kind == "setup"
    m = p.connect(2, setup_bytes(auth_name=MIT, auth_data=trusted_cookie))
    assert m.kind == "refused"
    assert m.data[8:8 + m.data[1]] == b"Client trust level differs from that of LBX Proxy"
    # Confined as any untrusted client: only the safe extensions show.
    assert query_extension(p, 1, b"LBX") == 1
    assert query_extension(p, 1, b"SECURITY") == 0
    # And it waits out a trusted client's grab.
    trusted.grab_server()
    trusted.sync()
    p.send(1, request(X_GET_INPUT_FOCUS, 0))
    while p.next_for(0, ("lbx",)).data[1] != lbxproxy.EV_LISTEN_ONE:
        pass
    assert not any(m.client == 1 and m.kind == "reply" for m in p.pending)
    trusted.ungrab_server()
    trusted.sync()
    assert p.next_for(1, ("reply",)).data[0] == 1
    trusted.close()
    p.close()


def test_carried_set_up_reply_of_an_application_group(xserver):
    from test_appgroup import make_group
    creator = Xlib.display.Display(xserver.DISPLAY)
    screen = creator.screen()
    cmap = screen.root.create_colormap(screen.root_visual, 0)
    gid = make_group(creator, single_screen=True, default_colormap=cmap.id,
                     root_visual=screen.root_visual)
    proxy_cookie = bytes(creator.security_generate_authorization(
        MIT.decode(), timeout=0, trust_level=1).auth_data_return)
    member_cookie = bytes(creator.security_generate_authorization(
        MIT.decode(), timeout=0, trust_level=1, group=gid).auth_data_return)
    p = LbxProxy(xserver.port, auth=(MIT, proxy_cookie))
    assert p.start(PLAIN)[0] == 1
    m = p.connect(1, setup_bytes(auth_name=MIT, auth_data=member_cookie))
    assert m.kind == "setup" and m.data[1] == 2
    screens = 1
    length = struct.unpack_from("<H", m.data, 6)[0]
    assert len(m.data) == 8 + 4 * length
    # Base, the group's five values, its root's masks, then no more screens.
    assert length == screens + 8 - screens
    root, visual, colormap = struct.unpack_from("<III", m.data, 16)
    assert (root, visual, colormap) == (screen.root.id, screen.root_visual, cmap.id)
    creator.close()
    p.close()


def test_carried_client_of_the_other_byte_order(xserver):
    p = started(xserver)
    setup = struct.pack(">BxHHHHxx", ord("B"), 11, 0, 0, 0)
    m = p.connect(1, setup)
    assert m.kind == "setup"
    # Its own fields in its order; the length in the proxy's.
    assert struct.unpack_from(">HH", m.data, 2) == (11, 0)
    assert struct.unpack_from("<H", m.data, 6)[0] == 3
    # The proxy gives every request length in its own order.
    p.send(1, struct.pack("<BxH", X_GET_INPUT_FOCUS, 1))
    reply = p.next_for(1, ("reply",))
    assert struct.unpack_from(">H", reply.data, 2)[0] == 1
    p.send(1, struct.pack("<BxH", 0, 1))
    error = p.next_for(1, ("error",))
    assert (error.data[1], struct.unpack_from(">H", error.data, 2)[0]) == (BAD_REQUEST, 2)
    p.close()


def test_parked_requests_are_bounded(xserver):
    p = started(xserver)
    assert p.connect(1).kind == "setup"
    d = Xlib.display.Display(xserver.DISPLAY)
    d.grab_server()
    d.sync()
    # NoOperation of the largest length: 16 of them fit what a client may
    # park, the 17th is refused at once.
    big = struct.pack("<BxH", 127, 0xFFFF) + b"\0" * (4 * 0xFFFF - 4)
    for _ in range(17):
        p.send(1, big)
    code, minor, major = error_code(p, p.next_for(1, ("error",)))
    assert (code, major) == (BAD_ALLOC, 127)
    d.ungrab_server()
    d.sync()
    p.send(1, request(X_GET_INPUT_FOCUS, 0))
    assert struct.unpack_from("<H", p.next_for(1, ("reply",)).data, 2)[0] == 18
    d.close()
    p.close()
