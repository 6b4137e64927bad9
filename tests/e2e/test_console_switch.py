"""Console switches and hard-error popups through the simulated console: the
user going to another session and back, a switch the server may not answer,
a generation that starts while the screen is away, popups, and a Control key
let go where the server did not see it."""

import time

import pytest
import Xlib.display
from Xlib import X
from Xlib.ext import screensaver

from conftest import MEMORY_SCREEN, stop_cleanly, stop_server
from test_console import ask, private, state  # noqa: F401
from test_console_keys import configured, events, focused, key, send
from test_generations import connect_and_leave

WAIT = 10.0
CTRL_KEYCODE = 37
TIMED_OUT = "cvn-OS/2: Server timeout on VT switch request. Server was killed\n"


def until(server, predicate, what):
    """The console's state once predicate holds for it."""
    deadline = time.monotonic() + WAIT
    while True:
        s = state(server)
        if predicate(s):
            return s
        assert time.monotonic() < deadline, f"never {what}: {s}\n{server.stderr()}"
        time.sleep(0.05)


def started(server):
    """Once the switch thread has taken the redraw of the server's start."""
    return until(server, lambda s: s["VioSavRedrawWait"] == "1", "the first redraw taken")


def answered(server, n):
    return until(server, lambda s: s["vtanswered"] == str(n), f"{n} switches answered")


def checked(server):
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    return err


@pytest.fixture
def server(tmp_path, private):  # noqa: F811
    # Not quiet: the "abnormal" messages would be among the progress lines.
    s = configured(tmp_path, quiet=False)
    yield s
    checked(s)
    stop_cleanly(s)


def test_away_and_back_is_two_answered_requests_while_clients_are_served(server):
    display = Xlib.display.Display(server.DISPLAY)
    s = started(server)
    assert (s["vtrequests"], s["vtcalls"], s["popups"]) == ("0", "none", "suppressed")

    send(server, "switch", "away")
    s = answered(server, 1)
    assert (s["vtrequests"], s["vtaway"], s["session"]) == ("1", "1", "other")
    assert (s["vtcalls"], s["popups"]) == ("L", "allowed")
    display.get_input_focus()
    assert ask(server, "switch", "away") == (1, "error the server's session is away\n")

    send(server, "switch", "back")
    s = answered(server, 2)
    assert (s["vtrequests"], s["vtaway"], s["session"]) == ("2", "0", "server")
    assert (s["vtcalls"], s["popups"]) == ("LE", "suppressed")
    display.get_input_focus()
    assert "abnormal" not in checked(server)
    display.close()


@pytest.mark.parametrize("held,after", [
    # Held: the press finds the key down already and only the release counts.
    (True, [(X.KeyRelease, CTRL_KEYCODE)]),
    (False, [(X.KeyPress, CTRL_KEYCODE), (X.KeyRelease, CTRL_KEYCODE)]),
])
def test_after_a_return_the_control_key_is_up(server, held, after):
    started(server)
    display, _ = focused(server)
    if held:
        key(server, 29, True)
        assert events(display) == [(X.KeyPress, CTRL_KEYCODE)]
    send(server, "switch", "away")
    answered(server, 1)
    # Let go in the other session: the server does not hear it.
    key(server, 29, False)
    assert events(display) == []
    send(server, "switch", "back")
    answered(server, 2)
    assert events(display) == after
    display.close()


def test_a_refused_switch_ends_the_process_after_the_26th_wait(tmp_path, private):  # noqa: F811
    # The memory screen stands for a screen a client draws on directly.
    s = configured(tmp_path, MEMORY_SCREEN, profile="clock=virtual",
                   env={"XCORVANE_TEST_DIRECT": "1"})
    try:
        started(s)
        send(s, "switch", "away")
        until(s, lambda st: st["vtrequests"] == "1", "a request raised")
        for _ in range(25):
            send(s, "advance", 1000)
        assert s.proc.poll() is None, s.stderr()
        st = state(s)
        assert (st["vtanswered"], st["vtcalls"]) == ("0", "none")
        # The last wait runs out: the console is given back and the process ends.
        ask(s, "advance", "1000")
        status = s.proc.wait(timeout=WAIT)
        assert status != 0
        err = checked(s)
        assert err.endswith(TIMED_OUT), err
    finally:
        stop_server(s)


def test_a_generation_started_while_away_waits_for_the_user(server):
    started(server)
    display = Xlib.display.Display(server.DISPLAY)
    send(server, "switch", "away")
    answered(server, 1)
    # The last client leaves: the next generation waits for the screen.
    display.close()
    until(server, lambda s: s["vtwaiting"] == "1", "the new generation waiting")
    send(server, "switch", "back")
    s = until(server, lambda s: s["vtwaiting"] == "0", "the new generation going on")
    # The redraw let it go on; no request was raised for it.
    assert (s["vtrequests"], s["vtanswered"], s["vtaway"]) == ("1", "1", "0")
    assert s["popups"] == "suppressed"
    connect_and_leave(server.port)
    assert "abnormal" not in checked(server)


def test_a_popup_reenters_the_screens_and_ends_the_saver(server):
    started(server)
    display = Xlib.display.Display(server.DISPLAY)
    root = display.screen().root
    display.force_screen_saver(X.ScreenSaverActive)
    assert root.screensaver_query_info().state == screensaver.StateOn
    send(server, "popup")
    s = until(server, lambda s: s["popupsrecovered"] == "1", "the popup recovered")
    assert s["vtcalls"] == "LE"
    assert root.screensaver_query_info().state == screensaver.StateOff

    # A popup while away leaves the hardware to the other session.
    send(server, "switch", "away")
    answered(server, 1)
    send(server, "popup")
    s = until(server, lambda s: s["popupsrecovered"] == "2", "the second popup recovered")
    assert s["vtcalls"] == "LEL"
    send(server, "switch", "back")
    assert answered(server, 2)["vtcalls"] == "LELE"
    display.get_input_focus()
    display.close()
