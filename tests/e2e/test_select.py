"""The server's wait: the high-resolution timer thread, with and without
its driver, and clients that come and go while others are served."""
import socket
import time

import Xlib.display

from conftest import stop_cleanly
from test_console import private, serve  # noqa: F401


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
