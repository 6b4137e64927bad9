"""XKEYBOARD's indicators, bell, state and controls on a "+kb" server with
keys through the console: Caps Lock's light and its events, core LED
changes, LatchLockState and GetState, GetControls and SetControls, Bell."""

import struct
import time

import Xlib.display
from Xlib import X

from test_console import private, state  # noqa: F401
from test_console_keys import focused, key, tap
from test_xkb_requests import codes, server, using  # noqa: F401
import xkb

CAPS, A = 58, 30
BAD_VALUE, BAD_MATCH = 2, 8
CAPS_LED, SCROLL_LED = 0x40, 0x10


def indicator_states(ext):
    """(state, changed) of the IndicatorStateNotify events so far."""
    return [struct.unpack("=II", e.rest[3:11]) for e in ext.events(xkb.INDICATOR_STATE)]


def fields_of(reply):
    return {k: v for k, v in reply._data.items() if k != "sequence_number"}


def test_caps_lock_lights_its_indicator_and_the_console(server):
    display, win = focused(server)
    d, ext = using(server)
    ext.select(1 << xkb.STATE, details=struct.pack("=HH", 0x3fff, 0x3fff))
    ext.select(1 << xkb.INDICATOR_STATE, details=struct.pack("=II", 0xffffffff, 0xffffffff))
    assert ext.take_errors() == []
    tap(server, CAPS)
    got = ext.events()
    assert [e for e in got if e.xkb_type == xkb.STATE and e.locked_mods == X.LockMask]
    lit = [struct.unpack("=II", e.rest[3:11]) for e in got if e.xkb_type == xkb.INDICATOR_STATE]
    assert lit == [(1, 1)]
    assert state(server)["leds"] == str(CAPS_LED)
    tap(server, CAPS)
    assert indicator_states(ext) == [(0, 1)]
    assert state(server)["leds"] == "0"
    d.close()
    display.close()


def test_core_led_changes_go_through_the_indicators(server):
    d, ext = using(server)
    ext.select(1 << xkb.INDICATOR_STATE, details=struct.pack("=II", 0xffffffff, 0xffffffff))
    core = Xlib.display.Display(server.DISPLAY)
    core.change_keyboard_control(led=4, led_mode=X.LedModeOn)
    core.sync()
    assert indicator_states(ext) == [(0x8, 0x8)]
    # LED 1 follows Caps Lock only: setting it changes nothing.
    core.change_keyboard_control(led=1, led_mode=X.LedModeOn)
    core.sync()
    assert indicator_states(ext) == []
    assert state(server)["leds"] == "0"
    core.change_keyboard_control(led=3, led_mode=X.LedModeOn)
    core.sync()
    assert indicator_states(ext) == [(0xc, 0x4)]
    assert state(server)["leds"] == str(SCROLL_LED)
    core.close()
    d.close()


def test_latch_lock_state_and_get_state(server):
    display, win = focused(server)
    d, ext = using(server)
    ext.select(1 << xkb.STATE, details=struct.pack("=HH", 0x3fff, 0x3fff))
    ext.latch_lock(affect_locks=X.ShiftMask, locks=X.ShiftMask, affect_latches=X.ControlMask,
                   latches=X.ControlMask)
    assert ext.take_errors() == []
    got = ext.events(xkb.STATE)
    assert [(e.request_major, e.request_minor) for e in got] == [(ext.major, 5)]
    s = ext.state()
    assert (s.locked_mods, s.latched_mods) == (0x01, 0x04)
    assert (s.grab_mods, s.compat_grab_mods, s.lookup_mods, s.compat_lookup_mods) == (0, 0, 0, 0)
    display.flush()
    tap(server, A)
    presses = []
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline and len(presses) < 2:
        while display.pending_events():
            e = display.next_event()
            if e.type in (X.KeyPress, X.KeyRelease):
                presses.append(e)
        time.sleep(0.02)
    assert presses and presses[0].state & X.ControlMask
    assert ext.state().latched_mods == 0
    ext.latch_lock(affect_locks=X.ShiftMask, locks=0)
    d.close()
    display.close()


