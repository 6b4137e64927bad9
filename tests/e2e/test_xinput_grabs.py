"""Grabs of the test extension device (active, passive on keys and buttons,
AllowDeviceEvents) and making it the core pointer, as rq clients see them."""
import os
import struct
import subprocess
import time

import pytest
from Xlib import X
from Xlib.protocol import rq

from test_xinput import _reply, _req, check_error, window
from test_console import console_tool
from test_xinput_devices import (BUTTON_PRESS, BUTTON_RELEASE, KEY_PRESS, KEY_RELEASE, MORE,
                                 MOTION, TEST_DEVICE, VALUATOR, WAIT, ListInputDevices, device,
                                 events_of, key_button, kind, parse_devices, valuator)

BAD_VALUE, BAD_MATCH = 2, 8
BAD_DEVICE_OFFSET, BAD_CLASS_OFFSET = 0, 4
CHANGE_NOTIFY = 12
SYNC, ASYNC = 0, 1
ANY_MODIFIER, CORE_KEYBOARD = 0x8000, 0xFF
CORE_POINTER_ID = 1

assert device  # the fixture, used by name


class GrabDevice(rq.ReplyRequest):
    _request = _req(13, rq.Card32("window"), rq.Card32("time"), rq.LengthOf("classes", 2),
                    rq.Card8("this_mode"), rq.Card8("other_mode"), rq.Card8("owner_events"),
                    rq.Card8("deviceid"), rq.Pad(2), rq.List("classes", rq.Card32Obj))
    _reply = _reply(rq.Card8("status"), rq.Pad(23))


class UngrabDevice(rq.Request):
    _request = _req(14, rq.Card32("time"), rq.Card8("deviceid"), rq.Pad(3))


class GrabDeviceKey(rq.Request):
    _request = _req(15, rq.Card32("window"), rq.LengthOf("classes", 2), rq.Card16("modifiers"),
                    rq.Card8("modifier_device"), rq.Card8("deviceid"), rq.Card8("key"),
                    rq.Card8("this_mode"), rq.Card8("other_mode"), rq.Card8("owner_events"),
                    rq.Pad(2), rq.List("classes", rq.Card32Obj))


class UngrabDeviceKey(rq.Request):
    _request = _req(16, rq.Card32("window"), rq.Card16("modifiers"),
                    rq.Card8("modifier_device"), rq.Card8("key"), rq.Card8("deviceid"),
                    rq.Pad(3))


class GrabDeviceButton(rq.Request):
    _request = _req(17, rq.Card32("window"), rq.Card8("deviceid"), rq.Card8("modifier_device"),
                    rq.LengthOf("classes", 2), rq.Card16("modifiers"), rq.Card8("this_mode"),
                    rq.Card8("other_mode"), rq.Card8("button"), rq.Card8("owner_events"),
                    rq.Pad(2), rq.List("classes", rq.Card32Obj))


class AllowDeviceEvents(rq.Request):
    _request = _req(19, rq.Card32("time"), rq.Card8("mode"), rq.Card8("deviceid"), rq.Pad(2))


class ChangeKeyboardDevice(rq.ReplyRequest):
    _request = _req(11, rq.Card8("deviceid"), rq.Pad(3))
    _reply = _reply(rq.Card8("status"), rq.Pad(23))


class ChangePointerDevice(rq.ReplyRequest):
    _request = _req(12, rq.Card8("x"), rq.Card8("y"), rq.Card8("deviceid"), rq.Pad(1))
    _reply = _reply(rq.Card8("status"), rq.Pad(23))


class Refused:
    """The request types above, sent where only their error is expected."""
    GrabDevice = type("GrabDevice", (rq.Request,), {"_request": GrabDevice._request})
    ChangeKeyboardDevice = type("ChangeKeyboardDevice", (rq.Request,),
                                {"_request": ChangeKeyboardDevice._request})
    ChangePointerDevice = type("ChangePointerDevice", (rq.Request,),
                               {"_request": ChangePointerDevice._request})


def grab(xi, w, offsets=(KEY_PRESS, KEY_RELEASE), this_mode=ASYNC, other_mode=ASYNC, time=0,
         classes=None):
    return xi.ask(GrabDevice, window=w.id, time=time, this_mode=this_mode,
                  other_mode=other_mode, owner_events=0, deviceid=TEST_DEVICE,
                  classes=classes if classes is not None else [xi.cls(o) for o in offsets]).status


def grab_key(xi, w, key, modifiers=ANY_MODIFIER, modifier_device=CORE_KEYBOARD, mode=ASYNC):
    return xi.error_after(GrabDeviceKey, window=w.id, modifiers=modifiers,
                          modifier_device=modifier_device, deviceid=TEST_DEVICE, key=key,
                          this_mode=mode, other_mode=ASYNC, owner_events=0,
                          classes=[xi.cls(KEY_PRESS), xi.cls(KEY_RELEASE)])


