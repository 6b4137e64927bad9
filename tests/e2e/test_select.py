"""The server's wait: the high-resolution timer thread, with and without
its driver, clients that come and go while others are served, TCP and pipe
clients served at once, and a key that ends the idle server's wait."""
import os
import select
import socket
import subprocess
import time

import pytest
import Xlib.display
from Xlib import X

from conftest import stop_cleanly
from test_console import private, serve  # noqa: F401
from test_console_keys import focused, send


def round_trip(display):
    display.get_input_focus()


def wait_for(server, text, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if text in server.stderr():
            return True
        time.sleep(0.05)
    return False


def test_the_timer_option_starts_the_timer_thread(tmp_path, private):  # noqa: F811
    server = serve(tmp_path, args=["-os2HRTimer"], quiet=False)
    try:
        display = Xlib.display.Display(server.DISPLAY)
        round_trip(display)
        assert wait_for(server, "Corvane-OS/2: Started high-resolution timer thread, TID=")
        assert "High-resolution timer is disabled" not in server.stderr()
        round_trip(display)
        display.close()
    finally:
        stop_cleanly(server)


def test_without_the_timer_driver_the_server_runs_on(tmp_path, private):  # noqa: F811
    server = serve(tmp_path, "timer=absent", args=["-os2HRTimer"], quiet=False)
    try:
        display = Xlib.display.Display(server.DISPLAY)
        round_trip(display)
        assert wait_for(server, "Corvane-OS/2: Could not open device TIMER0.SYS, rc=2. "
                        "High-resolution timer is disabled\n")
        for _ in range(20):
            round_trip(display)
        display.close()
    finally:
        stop_cleanly(server)


def test_without_the_option_no_timer_thread_starts(tmp_path, private):  # noqa: F811
    server = serve(tmp_path, quiet=False)
    try:
        display = Xlib.display.Display(server.DISPLAY)
        round_trip(display)
        display.close()
        assert "high-resolution timer thread" not in server.stderr()
    finally:
        stop_cleanly(server)


def test_a_client_cut_off_mid_request_leaves_the_others_served(tmp_path, private):  # noqa: F811
    server = serve(tmp_path)
    try:
        first = Xlib.display.Display(server.DISPLAY)
        second = Xlib.display.Display(server.DISPLAY)
        round_trip(first)
        raw = socket.create_connection(("127.0.0.1", server.port))
        raw.sendall(b"l\0\x0b\0\0\0")  # half a connection set-up
        raw.close()
        for _ in range(10):
            round_trip(first)
            round_trip(second)
        first.close()
        round_trip(second)
        second.close()
    finally:
        stop_cleanly(server)


class PipeClient:
    """The pipe client helper: round trips over the server's named pipe."""

    def __init__(self, server):
        tool = os.environ.get("PIPECLIENT")
        if not tool or not os.access(tool, os.X_OK):
            pytest.fail("PIPECLIENT must name the pipe client", pytrace=False)
        self.proc = subprocess.Popen([tool, str(server.display)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        assert self.answer() == "connected"

    def answer(self, seconds=20):
        ready, _, _ = select.select([self.proc.stdout], [], [], seconds)
        assert ready, "the pipe client did not answer"
        return self.proc.stdout.readline().strip()

    def start(self, count):
        self.proc.stdin.write(f"{count}\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        assert self.proc.wait(timeout=20) == 0


def test_tcp_and_pipe_clients_are_served_together(tmp_path, private):  # noqa: F811
    server = serve(tmp_path)
    try:
        pipes = [PipeClient(server), PipeClient(server)]
        tcp = Xlib.display.Display(server.DISPLAY)
        for _ in range(5):
            # The pipe clients' round trips run while the TCP client makes its own.
            for pipe in pipes:
                pipe.start(50)
            for _ in range(50):
                round_trip(tcp)
            for pipe in pipes:
                assert pipe.answer() == "ok 50"
        for pipe in pipes:
            pipe.close()
        round_trip(tcp)
        tcp.close()
    finally:
        stop_cleanly(server)


def test_a_key_reaches_a_client_of_the_idle_server_promptly(tmp_path, private):  # noqa: F811
    server = serve(tmp_path)
    try:
        display, _ = focused(server)
        # Nothing to do: the server waits with no time-out of its own.
        time.sleep(1.0)
        send(server, "key", 30, "press")
        sent = time.monotonic()
        seen = None
        while seen is None and time.monotonic() - sent < 5:
            select.select([display.fileno()], [], [], 0.05)
            while display.pending_events():
                event = display.next_event()
                if event.type == X.KeyPress:
                    seen = time.monotonic() - sent
        assert seen is not None, "the key never arrived"
        assert seen < 2.0
        send(server, "key", 30, "release")
        display.close()
    finally:
        stop_cleanly(server)
