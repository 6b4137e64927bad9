"""Keys through the keyboard extension on a "+kb" server: modifiers and
locks from the built-in interpretations, hardware auto-repeat split into
release and press, and the mouse-keys and terminate actions of keysyms a
client binds."""

import time

import pytest
import Xlib.display
from Xlib import X

from conftest import stop_cleanly
from test_console import private  # noqa: F401
from test_console_keys import configured, events, focused, key, send, tap

SHIFT, A, CAPS, F1, F2 = 42, 30, 58, 59, 60
KP_8, KP_4, KP_5, KP_6, KP_2, KP_0, KP_DECIMAL = 72, 75, 76, 77, 80, 82, 83
POINTER_ENABLE_KEYS, TERMINATE_SERVER = 0xfef9, 0xfed5


@pytest.fixture
def server(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, args=["+kb"])
    yield s
    err = s.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    if s.proc.poll() is None:
        stop_cleanly(s)


def states(display, settle=0.5):
    """Key events with their state fields."""
    out = []
    deadline = time.monotonic() + settle
    while time.monotonic() < deadline:
        display.sync()
        while display.pending_events():
            e = display.next_event()
            if e.type in (X.KeyPress, X.KeyRelease):
                out.append((e.type, e.detail, e.state))
            deadline = time.monotonic() + settle
        time.sleep(0.02)
    return out


def bind(display, scan, keysym):
    display.change_keyboard_mapping(scan + 8, [(keysym,)])
    display.sync()
    time.sleep(0.2)  # the mapping notify


def test_shift_then_a_gives_the_shifted_state(server):
    display, win = focused(server)
    key(server, SHIFT, True)
    tap(server, A)
    key(server, SHIFT, False)
    got = states(display)
    assert (X.KeyPress, A + 8, X.ShiftMask) in got, got
    assert got[-1][:2] == (X.KeyRelease, SHIFT + 8)
    display.close()


def test_caps_lock_locks_and_unlocks_on_successive_presses(server):
    display, win = focused(server)
    tap(server, CAPS)
    tap(server, A)
    tap(server, CAPS)
    tap(server, A)
    got = [s for s in states(display) if s[1] == A + 8]
    assert got[0] == (X.KeyPress, A + 8, X.LockMask), got
    assert got[-1] == (X.KeyRelease, A + 8, 0), got
    display.close()


def test_hardware_repeat_arrives_as_release_then_press(server):
    display, win = focused(server)
    key(server, A, True)
    key(server, A, True)
    key(server, A, False)
    key(server, A, False)
    assert events(display) == [(X.KeyPress, A + 8), (X.KeyRelease, A + 8), (X.KeyPress, A + 8),
                               (X.KeyRelease, A + 8), (X.KeyPress, A + 8),
                               (X.KeyRelease, A + 8)]
    display.close()


def pointer_at(display):
    p = display.screen().root.query_pointer()
    return p.root_x, p.root_y


def test_mouse_keys_move_and_click(server):
    display, win = focused(server, X.KeyPressMask | X.KeyReleaseMask | X.ButtonPressMask
                           | X.ButtonReleaseMask)
    bind(display, F1, POINTER_ENABLE_KEYS)
    # Off: the keypad types.
    tap(server, KP_6)
    assert events(display) == [(X.KeyPress, KP_6 + 8), (X.KeyRelease, KP_6 + 8)]
    tap(server, F1)
    events(display)
    # The window under the pointer takes the clicks.
    win.warp_pointer(50, 50)
    display.sync()
    time.sleep(0.2)
    x0, y0 = pointer_at(display)
    tap(server, KP_6)
    tap(server, KP_2)
    x1, y1 = pointer_at(display)
    assert x1 > x0 and y1 > y0
    tap(server, KP_5)
    assert events(display) == [(X.ButtonPress, 1), (X.ButtonRelease, 1)]
    key(server, KP_0, True)
    key(server, KP_0, False)
    assert events(display) == [(X.ButtonPress, 1)]
    tap(server, KP_DECIMAL)
    assert events(display) == [(X.ButtonRelease, 1)]
    display.close()


def test_a_terminate_key_ends_the_server(server):
    display, win = focused(server)
    bind(display, F2, TERMINATE_SERVER)
    send(server, "key", F2, "press")
    for _ in range(100):
        if server.proc.poll() is not None:
            break
        time.sleep(0.05)
    assert server.proc.poll() is not None
