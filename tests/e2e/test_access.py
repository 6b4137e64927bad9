"""Who may connect: authority-file cookies and the host access list, and the
requests that read and change the list, over TCP on loopback."""

import contextlib
import os
import socket
import struct

import pytest
import Xlib.display
import Xlib.error
from Xlib import X

import conftest
from conftest import start_server, stop_server

COOKIE_NAME = b"MIT-MAGIC-COOKIE-1"
COOKIE = bytes(range(0x41, 0x51))
OTHER_HOST = "127.0.0.2"

X_ChangeHosts = 109
X_ListHosts = 110
X_SetAccessControl = 111
BadAccess = 10


def counted(data):
    return struct.pack(">H", len(data)) + data


def write_authority(path, display, data=COOKIE):
    entry = struct.pack(">H", 256) + counted(b"") + counted(str(display).encode())
    entry += counted(COOKIE_NAME) + counted(data)
    path.write_bytes(entry)


@contextlib.contextmanager
def server(tmp_path, monkeypatch, args=(), authority=False):
    """A server on a reserved display; with authority, "-auth FILE" holding a
    cookie for that display, written before the server starts."""
    held = conftest.reserve_display()
    if authority:
        auth_file = tmp_path / "authority"
        write_authority(auth_file, held.number)
        args = ("-auth", str(auth_file), *args)
    # start_server reserves its own display: hand it the one held here, so the
    # file names the display the server runs on.
    with monkeypatch.context() as m:
        m.setattr(conftest, "reserve_display", lambda *a, **k: held)
        try:
            srv = start_server(tmp_path, args)
        except conftest.ServerStartError as e:
            held.release()
            pytest.fail(str(e), pytrace=False)
    try:
        yield srv
    finally:
        stop_server(srv)
    err = srv.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def connect(port, source=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(10)
    if source:
        try:
            s.bind((source, 0))
        except OSError:
            s.close()
            pytest.skip(f"cannot bind {source}")
    s.connect(("127.0.0.1", port))
    return s


def read_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError(f"connection closed after {len(data)} of {n} bytes")
        data += chunk
    return data


def handshake(s, name=b"", data=b""):
    """Sends a little-endian set-up request; returns (status, reason)."""
    s.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(name), len(data))
              + pad(name) + pad(data))
    head = read_exact(s, 8)
    status, reason_len, _major, _minor, extra = struct.unpack("<BBHHH", head)
    body = read_exact(s, extra * 4)
    reason = body[:reason_len].decode() if status == 0 else ""
    return status, reason


def open_raw(port, source=None, name=b"", data=b""):
    s = connect(port, source)
    status, reason = handshake(s, name, data)
    return s, status, reason


