"""Keyboard and mouse through the simulated console: keys the user presses
and mouse motion, sent with the console tool, reach clients as events;
special key combinations, lock keys, LEDs and the bell; the mouse's buttons,
emulation and event mask across generations."""

import os
import pathlib
import time

import pytest
import Xlib.display
from Xlib import X

from conftest import MEMORY_SCREEN, start_server, stop_cleanly
from test_console import ask, console_tool, private, state  # noqa: F401

WAIT = 5.0
CTRL, ALT, SHIFT, BACKSPACE, KP_PLUS, KP_8, CAPS, ESC = 29, 56, 42, 14, 78, 72, 58, 1


def configured(tmp_path, replacements=(), profile=None, quiet=True, env=None, args=(),
               builtin_keyboard=False, memory_screen=False):
    """A server whose configuration is the staged one with some lines
    replaced (old, new), an optional console profile and more environment;
    with builtin_keyboard its keymap names are left out, so the keyboard gets
    the built-in defaults; with memory_screen the screen is in plain memory."""
    text = (pathlib.Path(os.environ["X11ROOT"]) / "Corvane/lib/X11/CVNConfig").read_text()
    if memory_screen:
        replacements = tuple(MEMORY_SCREEN) + tuple(replacements)
    if builtin_keyboard:
        text = "".join(line for line in text.splitlines(True) if not line.lstrip().startswith("Xkb"))
    for old, new in replacements:
        assert old in text
        text = text.replace(old, new, 1)
    config = tmp_path / "CVNConfig"
    config.write_text(text)
    env = {**(env or {}), "CVNCONFIG": str(config), "TMPDIR": os.environ["TMPDIR"]}
    if profile:
        env["XCORVANE_CONSOLE"] = profile
    return start_server(tmp_path, list(args), env=env, quiet=quiet)


def send(server, *command):
    status, answer = ask(server, *[str(c) for c in command])
    assert (status, answer) == (0, "ok\n"), answer


def key(server, scan, down, *extra):
    send(server, "key", scan, "press" if down else "release", *extra)
    # The server reads the key state as its clients see it: let a press be
    # taken before the next key.
    time.sleep(0.15)


def tap(server, scan, *extra):
    key(server, scan, True, *extra)
    key(server, scan, False, *extra)


def focused(server, mask=X.KeyPressMask | X.KeyReleaseMask):
    display = Xlib.display.Display(server.DISPLAY)
    win = display.screen().root.create_window(0, 0, 100, 100, 0, X.CopyFromParent,
                                              X.InputOutput, X.CopyFromParent, event_mask=mask)
    win.map()
    display.sync()
    win.set_input_focus(X.RevertToParent, X.CurrentTime)
    display.sync()
    return display, win


def holding(display, mask=X.ControlMask | X.Mod1Mask):
    """Waits until the modifiers are down as clients see them: a combination
    is judged on the keys taken before it, however busy the machine."""
    deadline = time.monotonic() + WAIT
    while display.screen().root.query_pointer().mask & mask != mask:
        assert time.monotonic() < deadline, "the modifiers never came down"
        time.sleep(0.02)


def events(display, settle=0.5):
    """The events that arrive within settle seconds of the last one."""
    out = []
    deadline = time.monotonic() + settle
    while time.monotonic() < deadline:
        display.sync()
        while display.pending_events():
            out.append(display.next_event())
            deadline = time.monotonic() + settle
        time.sleep(0.02)
    return [(e.type, e.detail) for e in out if e.type in (X.KeyPress, X.KeyRelease,
                                                         X.ButtonPress, X.ButtonRelease)]


@pytest.fixture(params=["-kb", "default"])
def server(tmp_path, private, request):  # noqa: F811
    """A server without the keyboard extension and one with it, as it
    starts by default."""
    s = configured(tmp_path, args=[request.param] if request.param == "-kb" else [])
    s.xkb = request.param != "-kb"
    yield s
    err = s.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    stop_cleanly(s)


@pytest.mark.parametrize("strokes,expected", [
    ([(30,)], [(X.KeyPress, 38), (X.KeyRelease, 38)]),
    ([(28,)], [(X.KeyPress, 36), (X.KeyRelease, 36)]),
    ([(28, "e0")], [(X.KeyPress, 108), (X.KeyRelease, 108)]),
    ([(30, "e0")], []),
    ([(30, "type=0x13")], [(X.KeyPress, 38), (X.KeyRelease, 38)]),
])
def test_keys_reach_the_focus_window(server, strokes, expected):
    display, win = focused(server)
    for stroke in strokes:
        tap(server, *stroke)
    assert events(display) == expected
    display.close()