def test_get_controls_defaults(server):
    d, ext = using(server)
    c = ext.controls()
    assert (c.repeat_delay, c.repeat_interval) == (660, 40)
    assert (c.slow_keys_delay, c.debounce_delay) == (300, 300)
    assert (c.mk_delay, c.mk_interval, c.mk_time_to_max, c.mk_max_speed, c.mk_curve) == \
        (160, 40, 30, 30, 500)
    assert (c.mk_dflt_btn, c.ax_options, c.ax_timeout) == (1, 0x0cef, 120)
    assert (c.ax_timeout_mask, c.ax_timeout_opts_mask) == (0x1e, 0x10)
    assert c.enabled_ctrls == 0x13a1
    d.close()


def test_set_controls_errors_leave_the_controls(server):
    d, ext = using(server)
    before = ext.controls()
    cases = [
        (dict(change_ctrls=1 << 27, groups_wrap=0x90), (BAD_VALUE, 0x0d010001)),
        (dict(ax_options=0x1000), (BAD_VALUE, 0x0f001000)),
        (dict(change_ctrls=1 << 4, mk_dflt_btn=5), (BAD_VALUE, 0x0b000005)),
        (dict(change_ctrls=1 << 0, repeat_delay=0), (BAD_VALUE, 0x08000028)),
        (dict(change_ctrls=1 << 7, ax_timeout=0), (BAD_VALUE, 0x10000000)),
    ]
    for fields, error in cases:
        ext.set_controls(before, **fields)
        assert codes(ext.take_errors()) == [error], fields
        assert fields_of(ext.controls()) == fields_of(before), fields
    d.close()


def test_set_controls_notifies_and_sticky_keys_off_clears(server):
    d, ext = using(server)
    ext.select(1 << xkb.CONTROLS, details=struct.pack("=II", 0xf8001fff, 0xf8001fff))
    sticky = 1 << 3
    ext.set_controls(ext.controls(), affect_enabled_ctrls=sticky, enabled_ctrls=sticky)
    got = ext.events(xkb.CONTROLS)
    assert [(e.request_major, e.request_minor) for e in got] == [(ext.major, 7)]
    assert got[0].enabled_control_changes == sticky
    ext.latch_lock(affect_locks=X.Mod1Mask, locks=X.Mod1Mask, affect_latches=X.ShiftMask,
                   latches=X.ShiftMask)
    s = ext.state()
    assert (s.locked_mods, s.latched_mods) == (X.Mod1Mask, X.ShiftMask)
    ext.set_controls(ext.controls(), affect_enabled_ctrls=sticky, enabled_ctrls=0)
    assert ext.take_errors() == []
    s = ext.state()
    assert (s.locked_mods, s.latched_mods) == (0, 0)
    d.close()


def test_bell_volume_pitch_and_notify(server):
    d, ext = using(server)
    ext.select(1 << xkb.BELL, details=struct.pack("=BBxx", 1, 1))
    core = Xlib.display.Display(server.DISPLAY)
    core.change_keyboard_control(bell_percent=50, bell_pitch=880, bell_duration=120)
    core.sync()
    volumes = []
    for percent in (-100, 100, 50):
        ext.bell(percent, name=1, window=d.screen().root.id)
        got = ext.events(xkb.BELL)
        assert len(got) == 1
        rest = got[0].rest
        volumes.append(rest[2])
        assert struct.unpack("=II", rest[7:15]) == (1, d.screen().root.id)
    assert volumes == [0, 100, 75]
    assert state(server)["beep"] == "880:120"
    ext.bell(100, pitch=-1)
    assert state(server)["beep"] == "400:120"
    assert core.get_keyboard_control().bell_pitch == 880
    ext.bell(0, force=1, event_only=1)
    assert codes(ext.take_errors()) == [(BAD_MATCH, 0x01010001)]
    ext.events()
    core.close()
    d.close()
