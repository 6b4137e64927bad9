"""Clients connecting to a serving server: the set-up reply, the screen it
describes, refusals, errors for unknown requests, and how client
disconnects and signals end or reset the server."""

import socket
import struct
import subprocess

import pytest
import Xlib.display
import Xlib.X

import conftest
from conftest import start_server, stop_cleanly, stop_server

SETUP_TIMEOUT = 10
TRUE_COLOR = 4
MAX_CLIENTS_REASON = b"Maximum number of clients reached"


def connect(server):
    return Xlib.display.Display(server.DISPLAY)


def raw_socket(server):
    s = socket.create_connection(("127.0.0.1", server.port), timeout=SETUP_TIMEOUT)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def setup_prefix(order=b"l", major=11, minor=0):
    e = "<" if order == b"l" else ">"
    return order + b"\0" + struct.pack(e + "HHHHxx", major, minor, 0, 0)


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise AssertionError(f"connection closed after {len(data)} of {n} bytes: {data!r}")
        data += chunk
    return data


def read_setup_reply(s, order=b"l"):
    """The whole set-up reply: (status byte, head of 8 bytes, the rest)."""
    e = "<" if order == b"l" else ">"
    head = read_exactly(s, 8)
    (units,) = struct.unpack(e + "H", head[6:8])
    return head[0], head, read_exactly(s, units * 4)


def raw_client(server, order=b"l"):
    s = raw_socket(server)
    s.sendall(setup_prefix(order))
    status, head, rest = read_setup_reply(s, order)
    assert status == 1, rest
    return s, head, rest


# The extensions the server registers, in registration order; the keyboard
# extension, after SYNC, is left out with "-kb".
EXTENSIONS = ["SHAPE", "MIT-SHM", "X3D-PEX", "XInputExtension", "XTEST", "BIG-REQUESTS", "MIT-SUNDRY-NONSTANDARD",
              "MIT-SCREEN-SAVER", "XIE", "SYNC", "XKEYBOARD", "XC-MISC", "RECORD", "LBX", "DOUBLE-BUFFER",
              "XC-APPGROUP", "SECURITY", "Corvane-VidModeExtension", "Corvane-Misc", "Corvane-DGA",
              "DPMS"]
EXTENSIONS_NO_KB = [name for name in EXTENSIONS if name != "XKEYBOARD"]


def list_extensions(s, order=b"l"):
    """Sends ListExtensions and returns the 32 bytes that answer it (the
    names behind them are read and dropped)."""
    e = "<" if order == b"l" else ">"
    s.sendall(struct.pack(e + "BxH", 99, 1))
    head = read_exactly(s, 32)
    read_exactly(s, 4 * struct.unpack(e + "I", head[4:8])[0])
    return head


def test_screen(xserver):
    d = connect(xserver)
    try:
        assert d.screen_count() == 1
        screen = d.screen()
        assert (screen.width_in_pixels, screen.height_in_pixels) == (1024, 768)
        assert screen.root_depth == 24
        assert screen.white_pixel == 0xFFFFFF
        assert screen.black_pixel == 0
        assert screen.root.id != 0
        assert screen.default_colormap.id != 0
        visuals = {v.visual_id: v for depth in screen.allowed_depths for v in depth.visuals}
        assert visuals[screen.root_visual].visual_class == TRUE_COLOR
        depths = {depth.depth: depth for depth in screen.allowed_depths}
        assert any(v.visual_id == screen.root_visual for v in depths[24].visuals)
    finally:
        d.close()


def test_extensions(xserver):
    d = connect(xserver)
    try:
        assert d.list_extensions() == EXTENSIONS
    finally:
        d.close()


def test_extensions_without_the_keyboard_extension(tmp_path):
    server = start_server(tmp_path, ["-kb"])
    d = connect(server)
    try:
        assert d.list_extensions() == EXTENSIONS_NO_KB
        sync, misc = d.query_extension("SYNC"), d.query_extension("XC-MISC")
        assert misc.major_opcode == sync.major_opcode + 1
    finally:
        d.close()
        stop_server(server)


def test_the_keyboard_extension_follows_sync(xserver):
    d = connect(xserver)
    try:
        sync, xkb = d.query_extension("SYNC"), d.query_extension("XKEYBOARD")
        # One opcode, one event and one error after SYNC's two and two.
        assert (xkb.major_opcode, xkb.first_event, xkb.first_error) == \
            (sync.major_opcode + 1, sync.first_event + 2, sync.first_error + 2)
    finally:
        d.close()


def test_clients_at_once_get_different_resource_id_bases(xserver):
    first, second = connect(xserver), connect(xserver)
    try:
        a = first.display.info.resource_id_base
        b = second.display.info.resource_id_base
        mask = first.display.info.resource_id_mask
        assert a != b
        # The ranges do not overlap.
        assert a & mask == 0 and b & mask == 0
        assert second.list_extensions() == EXTENSIONS and first.list_extensions() == EXTENSIONS
    finally:
        first.close()
        second.close()


def test_server_keeps_serving_after_its_last_client_leaves(xserver):
    for _ in range(3):
        d = connect(xserver)
        root = d.screen().root.id
        assert root != 0 and d.list_extensions() == EXTENSIONS
        d.close()
    assert xserver.proc.poll() is None
    # Also after a client that left without a word.
    s, _, _ = raw_client(xserver)
    s.close()
    d = connect(xserver)
    assert d.screen().width_in_pixels == 1024
    d.close()
    assert xserver.proc.poll() is None