@pytest.mark.parametrize("extra,passed", [((), 2), (("e0",), 4), (("type=0x13",), 0),
                                          (("type=0x16",), 0), (("type=0x33",), 0),
                                          (("type=0x17",), 2)])
def test_the_monitor_passes_keys_down_the_chain_but_four_types(server, extra, passed):
    before = int(state(server)["passed"])
    tap(server, 30, *extra)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline and int(state(server)["passed"]) < before + passed:
        time.sleep(0.02)
    time.sleep(0.2)
    assert int(state(server)["passed"]) == before + passed


def test_control_escape_reaches_no_client_but_the_console(server):
    display, win = focused(server)
    before = int(state(server)["passed"])
    key(server, CTRL, True)
    tap(server, ESC)
    key(server, CTRL, False)
    assert events(display) == [(X.KeyPress, 37), (X.KeyRelease, 37)]
    assert int(state(server)["passed"]) == before + 4
    display.close()


def test_control_alt_backspace_ends_the_server(tmp_path, private):  # noqa: F811
    s = configured(tmp_path)
    display = Xlib.display.Display(s.DISPLAY)
    key(s, CTRL, True)
    key(s, ALT, True)
    holding(display)
    key(s, BACKSPACE, True)
    assert s.proc.wait(timeout=20) == 0
    assert "Sanitizer" not in s.stderr()


def test_with_dontzap_the_zap_is_only_dropped(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, [("    # DontZap\n", "    DontZap\n")])
    try:
        display, win = focused(s)
        key(s, CTRL, True)
        key(s, ALT, True)
        holding(display)
        tap(s, BACKSPACE)
        got = events(display)
        assert (X.KeyPress, 22) not in got and (X.KeyRelease, 22) not in got
        assert s.proc.poll() is None
        display.close()
    finally:
        stop_cleanly(s)


@pytest.mark.parametrize("dontzoom,seen", [(False, False), (True, True)])
def test_the_zoom_keys_are_taken_unless_dontzoom(tmp_path, private, dontzoom, seen):  # noqa: F811
    lines = [("    # DontZoom\n", "    DontZoom\n")] if dontzoom else []
    s = configured(tmp_path, lines)
    try:
        display, win = focused(s)
        key(s, CTRL, True)
        key(s, ALT, True)
        holding(display)
        tap(s, KP_PLUS)
        got = events(display)
        assert ((X.KeyPress, 86) in got) == seen and ((X.KeyRelease, 86) in got) == seen
        display.close()
    finally:
        stop_cleanly(s)


def test_server_numlock_gives_the_cursor_keys(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, [("    # ServerNumLock\n", "    ServerNumLock\n")])
    try:
        display, win = focused(s)
        tap(s, KP_8)
        key(s, SHIFT, True)
        tap(s, KP_8)
        key(s, SHIFT, False)
        assert events(display) == [(X.KeyPress, 98), (X.KeyRelease, 98), (X.KeyPress, 50),
                                   (X.KeyPress, 80), (X.KeyRelease, 80), (X.KeyRelease, 50)]
        display.close()
    finally:
        stop_cleanly(s)


def core_lock(display):
    return bool(display.screen().root.query_pointer().mask & X.LockMask)


def test_caps_lock_toggles_its_led_and_the_core_lock(server):
    display, win = focused(server)
    assert state(server)["leds"] == "0" and not core_lock(display)
    key(server, CAPS, True)
    key(server, CAPS, True)  # held: repeats nothing
    key(server, CAPS, False)
    if server.xkb:
        # The extension's lock action toggles: clients see the real key.
        on = off = [(X.KeyPress, 66), (X.KeyRelease, 66)]
    else:
        # The console holds the key down until it is pressed again.
        on, off = [(X.KeyPress, 66)], [(X.KeyRelease, 66)]
    assert events(display) == on
    assert state(server)["leds"] == str(0x40)
    assert core_lock(display)
    tap(server, CAPS)
    assert events(display) == off
    assert state(server)["leds"] == "0"
    assert not core_lock(display)
    display.close()


PRESS_A, RELEASE_A = (X.KeyPress, 38), (X.KeyRelease, 38)
PRESS_SHIFT, RELEASE_SHIFT = (X.KeyPress, 50), (X.KeyRelease, 50)


# A key held down: the console sends its press again. A letter repeats as a
# release and a press, a modifier does not repeat: without the extension the
# console drops its repeat, with it the extension's per-key repeat does.
@pytest.mark.parametrize("scan,expected", [
    (30, [PRESS_A, RELEASE_A, PRESS_A, RELEASE_A]),
    (SHIFT, [PRESS_SHIFT, RELEASE_SHIFT]),
])
def test_a_held_key_repeats_unless_it_is_a_modifier(server, scan, expected):
    display, win = focused(server)
    key(server, scan, True)
    key(server, scan, True)
    key(server, scan, False)
    assert events(display) == expected
    display.close()


