"""Clients that misbehave or arrive at a bad moment must not stall, drop or
starve the others: unread replies, silent connections at the client limit,
connections opened as the last client leaves, and requests aimed at the
server's own resources."""

import socket
import statistics
import struct
import time

import Xlib.X
import Xlib.Xatom

from test_connect import connect, raw_client, raw_socket, read_exactly, read_setup_reply, \
    setup_prefix

X_ChangeProperty = 18
X_GetProperty = 20
X_ListExtensions = 99
X_CloseFont = 46
X_QueryFont = 47
X_CreateGC = 55
XA_WM_NAME = 39
XA_STRING = 31
BAD_FONT = 7
RESETTING_REASON = b"Server is resetting"


def root_of(rest):
    """Root window and current input mask of the first screen of a set-up reply."""
    vendor, = struct.unpack("<H", rest[16:18])
    screen = 32 + vendor + (-vendor % 4) + 8 * rest[21]
    root, = struct.unpack("<I", rest[screen:screen + 4])
    mask, = struct.unpack("<I", rest[screen + 16:screen + 20])
    return root, mask


def read_message(s):
    """One error, event or reply (with its extra data)."""
    head = read_exactly(s, 32)
    if head[0] == 1:
        extra, = struct.unpack("<I", head[4:8])
        return head + read_exactly(s, 4 * extra)
    return head


def round_trip(s):
    s.sendall(struct.pack("<BxH", X_ListExtensions, 1))
    message = read_message(s)
    assert message[0] == 1, message


def round_trip_times(s, count):
    times = []
    for _ in range(count):
        start = time.monotonic()
        round_trip(s)
        times.append(time.monotonic() - start)
    return times


def test_setup_reply_shows_other_clients_root_selections(xserver):
    d = connect(xserver)
    wanted = Xlib.X.SubstructureRedirectMask | Xlib.X.ButtonPressMask
    d.screen().root.change_attributes(event_mask=wanted)
    d.list_extensions()
    s, _, rest = raw_client(xserver)
    with s:
        _, mask = root_of(rest)
        assert mask & wanted == wanted
    d.close()


def test_client_with_100_mib_unread_replies_stalls_nobody(xserver):
    other, _, _ = raw_client(xserver)
    hog, _, rest = raw_client(xserver)
    root, _ = root_of(rest)
    value = 256000
    units = (24 + value) // 4
    hog.sendall(struct.pack("<BBHIIIBxxxI", X_ChangeProperty, 0, units, root, XA_WM_NAME,
                            XA_STRING, 8, value) + b"v" * value)
    round_trip(hog)
    # 400 replies of 256 KB each, never read.
    hog.sendall(struct.pack("<BBHIIIII", X_GetProperty, 0, 6, root, XA_WM_NAME, 0, 0,
                            value // 4) * 400)
    with other:
        times = round_trip_times(other, 300)
        assert statistics.median(times) < 0.005, times
        # A loaded sanitizer build may stretch a few round trips; a
        # quadratic backlog made every one take most of a second, and a
        # server blocked on the hog would answer none.
        assert sorted(times)[int(len(times) * 0.95)] < 0.05, times
        assert max(times) < 2, times
    # The hog passes the backlog bound and is closed.
    hog.settimeout(10)
    total = 0
    try:
        while chunk := hog.recv(1 << 20):
            total += len(chunk)
    except ConnectionResetError:
        pass
    hog.close()
    assert total < 100 * 1024 * 1024
    assert xserver.proc.poll() is None


def test_silent_connections_at_the_client_limit_stall_nobody(xserver):
    clients = []
    silent = []
    try:
        for _ in range(127):
            s = raw_socket(xserver)
            s.sendall(setup_prefix())
            clients.append(s)
        for s in clients:
            assert read_setup_reply(s)[0] == 1
        start = time.monotonic()
        for _ in range(10):
            silent.append(raw_socket(xserver))
        times = round_trip_times(clients[0], 200)
        times += round_trip_times(clients[1], 200)
        assert max(times) < 0.15, times
        # A silent connection is closed after a short wait.
        for s in silent:
            s.settimeout(5)
            assert s.recv(100) == b""
        assert time.monotonic() - start < 5
    finally:
        for s in clients + silent:
            s.close()
    assert xserver.proc.poll() is None


def test_connection_opened_as_the_last_client_leaves_gets_an_answer(xserver):
    for _ in range(3):
        last = connect(xserver)
        last.list_extensions()
        late = raw_socket(xserver)
        time.sleep(0.05)  # the server takes it while the last client runs
        last.close()
        time.sleep(0.02)
        late.sendall(setup_prefix())
        status, head, rest = read_setup_reply(late)
        if status == 0:
            assert rest[:head[1]] == RESETTING_REASON
        else:
            assert status == 1
        late.close()
        time.sleep(0.2)
    assert xserver.proc.poll() is None


def test_server_fonts_are_not_closed_by_a_client(xserver):
    s, _, rest = raw_client(xserver)
    with s:
        root, _ = root_of(rest)
        base, = struct.unpack("<I", rest[4:8])
        # Server-owned IDs are handed out from 0x20 on.
        ids = range(0x20, 0x60)
        s.sendall(b"".join(struct.pack("<BxHI", X_CloseFont, 2, i) for i in ids))
        s.sendall(struct.pack("<BxHI", X_ListExtensions, 1, 0)[:4])
        messages = [read_message(s) for _ in ids]
        assert all(m[0] == 0 and m[1] == BAD_FONT for m in messages)
        assert read_message(s)[0] == 1
        # A new GC still has the default font.
        gc = base | 1
        s.sendall(struct.pack("<BxHIII", X_CreateGC, 4, gc, root, 0))
        s.sendall(struct.pack("<BxHI", X_QueryFont, 2, gc))
        assert read_message(s)[0] == 1
    assert xserver.proc.poll() is None


def test_property_notify_carries_the_current_time(xserver):
    """The clock is read only for events someone selected; those carry it."""
    d = connect(xserver)
    w = d.screen().root.create_window(0, 0, 10, 10, 0, d.screen().root_depth,
                                      event_mask=Xlib.X.PropertyChangeMask)
    atom = d.intern_atom("_XC_TIME_TEST")
    times = []
    for _ in range(2):
        w.change_property(atom, Xlib.Xatom.STRING, 8, b"x")
        d.list_extensions()
        event = d.next_event()
        assert event.type == Xlib.X.PropertyNotify
        times.append(event.time)
        time.sleep(0.05)
    assert times[0] != 0
    assert 40 <= (times[1] - times[0]) % (1 << 32) < 5000
    d.close()
