"""AccessX end to end on a "+kb" server with keys through the console:
slow keys, bounce keys, the five-Shift switch of sticky keys with its
sound, software repeat and the AccessX time-out, each switched on with
SetControls and short delays."""

import struct
import time

import pytest
from Xlib import X

from conftest import stop_cleanly
from test_console import private, state  # noqa: F401
from test_console_keys import configured, events, focused, key, send, tap
from test_xkb_requests import server, using  # noqa: F401
import xkb

SHIFT, A, B = 42, 30, 48
REPEAT_KEYS, SLOW_KEYS, BOUNCE_KEYS, STICKY_KEYS = 0x1, 0x2, 0x4, 0x8
MOUSE_KEYS, ACCESS_X_TIMEOUT, ENABLED = 0x10, 0x80, 1 << 31
SK_PRESS, SK_ACCEPT, SK_REJECT, SK_RELEASE = 0, 1, 2, 3


@pytest.fixture
def accessx(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, args=["+kb", "+accessx"])
    yield s
    err = s.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    if s.proc.poll() is None:
        stop_cleanly(s)


def enable(ext, mask, change=0, **fields):
    ext.set_controls(ext.controls(), affect_enabled_ctrls=mask, enabled_ctrls=mask,
                     change_ctrls=ENABLED | change, **fields)
    assert ext.take_errors() == []


def accessx_details(ext):
    """(keycode, detail) of the AccessXNotify events so far."""
    return [(e.rest[0], struct.unpack("=H", e.rest[1:3])[0]) for e in ext.events(xkb.ACCESS_X)]


def test_slow_keys_reject_short_presses_and_accept_long_ones(server):  # noqa: F811
    display, win = focused(server)
    d, ext = using(server)
    ext.select(1 << xkb.ACCESS_X, details=struct.pack("=HH", 0xf, 0xf))
    enable(ext, SLOW_KEYS, SLOW_KEYS, slow_keys_delay=400)
    tap(server, A)
    assert accessx_details(ext) == [(A + 8, SK_PRESS), (A + 8, SK_REJECT)]
    assert events(display) == []
    key(server, A, True)
    time.sleep(0.6)
    key(server, A, False)
    assert accessx_details(ext) == [(A + 8, SK_PRESS), (A + 8, SK_ACCEPT),
                                    (A + 8, SK_RELEASE)]
    assert events(display) == [(X.KeyPress, A + 8), (X.KeyRelease, A + 8)]
    # The press click rang at the console's bell.
    assert state(server)["beep"] == "1500:1"
    d.close()
    display.close()


def test_bounce_keys_swallow_a_quick_second_press(server):  # noqa: F811
    display, win = focused(server)
    d, ext = using(server)
    enable(ext, BOUNCE_KEYS, BOUNCE_KEYS, debounce_delay=1000)
    tap(server, A)
    tap(server, A)
    tap(server, B)
    assert events(display) == [(X.KeyPress, A + 8), (X.KeyRelease, A + 8),
                               (X.KeyPress, B + 8), (X.KeyRelease, B + 8)]
    # The bounce reject sound.
    assert state(server)["beep"] == "250:50"
    d.close()
    display.close()


def test_five_shifts_switch_sticky_keys_on_with_a_sound(accessx):
    d, ext = using(accessx)
    ext.select(1 << xkb.CONTROLS, details=struct.pack("=II", 0xf8001fff, 0xf8001fff))
    ext.select(1 << xkb.BELL, details=struct.pack("=BBxx", 1, 1))
    for _ in range(4):
        tap(accessx, SHIFT)
    assert not ext.controls().enabled_ctrls & STICKY_KEYS
    tap(accessx, SHIFT)
    got = ext.events()
    controls = [e for e in got if e.xkb_type == xkb.CONTROLS]
    assert [(e.enabled_control_changes, e.keycode) for e in controls] == \
        [(STICKY_KEYS, SHIFT + 8)]
    bells = [e for e in got if e.xkb_type == xkb.BELL]
    assert len(bells) == 1
    assert struct.unpack("=HH", bells[0].rest[3:7]) == (500, 100)
    time.sleep(0.3)
    assert state(accessx)["beep"] == "1000:50"
    # Typing a letter with Shift held ends it again (TwoKeys).
    key(accessx, SHIFT, True)
    tap(accessx, A)
    key(accessx, SHIFT, False)
    assert not ext.controls().enabled_ctrls & STICKY_KEYS
    d.close()


def test_software_repeat_and_detectable_auto_repeat(server):  # noqa: F811
    display, win = focused(server)
    d, ext = using(server)
    enable(ext, REPEAT_KEYS, REPEAT_KEYS, repeat_delay=200, repeat_interval=50)
    key(server, A, True)
    time.sleep(0.6)
    key(server, A, False)
    got = events(display)
    presses = [e for e in got if e == (X.KeyPress, A + 8)]
    assert len(presses) >= 5, got
    assert got[-1] == (X.KeyRelease, A + 8)
    display.close()
    # A client with detectable auto-repeat sees the presses only.
    display, win = focused(server)
    flags = xkb.Xkb(display)
    assert flags.use() == 1
    flags.flags(xkb.DETECTABLE_AUTO_REPEAT, xkb.DETECTABLE_AUTO_REPEAT)
    key(server, A, True)
    time.sleep(0.6)
    key(server, A, False)
    got = events(display)
    assert got.count((X.KeyRelease, A + 8)) == 1 and got[-1] == (X.KeyRelease, A + 8), got
    assert got.count((X.KeyPress, A + 8)) >= 5, got
    d.close()
    display.close()


def test_accessx_timeout_switches_features_off(server):  # noqa: F811
    d, ext = using(server)
    ext.select(1 << xkb.CONTROLS, details=struct.pack("=II", 0xf8001fff, 0xf8001fff))
    features = SLOW_KEYS | BOUNCE_KEYS | STICKY_KEYS | MOUSE_KEYS
    enable(ext, features | ACCESS_X_TIMEOUT, ACCESS_X_TIMEOUT, ax_timeout=2,
           ax_timeout_mask=features, ax_timeout_values=0)
    ext.events()
    tap(server, A)
    time.sleep(1.2)
    # Pointer motion pushes the time-out back.
    send(server, "mouse", 10, 5, 1)
    time.sleep(1.2)
    assert ext.controls().enabled_ctrls & features == features
    time.sleep(1.5)
    assert ext.controls().enabled_ctrls & features == 0
    got = ext.events(xkb.CONTROLS)
    assert [e.enabled_control_changes for e in got] == [features]
    d.close()