def test_auto_repeat_off_drops_the_consoles_repeats(server):
    display, win = focused(server)
    display.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
    display.sync()
    key(server, 30, True)
    key(server, 30, True)
    key(server, 30, False)
    assert events(display) == [PRESS_A, RELEASE_A]
    display.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOn)
    display.sync()
    key(server, 30, True)
    key(server, 30, True)
    key(server, 30, False)
    assert events(display) == [PRESS_A, RELEASE_A, PRESS_A, RELEASE_A]
    display.close()


def test_bell_and_led_control_reach_the_console(server):
    display = Xlib.display.Display(server.DISPLAY)
    display.change_keyboard_control(bell_pitch=880, bell_duration=120)
    display.bell(0)
    display.sync()
    assert state(server)["beep"] == "880:120"
    # LED 3 (Scroll Lock) may be set explicitly with the keyboard extension too.
    display.change_keyboard_control(led=3, led_mode=X.LedModeOn)
    display.sync()
    assert state(server)["leds"] == str(0x10)
    display.change_keyboard_control(led=3, led_mode=X.LedModeOff)
    display.sync()
    assert state(server)["leds"] == "0"
    display.close()


def wait_pointer(display, x, y):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        p = display.screen().root.query_pointer()
        if (p.root_x, p.root_y) == (x, y):
            return
        time.sleep(0.02)
    pytest.fail(f"pointer at {p.root_x},{p.root_y}, not {x},{y}")


def test_motion_moves_the_pointer_clamped_to_the_screen(server):
    display = Xlib.display.Display(server.DISPLAY)
    root = display.screen().root
    width, height = display.screen().width_in_pixels, display.screen().height_in_pixels
    start = root.query_pointer()
    root.change_attributes(event_mask=X.PointerMotionMask)
    display.sync()
    send(server, "mouse", 10, 5, 1)
    wait_pointer(display, start.root_x + 10, start.root_y + 5)
    kinds = []
    while display.pending_events():
        kinds.append(display.next_event().type)
    display.sync()
    while display.pending_events():
        kinds.append(display.next_event().type)
    assert X.MotionNotify in kinds
    send(server, "mouse", 30000, 30000, 1)
    wait_pointer(display, width - 1, height - 1)
    send(server, "mouse", -30000, -30000, 1)
    wait_pointer(display, 0, 0)
    display.close()


@pytest.mark.parametrize("state_bits,button", [(0x04, 1), (0x10, 3), (0x40, 2)])
def test_os2_buttons_arrive_as_x_buttons(server, state_bits, button):
    display, win = focused(server, X.ButtonPressMask | X.ButtonReleaseMask)
    win.warp_pointer(50, 50)
    display.sync()
    send(server, "mouse", 0, 0, state_bits)
    send(server, "mouse", 0, 0, 1)
    assert events(display) == [(X.ButtonPress, button), (X.ButtonRelease, button)]
    display.close()


def test_a_two_button_mouse_has_three_and_the_chord_gives_button_2(tmp_path, private):  # noqa
    s = configured(tmp_path, [("    # Emulate3Buttons\n", "    Emulate3Buttons\n")],
                   profile="buttons=2")
    try:
        display, win = focused(s, X.ButtonPressMask | X.ButtonReleaseMask)
        assert len(display.get_pointer_mapping()) == 3
        win.warp_pointer(50, 50)
        display.sync()
        send(s, "mouse", 0, 0, 0x04 | 0x10)
        send(s, "mouse", 0, 0, 0)
        assert events(display) == [(X.ButtonPress, 2), (X.ButtonRelease, 2)]
        display.close()
    finally:
        stop_cleanly(s)


def test_between_generations_the_mouse_is_off_and_no_stale_motion_comes(server):
    first = Xlib.display.Display(server.DISPLAY)
    assert state(server)["mousemask"] == "127"
    first.close()
    second = Xlib.display.Display(server.DISPLAY)
    start = second.screen().root.query_pointer()
    send(server, "mouse", 7, 0, 1)
    wait_pointer(second, start.root_x + 7, start.root_y)
    seen = state(server)
    assert seen["mousemask"] == "127" and seen["mousestatus"] == str(0x300)
    assert seen["threads"] == "5"
    second.close()


def test_a_failing_monitor_read_ends_the_process(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, profile="fail=DosMonRead:379:1", quiet=False)
    # The first read takes the key; the next fails at once, and the process
    # may end before the console has answered the tool.
    assert ask(s, "key", "30", "press") in ((0, "ok\n"), (2, ""))
    assert s.proc.wait(timeout=20) == 1
    assert "DosMonRead returned bad RC! rc=379\n" in s.stderr()
