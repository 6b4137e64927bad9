"""A thousand server resets (the last client leaving each time) leave the
server's memory where ten left it: every layer's per-generation state, the
software cursor's among them, is freed at the end of its generation."""

import socket
import struct
import time

from conftest import kill_left_running, resident_kb, start_server, stop_cleanly

RESETS = 1000


def connect_and_leave(port):
    """One client: the connection set-up, then gone; the server resets once
    it has seen the client close."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = s.recv(8, socket.MSG_WAITALL)
        assert head[0] == 1, head
        length, = struct.unpack("<H", head[6:8])
        assert len(s.recv(length * 4, socket.MSG_WAITALL)) == length * 4
        s.shutdown(socket.SHUT_WR)
        s.settimeout(30)
        while s.recv(4096):
            pass


def test_resets_leave_memory_flat(tmp_path):
    # Freed memory is reused at once, so what stays resident is what is live.
    server = start_server(tmp_path, ["-bpp", "8"],
                          env={"ASAN_OPTIONS": "quarantine_size_mb=0:detect_leaks=0"})
    try:
        start = time.monotonic()
        for i in range(1, RESETS + 1):
            connect_and_leave(server.port)
            if i == 10:
                early = resident_kb(server.proc.pid)
        late = resident_kb(server.proc.pid)
        took = time.monotonic() - start
        assert server.proc.poll() is None, server.stderr()
        # A leak of even one small block a generation would show as
        # a thousand of them; allow for the allocator's own rounding.
        print("RSS", early, late, took)
        assert late - early < 2048, (early, late, took)
        stop_cleanly(server)
    finally:
        kill_left_running(server)
