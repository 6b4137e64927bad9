"""The display side of the display-manager protocol, against a manager of
the test's own on a loopback UDP port: the session's packets, its cookie,
and its end by terminate ("-once") or reset."""

import os
import socket
import struct

import pytest

from conftest import ServerStartError, start_server, stop_server

QUERY, WILLING, REQUEST, ACCEPT, MANAGE = 2, 5, 7, 8, 10
COOKIE_NAME = b"MIT-MAGIC-COOKIE-1"
SESSION = 0x5E551011


def a8(data):
    return struct.pack(">H", len(data)) + data


def packet(opcode, body):
    return struct.pack(">HHH", 1, opcode, len(body)) + body


class Body:
    """Reads a packet body field by field."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        assert self.at + n <= len(self.data), self.data
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def array8(self):
        return self.take(self.u16())

    def arrays(self):
        return [self.array8() for _ in range(self.u8())]

    def done(self):
        return self.at == len(self.data)


class Manager:
    """A display manager on 127.0.0.1 at a port the kernel picks."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(20)
        self.port = self.sock.getsockname()[1]

    def receive(self):
        data, sender = self.sock.recvfrom(8192)
        version, opcode, length = struct.unpack(">HHH", data[:6])
        assert version == 1
        assert length == len(data) - 6
        return opcode, Body(data[6:]), sender

    def send(self, to, data):
        self.sock.sendto(data, to)

    def close(self):
        self.sock.close()


@pytest.fixture
def manager():
    m = Manager()
    yield m
    m.close()


def write_authority(path, display, cookie):
    """The cookie for the display, under both names python3-xlib looks up
    for 127.0.0.1: the internet address and this host's name as local."""
    rest = a8(str(display).encode()) + a8(COOKIE_NAME) + a8(cookie)
    internet = struct.pack(">H", 0) + a8(bytes([127, 0, 0, 1])) + rest
    local = struct.pack(">H", 256) + a8(socket.gethostname().encode()) + rest
    path.write_bytes(internet + local)


def managed_server(tmp_path, manager, extra=()):
    """Starts the server under the manager and runs the protocol up to
    Manage; returns the server and the session's cookie."""
    try:
        # "-port" first: it applies to the hosts named after it.
        server = start_server(tmp_path, ["-port", str(manager.port), "-query", "127.0.0.1",
                                         "-class", "Corvane-e2e", *extra])
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    try:
        opcode, body, display = manager.receive()
        assert opcode == QUERY
        assert body.arrays() == [] and body.done()
        manager.send(display, packet(WILLING, a8(b"") + a8(b"manager") + a8(b"ready")))

        opcode, body, sender = manager.receive()
        assert opcode == REQUEST and sender == display
        assert body.u16() == server.display
        types = [body.u16() for _ in range(body.u8())]
        assert len(body.arrays()) == len(types)
        assert body.array8() == b"" and body.array8() == b""
        assert COOKIE_NAME in body.arrays()
        assert body.array8() == b""
        assert body.done()

        cookie = os.urandom(16)
        manager.send(display, packet(ACCEPT, struct.pack(">I", SESSION) + a8(b"") + a8(b"") +
                                     a8(COOKIE_NAME) + a8(cookie)))
        opcode, body, _ = manager.receive()
        assert opcode == MANAGE
        assert body.u32() == SESSION
        assert body.u16() == server.display
        assert body.array8() == b"Corvane-e2e"
        assert body.done()
        return server, cookie
    except BaseException:
        stop_server(server)
        raise


def connect(tmp_path, monkeypatch, server, cookie):
    import Xlib.display
    authority = tmp_path / "authority"
    write_authority(authority, server.display, cookie)
    monkeypatch.setenv("XAUTHORITY", str(authority))
    return Xlib.display.Display(server.DISPLAY)


def test_once_session_admits_its_cookie_and_ends_the_server(tmp_path, monkeypatch, manager):
    import Xlib.error
    server, cookie = managed_server(tmp_path, manager, ["-once"])
    try:
        # Managed, the server admits the manager's cookie and nothing else.
        with pytest.raises(Xlib.error.DisplayConnectionError):
            connect(tmp_path, monkeypatch, server, os.urandom(16))
        d = connect(tmp_path, monkeypatch, server, cookie)
        assert d.intern_atom("XDMCP_SESSION") != 0
        assert server.proc.poll() is None
        d.close()
        assert server.proc.wait(timeout=20) == 0
        err = server.stderr()
        assert "Sanitizer" not in err and "runtime error" not in err, err
    finally:
        stop_server(server)


def test_session_end_resets_and_queries_again(tmp_path, monkeypatch, manager):
    server, cookie = managed_server(tmp_path, manager)
    try:
        d = connect(tmp_path, monkeypatch, server, cookie)
        d.intern_atom("XDMCP_SESSION")
        d.close()
        opcode, body, _ = manager.receive()
        assert opcode == QUERY
        assert server.proc.poll() is None, server.stderr()
    finally:
        status = stop_server(server)
    assert status == 0, server.stderr()
