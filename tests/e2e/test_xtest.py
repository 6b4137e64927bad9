"""XTEST through python3-xlib, as test drivers use it: injected keys and
pointer input reaching other clients, delayed input, cursor comparison,
immunity to another client's server grab, and "-tst"."""

import threading
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.ext import xtest

from conftest import ErrorCatcher, ServerStartError, roundtrip, start_server, stop_server

WAIT = 5.0


def key_window(display):
    """A mapped window of the display's that selects key presses and has
    the focus."""
    win = display.screen().root.create_window(200, 200, 50, 50, 0, X.CopyFromParent,
                                              event_mask=X.KeyPressMask | X.PropertyChangeMask)
    win.map()
    win.set_input_focus(X.RevertToParent, X.CurrentTime)
    display.sync()
    return win


def next_of(display, kind, timeout=WAIT):
    """The next event of that type, or None within the time-out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        display.sync()
        while display.pending_events():
            e = display.next_event()
            if e.type == kind:
                return e
        time.sleep(0.005)
    return None


def server_time(display, win):
    """The server time, read from the PropertyNotify of a change."""
    win.change_property(display.intern_atom("XC_TIME"), display.intern_atom("STRING"), 8, b"t")
    return next_of(display, X.PropertyNotify).time


def corner(display):
    return display.screen().root.get_image(0, 0, 16, 16, X.ZPixmap, 0xffffffff).data


def test_version(display):
    version = display.xtest_get_version(2, 2)
    assert (version.major_version, version.minor_version) == (2, 2)


def test_key_press_reaches_the_focus_at_the_server_time_and_ends_the_saver(two):
    a, b = two
    screen = b.screen()
    cover = screen.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0,
                                      X.CopyFromParent, background_pixel=screen.white_pixel)
    cover.map()
    win = key_window(b)
    white = corner(b)
    # A saver window rather than a blanking the frame buffer does not show.
    b.set_screen_saver(600, 0, X.DontPreferBlanking, X.AllowExposures)
    b.force_screen_saver(X.ScreenSaverActive)
    b.sync()
    assert corner(b) != white

    before = server_time(b, win)
    keycode = b.display.info.min_keycode + 10
    a.xtest_fake_input(X.KeyPress, keycode)
    a.xtest_fake_input(X.KeyRelease, keycode)
    a.sync()
    press = next_of(b, X.KeyPress)
    after = server_time(b, win)
    assert press is not None and press.detail == keycode
    assert before <= press.time <= after
    assert corner(b) == white


def test_delayed_presses_come_later_and_in_order(two):
    a, b = two
    win = key_window(b)
    first = b.display.info.min_keycode + 11
    second = first + 1
    sent = time.monotonic()
    for keycode in (first, second):
        a.xtest_fake_input(X.KeyPress, keycode, time=100)
        a.xtest_fake_input(X.KeyRelease, keycode)
    a.flush()
    assert next_of(b, X.KeyPress, timeout=0.05) is None
    got = next_of(b, X.KeyPress)
    assert got is not None and got.detail == first
    assert time.monotonic() - sent >= 0.09
    got = next_of(b, X.KeyPress)
    assert got is not None and got.detail == second
    del win


def test_button_zero_is_a_value_error(display):
    caught = ErrorCatcher()
    display.set_error_handler(caught)
    display.xtest_fake_input(X.ButtonPress, 0)
    roundtrip(display)
    assert len(caught.errors) == 1
    assert isinstance(caught.errors[0], Xlib.error.BadValue)
    assert caught.errors[0].resource_id == 0
    assert caught.errors[0].major_opcode == display.query_extension("XTEST").major_opcode


def test_relative_motion_stays_on_the_root(display):
    root = display.screen().root
    root.warp_pointer(100, 2)
    display.sync()
    display.xtest_fake_input(X.MotionNotify, 1, x=10, y=-5)
    pointer = root.query_pointer()
    assert (pointer.root_x, pointer.root_y) == (110, 0)


def test_compare_cursor_with_the_shown_cursor(display):
    root = display.screen().root
    font = display.open_font("cursor")
    cursor = font.create_glyph_cursor(font, 68, 69, (0, 0, 0), (0xffff, 0xffff, 0xffff))
    win = root.create_window(0, 0, 60, 60, 0, X.CopyFromParent, cursor=cursor)
    win.map()
    root.warp_pointer(30, 30)
    display.sync()
    assert win.xtest_compare_cursor(xtest.CurrentCursor)
    assert win.xtest_compare_cursor(cursor)
    assert not win.xtest_compare_cursor(X.NONE)
    bare = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)
    assert bare.xtest_compare_cursor(X.NONE)


def test_grab_control_serves_the_client_during_another_grab(two):
    a, b = two
    a.xtest_grab_control(True)
    a.sync()
    b.grab_server()
    b.sync()
    served = threading.Event()

    def ask():
        a.get_input_focus()
        served.set()

    asker = threading.Thread(target=ask, daemon=True)
    asker.start()
    try:
        assert served.wait(WAIT)
    finally:
        b.ungrab_server()
        b.sync()
        asker.join(WAIT)


def test_tst_option_removes_xtest(tmp_path):
    try:
        server = start_server(tmp_path, args=["-tst"])
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    try:
        d = Xlib.display.Display(server.DISPLAY)
        names = d.list_extensions()
        assert "XTEST" not in names
        assert {"BIG-REQUESTS", "XC-MISC", "MIT-SUNDRY-NONSTANDARD"} <= set(names)
        d.close()
    finally:
        stop_server(server)


def test_client_killed_while_its_input_waits_sends_nothing(xserver):
    b = Xlib.display.Display(xserver.DISPLAY)
    win = key_window(b)
    a = Xlib.display.Display(xserver.DISPLAY)
    owned = a.screen().root.create_pixmap(1, 1, 1)
    a.sync()
    a.xtest_fake_input(X.KeyPress, b.display.info.min_keycode + 13, time=150)
    a.flush()
    time.sleep(0.02)
    b.create_resource_object("pixmap", owned.id).kill_client()
    b.sync()
    assert next_of(b, X.KeyPress, timeout=0.5) is None
    # The server goes on serving, and the next sleeper still wakes.
    c = Xlib.display.Display(xserver.DISPLAY)
    c.xtest_fake_input(X.KeyPress, b.display.info.min_keycode + 14, time=20)
    c.xtest_fake_input(X.KeyRelease, b.display.info.min_keycode + 14)
    c.sync()
    got = next_of(b, X.KeyPress)
    assert got is not None and got.detail == b.display.info.min_keycode + 14
    del win
    c.close()
    b.close()
    assert xserver.proc.poll() is None
    err = xserver.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
