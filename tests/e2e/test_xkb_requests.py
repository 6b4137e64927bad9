"""XKEYBOARD's own requests as clients see them on a "+kb" server: version
negotiation, event selection with its errors, StateNotify from keys on the
console, and the per-client flags (detectable auto-repeat, auto-reset of
controls when the client leaves)."""

import struct
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X

from conftest import start_server, stop_cleanly
from test_console import private  # noqa: F401
from test_console_keys import configured, focused, key, tap
from test_xkb_keys import POINTER_ENABLE_KEYS, bind
import xkb

SHIFT, A, F1 = 42, 30, 59
BAD_VALUE, BAD_MATCH, BAD_ACCESS, BAD_LENGTH = 2, 8, 10, 16


def checked(s):
    yield s
    err = s.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    if s.proc.poll() is None:
        stop_cleanly(s)


@pytest.fixture
def server(tmp_path, private):  # noqa: F811
    """A "+kb" server whose keyboard has the built-in defaults, which these
    suites were written for."""
    yield from checked(configured(tmp_path, args=["+kb"], builtin_keyboard=True))


@pytest.fixture
def builtin_server(tmp_path, private):  # noqa: F811
    """A "+kb" server with the built-in keyboard, whatever the default is."""
    yield from checked(configured(tmp_path, args=["+kb"], builtin_keyboard=True))


def using(server):
    d = Xlib.display.Display(server.DISPLAY)
    ext = xkb.Xkb(d)
    assert ext.use() == 1
    return d, ext


def codes(errors):
    return [(e.code, e.resource_id) for e in errors]


def test_the_extension_is_there_unless_minus_kb(tmp_path):
    for options, present, name in (([], True, "default"), (["+kb"], True, "on"),
                                   (["-kb"], False, "off"), (["-kb", "+kb"], True, "again")):
        where = tmp_path / name
        where.mkdir()
        s = start_server(where, options)
        d = Xlib.display.Display(s.DISPLAY)
        assert bool(d.query_extension("XKEYBOARD")) == present
        assert ("XKEYBOARD" in d.list_extensions()) == present
        d.close()
        stop_cleanly(s)


def test_versions_and_the_first_use_holds(server):
    for wanted, supported in (((1, 0), 1), ((1, 5), 1), ((0, 65), 1), ((0, 64), 0),
                              ((2, 0), 0)):
        d = Xlib.display.Display(server.DISPLAY)
        ext = xkb.Xkb(d)
        reply = ext.ask(xkb.UseExtension, wanted_major=wanted[0], wanted_minor=wanted[1])
        assert (reply.supported, reply.server_major, reply.server_minor) == (supported, 1, 0)
        ext.select(1 << xkb.STATE, details=struct.pack("=HH", 1, 1))
        assert [e.code for e in ext.take_errors()] == ([] if supported else [BAD_ACCESS])
        d.close()
    d, ext = using(server)
    debug = ext.ask(xkb.SetDebuggingFlags, msg_length=0, affect_flags=1, flags=1, affect_ctrls=0,
                    ctrls=0, message=b"")
    assert debug.current_flags == 1 and debug.supported_flags == 0xffffffff
    # A second use answers supported and is refused as a change.
    assert ext.use(1, 5) == 1
    ext.ask(xkb.SetDebuggingFlags, msg_length=0, affect_flags=1, flags=0, affect_ctrls=0,
            ctrls=0, message=b"")
    d.close()
    time.sleep(0.2)
    assert "(wants 1.05, have 1.00)" in server.stderr()
    assert "Rejecting client" in server.stderr()


def test_state_notify_follows_shift_on_the_console(server):
    display, win = focused(server)
    d, ext = using(server)
    ext.select(1 << xkb.STATE, details=struct.pack("=HH", 0x3fff, 0x3fff))
    assert ext.take_errors() == []
    key(server, SHIFT, True)
    got = ext.events(xkb.STATE)
    key(server, SHIFT, False)
    assert got, "no StateNotify"
    first = got[0]
    assert first.mods & X.ShiftMask and first.base_mods & X.ShiftMask
    assert first.changed & 0x3 == 0x3  # effective and base modifiers
    assert (first.keycode, first.event_type) == (SHIFT + 8, X.KeyPress)
    assert (first.request_major, first.request_minor) == (0, 0)
    released = ext.events(xkb.STATE)
    assert released and released[-1].mods == 0
    assert released[-1].event_type == X.KeyRelease
    d.close()
    display.close()


def test_selection_errors(server):
    d, ext = using(server)
    # The map mask alone needs no detail item: 16 bytes.
    ext.select(1 << xkb.MAP, affect_map=0xff, map=0x0f)
    assert ext.take_errors() == []
    ext.select(1 << xkb.STATE, details=struct.pack("=HHI", 1, 1, 0))
    got = ext.take_errors()
    assert [e.code for e in got] == [BAD_LENGTH]
    ext.select(1 << 12, details=struct.pack("=HH", 1, 1))
    assert codes(ext.take_errors()) == [(BAD_VALUE, 0x21001000)]
    ext.select(1 << xkb.STATE, details=struct.pack("=HH", 1, 3))
    assert codes(ext.take_errors()) == [(BAD_MATCH, 0x02000002)]
    ext.select(1 << xkb.STATE, details=struct.pack("=HH", 1, 1), device=0x7f)
    got = ext.take_errors()
    assert codes(got) == [(ext.error_base, 0xff00007f)]
    d.close()
    time.sleep(0.2)
    assert "Extra data (4 bytes) after SelectEvents" in server.stderr()