@pytest.mark.memory_screen  # its output is compared line for line
def test_terminate_ends_the_server_after_its_last_client(tmp_path):
    server = start_server(tmp_path, ["-terminate"])
    try:
        first, second = connect(server), connect(server)
        first.close()
        second.list_extensions()
        assert server.proc.poll() is None
        second.close()
        assert server.proc.wait(timeout=conftest.STOP_TIMEOUT) == 0
        assert not (tmp_path / f"cvn_{server.display}.lck").exists()
        assert server.messages() == ""
    finally:
        conftest.stop_server(server)


def test_sigterm_ends_the_server_with_a_client_connected(tmp_path):
    server = start_server(tmp_path)
    assert (tmp_path / f"cvn_{server.display}.lck").exists()
    d = connect(server)
    try:
        d.list_extensions()
        stop_cleanly(server)
    finally:
        conftest.stop_server(server)
    # The accelerated screen's start-up line, in its log, and nothing else.
    assert server.messages() == "(--) GLINT: Using KAA (Corvane Acceleration Architecture)\n"


# 0 and 126 are unused core opcodes; 128 and up belong to extensions, and
# none is registered at 200 or 255.
@pytest.mark.parametrize("opcode", [0, 126, 200, 255])
def test_unused_opcode_gives_a_request_error_and_the_client_goes_on(xserver, opcode):
    s, _, _ = raw_client(xserver)
    with s:
        s.sendall(struct.pack("<BxH", opcode, 1))
        error = read_exactly(s, 32)
        assert error[0] == 0  # an error
        assert error[1] == 1  # Request
        assert struct.unpack("<H", error[2:4])[0] == 1
        assert struct.unpack("<H", error[8:10])[0] == 0  # minor opcode
        assert error[10] == opcode
        reply = list_extensions(s)
        assert reply[0] == 1
        assert struct.unpack("<H", reply[2:4])[0] == 2
        assert reply[1] == len(EXTENSIONS)
        names = sum(1 + len(n) for n in EXTENSIONS)
        assert struct.unpack("<I", reply[4:8])[0] == (names + 3) // 4


def test_msb_first_setup_is_answered_in_that_order(xserver):
    lsb, lsb_head, lsb_rest = raw_client(xserver, b"l")
    msb, msb_head, msb_rest = raw_client(xserver, b"B")
    with lsb, msb:
        assert struct.unpack("<HHH", lsb_head[2:8]) == struct.unpack(">HHH", msb_head[2:8])
        assert struct.unpack("<HHH", lsb_head[2:8])[:2] == (11, 0)
        assert len(lsb_rest) == len(msb_rest)
        little = struct.unpack("<IIIIHHBB", lsb_rest[:22])
        big = struct.unpack(">IIIIHHBB", msb_rest[:22])
        # Release, id mask, motion buffer, vendor length, maximum request
        # length, screens, formats agree; each client has its own id base.
        assert little[0] == big[0] and little[2:] == big[2:]
        assert little[1] != big[1]
        # Byte orders and keycodes are single bytes: the same in both.
        assert lsb_rest[22:28] == msb_rest[22:28]
        vendor_length = little[4]
        assert vendor_length > 0
        vendor_end = 32 + (vendor_length + 3) // 4 * 4
        assert lsb_rest[32:32 + vendor_length] == msb_rest[32:32 + vendor_length]
        # The first screen starts after the formats: its root window and
        # colormap, white and black pixels, and sizes, swapped.
        screen = vendor_end + 8 * little[7]
        fields = "IIIIIHHHH"
        size = struct.calcsize("<" + fields)
        root_l = struct.unpack("<" + fields, lsb_rest[screen:screen + size])
        root_b = struct.unpack(">" + fields, msb_rest[screen:screen + size])
        assert root_l == root_b
        assert root_l[2:4] == (0xFFFFFF, 0) and root_l[5:7] == (1024, 768)
        assert list_extensions(msb, b"B")[0] == 1


@pytest.mark.parametrize("major", [10, 12, 0x0B00])
def test_wrong_protocol_version_is_refused(xserver, major):
    with raw_socket(xserver) as s:
        s.sendall(setup_prefix(b"l", major=major))
        status, head, rest = read_setup_reply(s)
        reason = b"Protocol version mismatch"
        assert status == 0
        assert head[1] == len(reason)
        assert struct.unpack("<HH", head[2:6]) == (11, 0)
        assert rest[:len(reason)] == reason
        assert len(rest) == (len(reason) + 3) // 4 * 4
    assert xserver.proc.poll() is None


def test_client_limit(xserver):
    clients = []
    try:
        for _ in range(127):
            s = raw_socket(xserver)
            s.sendall(setup_prefix())
            clients.append(s)
        bases = set()
        for s in clients:
            status, _, rest = read_setup_reply(s)
            assert status == 1
            bases.add(struct.unpack("<I", rest[4:8])[0])
        assert len(bases) == 127
        with raw_socket(xserver) as refused:
            refused.sendall(setup_prefix())
            status, head, rest = read_setup_reply(refused)
            assert status == 0
            assert head[1] == len(MAX_CLIENTS_REASON)
            assert struct.unpack("<HH", head[2:6]) == (11, 0)
            assert rest == MAX_CLIENTS_REASON + b"\0" * (-len(MAX_CLIENTS_REASON) % 4)
        for s in clients:
            assert list_extensions(s)[0] == 1
        # A slot that is given up serves the next client.
        clients.pop().close()
        d = connect(xserver)
        assert d.list_extensions() == EXTENSIONS
        d.close()
    finally:
        for s in clients:
            s.close()
    assert xserver.proc.poll() is None