def keys_of(xi, raws):
    return [(kind(xi, e), e[1]) for e in raws]


def server_time(xi, w):
    w.change_attributes(event_mask=X.PropertyChangeMask)
    atom = xi.d.intern_atom("XC_NOW")
    w.change_property(atom, atom, 8, b"")
    while True:
        e = xi.d.next_event()
        if e.type == X.PropertyNotify:
            return e.time


def test_grab_device_replies_each_status(device):
    dev = device()
    a, b = dev.client(), dev.client()
    w = window(a.d)
    now = server_time(a, w)
    assert grab(a, w, time=(now + 100000) & 0xFFFFFFFF) == 2  # later than now
    hidden = a.d.screen().root.create_window(0, 0, 10, 10, 0, 0)
    assert grab(a, hidden) == 3
    assert grab(a, w) == 0
    assert grab(b, w) == 1
    # An ungrab earlier than the grab leaves it and reports nothing.
    assert a.error_after(UngrabDevice, time=(now - 1000) & 0xFFFFFFFF,
                         deviceid=TEST_DEVICE) is None
    assert grab(b, w) == 1
    assert a.error_after(UngrabDevice, time=0, deviceid=TEST_DEVICE) is None
    # Frozen by another client's core grab of the other devices.
    b.d.screen().root.grab_keyboard(0, X.GrabModeSync, X.GrabModeAsync, X.CurrentTime)
    assert grab(a, w) == 4
    b.d.ungrab_keyboard(X.CurrentTime)
    b.d.sync()
    # A class of another device: no grab is made.
    error = a.error_after(Refused.GrabDevice, window=w.id, time=0, this_mode=ASYNC, other_mode=ASYNC,
                          owner_events=0, deviceid=TEST_DEVICE,
                          classes=[a.cls(KEY_PRESS, device=CORE_POINTER_ID)])
    check_error(error, a.error_base + BAD_CLASS_OFFSET, a)
    assert grab(b, w) == 0


def test_passive_key_grabs(device):
    dev = device()
    a, b = dev.client(), dev.client()
    w = window(a.d, x=20, y=20)
    assert b.select(w.id, [b.cls(KEY_PRESS), b.cls(KEY_RELEASE)]) is None
    dev.pointer_to(a.d, 30, 30)
    check_error(grab_key(a, w, 7), BAD_VALUE, a)
    assert grab_key(a, w, 40) is None
    # Activated by key 40, the grab outlives another key's release.
    dev.inject(a, KEY_PRESS, 40)
    dev.inject(a, KEY_PRESS, 41)
    dev.inject(a, KEY_RELEASE, 41)
    dev.inject(a, KEY_RELEASE, 40)
    assert keys_of(a, events_of(a, 4)) == [(KEY_PRESS, 40), (KEY_PRESS, 41),
                                           (KEY_RELEASE, 41), (KEY_RELEASE, 40)]
    assert events_of(b, timeout=0.3) == []
    dev.inject(a, KEY_PRESS, 41)
    assert keys_of(b, events_of(b, 1)) == [(KEY_PRESS, 41)]
    dev.inject(a, KEY_RELEASE, 41)
    events_of(b, 1)
    # Any key, then an ungrab of key 42 only.
    assert grab_key(a, w, 0) is None
    assert a.error_after(UngrabDeviceKey, window=w.id, modifiers=ANY_MODIFIER,
                         modifier_device=CORE_KEYBOARD, key=42, deviceid=TEST_DEVICE) is None
    for key in (43, 42):
        dev.inject(a, KEY_PRESS, key)
        dev.inject(a, KEY_RELEASE, key)
    assert keys_of(a, events_of(a, 2)) == [(KEY_PRESS, 43), (KEY_RELEASE, 43)]
    assert keys_of(b, events_of(b, 2)) == [(KEY_PRESS, 42), (KEY_RELEASE, 42)]


def test_core_keyboard_modifiers_govern_grabs_with_modifier_device_ff(device):
    dev = device()
    a = dev.client()
    w = window(a.d, x=20, y=20)
    dev.pointer_to(a.d, 30, 30)
    assert grab_key(a, w, 50, modifiers=X.ShiftMask) is None
    # The device's own Shift (key 8) is not the core keyboard's.
    dev.inject(a, KEY_PRESS, 8)
    dev.inject(a, KEY_PRESS, 50)
    assert events_of(a, timeout=0.4) == []
    dev.inject(a, KEY_RELEASE, 50)
    dev.inject(a, KEY_RELEASE, 8)
    shift = a.d.get_modifier_mapping()[X.ShiftMapIndex][0]
    dev.sock.sendto(struct.pack("=BBxxhh", X.KeyPress, shift, 0, 0), dev.path)
    dev.inject(a, KEY_PRESS, 50)
    assert keys_of(a, events_of(a, 1)) == [(KEY_PRESS, 50)]
    dev.sock.sendto(struct.pack("=BBxxhh", X.KeyRelease, shift, 0, 0), dev.path)