def request(s, opcode, data=0, body=b""):
    """Sends a request, then ListExtensions; returns the error the first
    caused (or None) and the reply to the first when it has one."""
    body = pad(body)
    s.sendall(struct.pack("<BBH", opcode, data, 1 + len(body) // 4) + body
              + struct.pack("<BxH", 99, 1))
    error = reply = None
    while True:
        head = read_exact(s, 32)
        if head[0] == 0:
            error = head
            continue
        extra = read_exact(s, struct.unpack_from("<I", head, 4)[0] * 4)
        if opcode == X_ListHosts and reply is None and error is None:
            reply = (head, extra)
            continue
        return error, reply


def change_hosts_body(family, address):
    return struct.pack("<BxH", family, len(address)) + address


def open_xlib(srv):
    return Xlib.display.Display(srv.DISPLAY)


@pytest.fixture(autouse=True)
def no_user_authority(tmp_path, monkeypatch):
    # The library would otherwise present a cookie from the user's file.
    monkeypatch.setenv("XAUTHORITY", str(tmp_path / "no-such-authority"))


def test_local_client_connects_without_authority(tmp_path, monkeypatch):
    with server(tmp_path, monkeypatch) as srv:
        d = open_xlib(srv)
        assert d.list_extensions() is not None
        d.close()
        s, status, reason = open_raw(srv.port)
        s.close()
        assert (status, reason) == (1, "")


@pytest.mark.parametrize("name, data, expected", [
    (COOKIE_NAME, COOKIE, (1, "")),
    (COOKIE_NAME, bytes(16), (0, "Invalid MIT-MAGIC-COOKIE-1 key")),
    (COOKIE_NAME, COOKIE[:8], (0, "Invalid MIT-MAGIC-COOKIE-1 key")),
    (b"", b"", (0, "Client is not authorized to connect to Server")),
])
def test_authority_file_cookie(tmp_path, monkeypatch, name, data, expected):
    with server(tmp_path, monkeypatch, authority=True) as srv:
        s, status, reason = open_raw(srv.port, name=name, data=data)
        s.close()
        assert (status, reason) == expected
        # The server goes on serving those who present the cookie.
        s, status, _ = open_raw(srv.port, name=COOKIE_NAME, data=COOKIE)
        s.close()
        assert status == 1


def test_other_host_refused_by_access_list(tmp_path, monkeypatch):
    with server(tmp_path, monkeypatch) as srv:
        s, status, reason = open_raw(srv.port, source=OTHER_HOST)
        s.close()
        assert (status, reason) == (0, "Client is not authorized to connect to Server")


def test_other_host_admitted_with_ac(tmp_path, monkeypatch):
    # "-ac" turns access control off altogether: any client is admitted, and
    # any client may also change the list and the switch.
    with server(tmp_path, monkeypatch, args=("-ac",)) as srv:
        s, status, reason = open_raw(srv.port, source=OTHER_HOST)
        assert (status, reason) == (1, "")
        error, reply = request(s, X_ListHosts)
        assert error is None and reply is not None
        assert reply[0][1] == X.DisableAccess
        error, _ = request(s, X_ChangeHosts, X.HostInsert,
                           change_hosts_body(0, bytes([10, 0, 0, 1])))
        assert error is None

        # Read while the remote client stays: the last client leaving resets
        # the server, and with it the list.
        d = open_xlib(srv)
        listed = d.list_hosts()
        assert listed.mode == X.DisableAccess
        assert (X.FamilyInternet, [10, 0, 0, 1]) in [(h.family, list(h.name))
                                                     for h in listed.hosts]
        d.close()
        s.close()


def test_other_host_admitted_by_the_list_may_not_change_it(tmp_path, monkeypatch):
    with server(tmp_path, monkeypatch) as srv:
        d = open_xlib(srv)
        d.change_hosts(X.HostInsert, X.FamilyInternet, [127, 0, 0, 2])
        d.list_hosts()  # a round trip
        s, status, reason = open_raw(srv.port, source=OTHER_HOST)
        assert (status, reason) == (1, "")
        for opcode, mode, body in [
            (X_ChangeHosts, X.HostInsert, change_hosts_body(0, bytes([10, 0, 0, 1]))),
            (X_ChangeHosts, X.HostDelete, change_hosts_body(0, bytes([127, 0, 0, 2]))),
            (X_SetAccessControl, X.DisableAccess, b""),
        ]:
            error, _ = request(s, opcode, mode, body)
            assert error is not None, opcode
            assert (error[1], error[10]) == (BadAccess, opcode)
        # Reading the list is allowed.
        error, reply = request(s, X_ListHosts)
        assert error is None and reply is not None
        assert reply[0][1] == X.EnableAccess
        s.close()
        listed = d.list_hosts()
        assert listed.mode == X.EnableAccess
        hosts = [(h.family, list(h.name)) for h in listed.hosts]
        assert (X.FamilyInternet, [127, 0, 0, 2]) in hosts
        assert (X.FamilyInternet, [10, 0, 0, 1]) not in hosts

        # Taken off the list by a local client, it is refused again.
        d.change_hosts(X.HostDelete, X.FamilyInternet, [127, 0, 0, 2])
        d.list_hosts()  # a round trip
        s, status, reason = open_raw(srv.port, source=OTHER_HOST)
        s.close()
        assert (status, reason) == (0, "Client is not authorized to connect to Server")
        d.close()


def test_xlib_host_requests(tmp_path, monkeypatch):
    with server(tmp_path, monkeypatch) as srv:
        d = open_xlib(srv)
        before = d.list_hosts()
        assert before.mode == X.EnableAccess
        old = [(h.family, list(h.name)) for h in before.hosts]

        d.change_hosts(X.HostInsert, X.FamilyInternet, [10, 9, 8, 7])
        d.change_hosts(X.HostInsert, X.FamilyInternet, [10, 9, 8, 7])
        after = [(h.family, list(h.name)) for h in d.list_hosts().hosts]
        assert after == old + [(X.FamilyInternet, [10, 9, 8, 7])]

        d.set_access_control(X.DisableAccess)
        assert d.list_hosts().mode == X.DisableAccess
        # With access control off anyone connects.
        s, status, _ = open_raw(srv.port, source=OTHER_HOST)
        s.close()
        assert status == 1
        d.set_access_control(X.EnableAccess)
        assert d.list_hosts().mode == X.EnableAccess

        d.change_hosts(X.HostDelete, X.FamilyInternet, [10, 9, 8, 7])
        assert [(h.family, list(h.name)) for h in d.list_hosts().hosts] == old

        errors = []
        d.change_hosts(X.HostInsert, 5, [1, 2, 3, 4], onerror=lambda e, r: errors.append(e))
        d.list_hosts()  # a round trip
        assert [type(e) for e in errors] == [Xlib.error.BadValue]
        assert errors[0].resource_id == 5
        d.close()
        # The library will not send a mode past 1; the raw request does.
        s, status, _ = open_raw(srv.port)
        assert status == 1
        error, _ = request(s, X_SetAccessControl, 2)
        s.close()
        assert error is not None and error[1] == 2
        assert struct.unpack_from("<I", error, 4)[0] == 2