def test_per_client_flags_errors_and_reply(server):
    d, ext = using(server)
    with pytest.raises(Xlib.error.XError) as bad:
        ext.flags(0x20, 0)
    assert (bad.value.code, bad.value.resource_id) == (BAD_VALUE, 0x01000020)
    # Clearing auto-reset on a client that never selected makes no record.
    reply = ext.flags(xkb.AUTO_RESET_CONTROLS, 0)
    assert (reply.supported, reply.value, reply.auto_ctrls) == (0x1f, 0, 0)
    reply = ext.flags(xkb.DETECTABLE_AUTO_REPEAT, xkb.DETECTABLE_AUTO_REPEAT)
    assert reply.value == xkb.DETECTABLE_AUTO_REPEAT
    d.close()


def test_detectable_auto_repeat_hides_releases_from_that_client_only(server):
    plain, win = focused(server)
    detecting, win2 = focused(server)
    ext = xkb.Xkb(detecting)
    assert ext.use() == 1
    assert ext.flags(xkb.DETECTABLE_AUTO_REPEAT, xkb.DETECTABLE_AUTO_REPEAT).value == 1
    win.change_attributes(event_mask=X.KeyPressMask | X.KeyReleaseMask)
    win2.change_attributes(event_mask=X.KeyPressMask | X.KeyReleaseMask)
    plain.sync()
    detecting.sync()
    # Both windows are children of the root; the focus window is the last
    # one focused, and a key goes to it: give both clients the same window.
    shared = detecting.create_resource_object("window", win2.id)
    shared.change_attributes(event_mask=X.KeyPressMask | X.KeyReleaseMask)
    theirs = plain.create_resource_object("window", win2.id)
    theirs.change_attributes(event_mask=X.KeyPressMask | X.KeyReleaseMask)
    plain.sync()
    key(server, A, True)
    key(server, A, True)
    key(server, A, True)
    key(server, A, False)

    def seen(display):
        out = []
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            display.sync()
            while display.pending_events():
                e = display.next_event()
                if e.type in (X.KeyPress, X.KeyRelease) and e.detail == A + 8:
                    out.append(e.type)
                    deadline = time.monotonic() + 0.5
            time.sleep(0.02)
        return out

    assert seen(plain) == [X.KeyPress, X.KeyRelease, X.KeyPress, X.KeyRelease, X.KeyPress,
                           X.KeyRelease]
    assert seen(detecting) == [X.KeyPress, X.KeyPress, X.KeyPress, X.KeyRelease]
    plain.close()
    detecting.close()


def test_auto_reset_restores_mouse_keys_when_the_client_leaves(server):
    display, win = focused(server)
    bind(display, F1, POINTER_ENABLE_KEYS)
    watcher = Xlib.display.Display(server.DISPLAY)
    watch = xkb.Xkb(watcher)
    assert watch.use() == 1
    watch.select(1 << xkb.CONTROLS, details=struct.pack("=II", 0xf8001fff, 0xf8001fff))
    assert watch.take_errors() == []
    d, ext = using(server)
    reply = ext.flags(xkb.AUTO_RESET_CONTROLS, xkb.AUTO_RESET_CONTROLS, ctrls=xkb.MOUSE_KEYS,
                      auto_ctrls=xkb.MOUSE_KEYS, auto_values=0)
    assert (reply.auto_ctrls, reply.auto_values) == (xkb.MOUSE_KEYS, 0)
    tap(server, F1)
    on = watch.events(xkb.CONTROLS)
    assert on and on[-1].enabled_controls & xkb.MOUSE_KEYS, on
    d.close()
    time.sleep(0.3)
    off = watch.events(xkb.CONTROLS)
    assert off, "no ControlsNotify when the client left"
    assert not off[-1].enabled_controls & xkb.MOUSE_KEYS
    assert off[-1].enabled_control_changes & xkb.MOUSE_KEYS
    assert (off[-1].request_major, off[-1].request_minor) == (watch.major, 21)
    watcher.close()
    display.close()


def test_core_bell_sends_bell_notify_to_selecting_clients(server):
    d, ext = using(server)
    ext.select(1 << xkb.BELL, details=struct.pack("=BBxx", 1, 1))
    other = Xlib.display.Display(server.DISPLAY)
    other.bell(50)
    other.sync()
    time.sleep(0.1)
    got = ext.events(xkb.BELL)
    assert len(got) == 1, got
    rest = got[0].rest
    # Keyboard feedback class 0; the percent the core computed; no window.
    assert rest[0] == 0 and rest[2] > 0 and rest[11:15] == b"\0\0\0\0" and rest[15] == 0
    other.close()
    d.close()