def test_button_grab_on_a_device_without_buttons_never_triggers(device):
    dev = device("buttons=0")
    a = dev.client()
    w = window(a.d, x=20, y=20)
    dev.pointer_to(a.d, 30, 30)
    assert a.error_after(GrabDeviceButton, window=w.id, deviceid=TEST_DEVICE,
                         modifier_device=CORE_KEYBOARD, modifiers=ANY_MODIFIER,
                         this_mode=ASYNC, other_mode=ASYNC, button=0, owner_events=0,
                         classes=[a.cls(BUTTON_PRESS)]) is None
    dev.inject(a, BUTTON_PRESS, 1)
    assert events_of(a, timeout=0.4) == []


@pytest.mark.parametrize("mode, seen_after_allow, seen_after_async", [
    (0, [40, 41], []),  # async this device
    (1, [40], [41]),  # sync: one event, then frozen again
    (4, [40, 41], []),  # async all
    (5, [40], [41]),  # sync all
])
def test_allow_device_events_modes(device, mode, seen_after_allow, seen_after_async):
    dev = device()
    a = dev.client()
    w = window(a.d, x=20, y=20)
    dev.pointer_to(a.d, 30, 30)
    assert grab(a, w, offsets=(KEY_PRESS,), this_mode=SYNC, other_mode=SYNC) == 0
    dev.inject(a, KEY_PRESS, 40)
    dev.inject(a, KEY_PRESS, 41)
    assert events_of(a, timeout=0.4) == []  # frozen
    assert a.error_after(AllowDeviceEvents, time=0, mode=mode, deviceid=TEST_DEVICE) is None
    assert [e[1] for e in events_of(a, len(seen_after_allow), timeout=1.0)] == seen_after_allow
    assert events_of(a, timeout=0.3) == []
    assert a.error_after(AllowDeviceEvents, time=0, mode=4, deviceid=TEST_DEVICE) is None
    assert [e[1] for e in events_of(a, timeout=0.4)] == seen_after_async


def test_allow_device_events_replays_and_thaws_others(device):
    dev = device()
    a, b = dev.client(), dev.client()
    w = window(a.d, x=20, y=20)
    assert b.select(w.id, [b.cls(KEY_PRESS)]) is None
    dev.pointer_to(a.d, 30, 30)
    assert grab_key(a, w, 40, mode=SYNC) is None
    dev.inject(a, KEY_PRESS, 40)
    assert keys_of(a, events_of(a, 1)) == [(KEY_PRESS, 40)]
    assert a.error_after(AllowDeviceEvents, time=0, mode=2, deviceid=TEST_DEVICE) is None
    assert keys_of(b, events_of(b, 1)) == [(KEY_PRESS, 40)]
    dev.inject(a, KEY_RELEASE, 40)

    # Async others: the core keyboard frozen by the device's grab thaws, the
    # device stays frozen.
    w.change_attributes(event_mask=X.KeyPressMask)
    a.d.sync()
    assert grab(a, w, offsets=(KEY_PRESS,), this_mode=SYNC, other_mode=SYNC) == 0
    key = b.d.get_modifier_mapping()[X.ShiftMapIndex][0]
    dev.sock.sendto(struct.pack("=BBxxhh", X.KeyPress, key, 0, 0), dev.path)

    def core_keys(timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            a.d.sync()
            while a.d.pending_events():
                if a.d.next_event().type == X.KeyPress:
                    return True
            time.sleep(0.02)
        return False

    assert not core_keys(0.4)
    assert a.error_after(AllowDeviceEvents, time=0, mode=3, deviceid=TEST_DEVICE) is None
    assert core_keys(WAIT)
    dev.inject(a, KEY_PRESS, 44)
    assert events_of(a, timeout=0.4) == []
    dev.sock.sendto(struct.pack("=BBxxhh", X.KeyRelease, key, 0, 0), dev.path)
    check_error(a.error_after(AllowDeviceEvents, time=0, mode=6, deviceid=TEST_DEVICE),
                BAD_VALUE, a)


def test_keyboard_changes_are_refused(device):
    for shape, code in (("nokeys", BAD_MATCH), ("1", None)):
        dev = device(shape)
        a = dev.client()
        error = a.error_after(Refused.ChangeKeyboardDevice, deviceid=TEST_DEVICE)
        check_error(error, code if code is not None else a.error_base + BAD_DEVICE_OFFSET, a)


def uses(xi):
    return {row[0]: row[2] for row in parse_devices(xi.ask(ListInputDevices))}


def test_the_test_device_becomes_the_core_pointer(device):
    dev = device()
    a, b = dev.client(), dev.client()
    w = window(a.d, x=20, y=20)
    before = uses(a)
    check_error(a.error_after(Refused.ChangePointerDevice, x=1, y=0, deviceid=TEST_DEVICE),
                a.error_base + BAD_DEVICE_OFFSET, a)
    b.d.screen().root.grab_pointer(0, 0, X.GrabModeAsync, X.GrabModeAsync, 0, 0, X.CurrentTime)
    assert a.ask(ChangePointerDevice, x=0, y=1, deviceid=TEST_DEVICE).status == 1
    assert uses(a) == before
    b.d.ungrab_pointer(X.CurrentTime)
    b.d.sync()

    assert a.select(w.id, [a.cls(CHANGE_NOTIFY)]) is None
    assert a.ask(ChangePointerDevice, x=0, y=1, deviceid=TEST_DEVICE).status == 0
    raw = events_of(a, 1)[0]
    assert kind(a, raw) == CHANGE_NOTIFY and raw[1] == TEST_DEVICE and raw[8] == 0
    mapping = [e for e in (b.d.next_event(),) if e.type == X.MappingNotify]
    assert mapping and mapping[0].request == X.MappingPointer
    assert uses(a) == {0: 1, CORE_POINTER_ID: 2, TEST_DEVICE: 0}
    # The device's axes now move the sprite.
    dev.inject(a, 5, 0, [70, 80])
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        p = a.d.screen().root.query_pointer()
        if (p.root_x, p.root_y) == (70, 80):
            break
        time.sleep(0.02)
    assert (p.root_x, p.root_y) == (70, 80)


def console_mouse(server, dx, dy, state):
    """The user moving the console's mouse (state 1: no button down)."""
    env = {**os.environ, "TMPDIR": str(server.os2_dir)}
    run = subprocess.run([console_tool(), server.name, "mouse", str(dx), str(dy), str(state)],
                         capture_output=True, text=True, timeout=20, check=False, env=env)
    assert (run.returncode, run.stdout) == (0, "ok\n"), run.stdout + run.stderr


def core_events(d, settle=0.5):
    out = []
    deadline = time.monotonic() + settle
    while time.monotonic() < deadline:
        d.sync()
        while d.pending_events():
            e = d.next_event()
            if e.type in (X.MotionNotify, X.ButtonPress, X.ButtonRelease):
                out.append((e.type, e.detail))
        time.sleep(0.02)
    return out


def test_the_former_core_pointer_sends_extension_events_only(device):
    dev = device()
    a, b = dev.client(), dev.client()
    w = window(a.d, x=20, y=20)
    w.change_attributes(event_mask=X.PointerMotionMask | X.ButtonPressMask |
                        X.ButtonReleaseMask)
    dev.pointer_to(a.d, 50, 60)
    a.d.sync()
    core_events(a.d)
    core_events(b.d)
    assert a.ask(ChangePointerDevice, x=0, y=1, deviceid=TEST_DEVICE).status == 0
    mouse = [a.cls(o, device=CORE_POINTER_ID) for o in (MOTION, BUTTON_PRESS, BUTTON_RELEASE)]
    assert b.select(w.id, mouse) is None
    events_of(b, timeout=0.3)

    console_mouse(dev.server, 5, 3, 1)
    console_mouse(dev.server, 0, 0, 0x04)
    console_mouse(dev.server, 0, 0, 1)
    got = events_of(b, 4)
    assert [kind(b, e) for e in got] == [MOTION, VALUATOR, BUTTON_PRESS, BUTTON_RELEASE]
    motion, values, press, release = got
    # type, detail, root, event, root x, root y, state, device id
    assert key_button(motion)[3:6] == (w.id, 50, 60)
    assert key_button(motion)[7] == CORE_POINTER_ID | MORE
    assert valuator(values)[0] == CORE_POINTER_ID and valuator(values)[2:] == (0, [5, 3])
    assert [key_button(e)[1] for e in (press, release)] == [1, 1]
    assert [key_button(e)[7] for e in (press, release)] == [CORE_POINTER_ID] * 2
    # The sprite stayed, and no core event came from the mouse.
    p = a.d.screen().root.query_pointer()
    assert (p.root_x, p.root_y) == (50, 60)
    assert core_events(a.d) == []

    # The new core pointer drives the sprite and the core buttons.
    dev.inject(a, MOTION, 0, [70, 80])
    dev.inject(a, BUTTON_PRESS, 1)
    dev.inject(a, BUTTON_RELEASE, 1)
    assert core_events(a.d) == [(X.MotionNotify, 0), (X.ButtonPress, 1), (X.ButtonRelease, 1)]
    p = a.d.screen().root.query_pointer()
    assert (p.root_x, p.root_y) == (70, 80)
    assert events_of(b, timeout=0.3) == []
