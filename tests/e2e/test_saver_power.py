"""MIT-SCREEN-SAVER and DPMS through python3-xlib: idle time and the saver's
schedule, a saver window a client describes (made, shown and taken away
with the saver), ScreenSaverNotify, and the monitor's power levels on a
memory screen that reports them."""

import socket
import struct
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.ext import dpms, screensaver
from Xlib.protocol import rq

from conftest import ErrorCatcher, ServerStartError, roundtrip, start_server, stop_server

WAIT = 5.0

POWER_SCREEN = """\
Section "Device"
    Identifier "m"
    Option "power_saver"
EndSection
Section "Screen"
    Driver "memory"
    Device "m"
EndSection
"""


def checked(server):
    assert server.proc.poll() is None, server.stderr()
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err


@pytest.fixture
def injected(tmp_path):
    """A server with its test input channel, two connections and an
    injector of pointer motion."""
    path = tmp_path / "input.sock"
    try:
        server = start_server(tmp_path, env={"XCORVANE_TEST_INPUT": str(path)})
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    a = Xlib.display.Display(server.DISPLAY)
    b = Xlib.display.Display(server.DISPLAY)

    def move(x, y):
        sender.sendto(struct.pack("=BBxxhh", X.MotionNotify, 0, x, y), str(path))

    yield server, a, b, move
    for d in (a, b):
        try:
            d.close()
        except Exception:
            pass
    sender.close()
    checked(server)
    stop_server(server)


@pytest.fixture
def powered(tmp_path):
    """A server whose memory screen can save power, and a connection."""
    config = tmp_path / "CVNConfig"
    config.write_text(POWER_SCREEN)
    try:
        server = start_server(tmp_path, env={"CVNCONFIG": str(config)}, quiet=False)
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    d = Xlib.display.Display(server.DISPLAY)
    yield server, d
    d.close()
    checked(server)
    stop_server(server)


def set_timeouts(d, standby, suspend, off, onerror):
    """SetTimeouts with an error handler, which the library's call lacks."""
    dpms.DPMSSetTimeouts(display=d.display, onerror=onerror,
                         opcode=d.display.get_extension_major(dpms.extname),
                         standby_timeout=standby, suspend_timeout=suspend, off_timeout=off)


def force_level(d, level, onerror):
    """ForceLevel with an error handler."""
    dpms.DPMSForceLevel(display=d.display, onerror=onerror,
                        opcode=d.display.get_extension_major(dpms.extname), power_level=level)


class RawSetAttributes(rq.Request):
    """SetAttributes with a value mask and a value list of the caller's
    choosing, which need not agree."""
    _request = rq.Struct(
        rq.Card8('opcode'),
        rq.Opcode(3),
        rq.RequestLength(),
        rq.Drawable('drawable'),
        rq.Int16('x'),
        rq.Int16('y'),
        rq.Card16('width'),
        rq.Card16('height'),
        rq.Card16('border_width'),
        rq.Card8('window_class'),
        rq.Card8('depth'),
        rq.Card32('visual'),
        rq.Card32('mask'),
        rq.List('values', rq.Card32Obj),
    )


def errors_of(display, *calls):
    """The errors the calls (each given the catcher as onerror) gave."""
    catcher = ErrorCatcher()
    for call in calls:
        call(catcher)
    roundtrip(display)
    return catcher.errors


def saver_events(display, count):
    """The next count ScreenSaverNotify events."""
    code = display.query_extension(screensaver.extname).first_event
    out = []
    deadline = time.monotonic() + WAIT
    while len(out) < count and time.monotonic() < deadline:
        display.sync()
        while display.pending_events():
            e = display.next_event()
            if e.type == code:
                out.append(e)
        if len(out) < count:
            time.sleep(0.02)
    return out


def test_version_and_the_schedule_until_input_ends_idleness(injected):
    _, d, _, move = injected
    assert d.screensaver_query_version().major_version == 1
    assert d.screensaver_query_version().minor_version == 0
    root = d.screen().root
    d.set_screen_saver(0, 0, X.DefaultBlanking, X.DefaultExposures)
    info = root.screensaver_query_info()
    assert (info.state, info.til_or_since) == (screensaver.StateOn + 2, 0)  # Disabled
    d.set_screen_saver(30, 0, X.DefaultBlanking, X.DefaultExposures)
    time.sleep(0.5)
    info = root.screensaver_query_info()
    assert info.state == screensaver.StateOff
    assert info.idle >= 500
    # Both come from one idle time: together they make the time-out.
    assert info.til_or_since + info.idle == 30000
    assert info.saver_window.id != 0 and info.event_mask == 0
    assert info.kind == screensaver.KindBlanked
    move(3, 4)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline and root.screensaver_query_info().idle >= 400:
        time.sleep(0.05)
    assert root.screensaver_query_info().idle < 400
    # With a time-out of one second the saver starts on its own, says so,
    # and then counts how long it has been on.
    root.screensaver_select_input(screensaver.NotifyMask)
    d.set_screen_saver(1, 0, X.DontPreferBlanking, X.AllowExposures)
    on = saver_events(d, 1)
    assert [(e.state, e.kind, e.forced) for e in on] == [
        (screensaver.StateOn, screensaver.KindInternal, 0)]
    info = root.screensaver_query_info()
    assert info.state == screensaver.StateOn and info.idle >= 1000
    assert info.til_or_since + 1000 == info.idle
    d.set_screen_saver(0, 0, X.DefaultBlanking, X.DefaultExposures)
    d.force_screen_saver(X.ScreenSaverReset)
    assert [e.state for e in saver_events(d, 1)] == [screensaver.StateOff]


def test_attribute_errors_and_one_owner_per_screen(injected):
    _, a, b, _ = injected
    ra, rb = a.screen().root, b.screen().root
    opcode = a.display.get_extension_major(screensaver.extname)

    def raw(mask, values):
        return lambda onerror: RawSetAttributes(
            display=a.display, onerror=onerror, opcode=opcode, drawable=ra, x=0, y=0, width=10,
            height=10, border_width=0, window_class=0, depth=0, visual=0, mask=mask,
            values=values)

    got = errors_of(
        a,
        lambda e: ra.screensaver_set_attributes(0, 0, 0, 10, 0, onerror=e),
        raw(X.CWBackPixel | X.CWEventMask, [0]),
        raw(X.CWBackPixel, [0, 0]),
        raw(X.CWWinGravity, [11]),
    )
    assert [type(e) for e in got] == [Xlib.error.BadValue, Xlib.error.BadLength,
                                      Xlib.error.BadLength, Xlib.error.BadValue]
    assert (got[0].resource_id, got[3].resource_id) == (0, 11)
    # Deselecting without a selection is no error.
    ra.screensaver_select_input(0)
    ra.screensaver_set_attributes(0, 0, 10, 10, 0, background_pixel=a.screen().black_pixel)
    roundtrip(a)
    got = errors_of(b, lambda e: rb.screensaver_set_attributes(0, 0, 5, 5, 0, onerror=e))
    assert [type(e) for e in got] == [Xlib.error.BadAccess]
    assert rb.screensaver_query_info().kind == screensaver.KindExternal
    # Its owner may replace and remove them; then the other client may set.
    ra.screensaver_set_attributes(1, 1, 20, 20, 0)
    ra.screensaver_unset_attributes()
    roundtrip(a)
    assert errors_of(b, lambda e: rb.screensaver_set_attributes(0, 0, 5, 5, 0, onerror=e)) == []


def test_saver_window_comes_and_goes_with_the_saver(injected):
    _, a, b, _ = injected
    ra, rb = a.screen().root, b.screen().root
    d = a.screen()
    cmap = ra.create_colormap(d.root_visual, X.AllocNone)
    rb.screensaver_select_input(screensaver.NotifyMask)
    ra.screensaver_set_attributes(10, 20, 100, 50, 0, background_pixel=d.black_pixel,
                                  event_mask=X.ExposureMask, colormap=cmap)
    roundtrip(a)
    wid = rb.screensaver_query_info().saver_window.id
    b.force_screen_saver(X.ScreenSaverActive)
    on = saver_events(b, 1)
    assert [(e.state, e.kind, e.forced, e.window.id, e.root.id) for e in on] == [
        (screensaver.StateOn, screensaver.KindExternal, 1, wid, rb.id)]
    saver = a.create_resource_object("window", wid)
    attrs = saver.get_attributes()
    assert attrs.override_redirect and attrs.map_state == X.IsViewable
    assert saver.query_tree().parent.id == ra.id
    geometry = saver.get_geometry()
    assert (geometry.x, geometry.y, geometry.width, geometry.height) == (10, 20, 100, 50)
    assert cmap.id in [c.id for c in ra.list_installed_colormaps()]
    assert rb.screensaver_query_info().state == screensaver.StateOn

    b.force_screen_saver(X.ScreenSaverReset)
    off = saver_events(b, 1)
    assert [(e.state, e.forced) for e in off] == [(screensaver.StateOff, 1)]
    got = errors_of(a, lambda e: saver.map(onerror=e))
    assert [type(e) for e in got] == [Xlib.error.BadWindow]
    assert cmap.id not in [c.id for c in ra.list_installed_colormaps()]


def test_owner_leaving_hands_the_screen_to_the_built_in_saver(injected):
    server, a, b, _ = injected
    ra, rb = a.screen().root, b.screen().root
    b.set_screen_saver(0, 0, X.DontPreferBlanking, X.AllowExposures)
    rb.screensaver_select_input(screensaver.NotifyMask)
    ra.screensaver_set_attributes(10, 20, 100, 50, 0)
    roundtrip(a)
    b.force_screen_saver(X.ScreenSaverActive)
    assert [e.kind for e in saver_events(b, 1)] == [screensaver.KindExternal]
    a.close()
    states = [(e.state, e.kind) for e in saver_events(b, 2)]
    assert states == [(screensaver.StateOff, screensaver.KindInternal),
                      (screensaver.StateOn, screensaver.KindInternal)]
    info = rb.screensaver_query_info()
    assert (info.state, info.kind) == (screensaver.StateOn, screensaver.KindInternal)
    # The built-in saver's window covers the whole screen.
    geometry = info.saver_window.get_geometry()
    assert geometry.width > b.screen().width_in_pixels
    b.force_screen_saver(X.ScreenSaverReset)
    roundtrip(b)


def test_power_levels_timeouts_and_errors(powered):
    server, d = powered
    version = d.dpms_get_version()
    assert (version.major_version, version.minor_version) == (1, 1)
    assert d.dpms_capable().capable
    got = errors_of(d, lambda e: set_timeouts(d, 600, 300, 900, e))
    assert [(type(e), e.resource_id) for e in got] == [(Xlib.error.BadValue, 300)]
    d.dpms_set_timeouts(600, 0, 0)
    d.dpms_set_timeouts(1, 2, 3)
    timeouts = d.dpms_get_timeouts()
    assert (timeouts.standby_timeout, timeouts.suspend_timeout, timeouts.off_timeout) == (1, 2, 3)
    d.dpms_set_timeouts(600, 1200, 1800)
    d.dpms_disable()
    got = errors_of(d, lambda e: force_level(d, 2, e))
    assert [type(e) for e in got] == [Xlib.error.BadMatch]
    d.dpms_enable()
    assert d.dpms_info().state
    got = errors_of(d, lambda e: force_level(d, 4, e))
    assert [(type(e), e.resource_id) for e in got] == [(Xlib.error.BadValue, 4)]
    d.dpms_force_level(3)
    info = d.dpms_info()
    assert (info.power_level, info.state) == (3, 1)
    assert "(--) memory: power level 3\n" in server.stderr()
    assert d.screen().root.screensaver_query_info().idle >= 1800 * 1000
    d.dpms_disable()
    info = d.dpms_info()
    assert (info.power_level, info.state) == (0, 0)
    assert server.stderr().endswith("(--) memory: power level 0\n")


def test_no_power_saving_without_the_screens_support(tmp_path):
    # The memory screen without "power_saver" has no power levels.
    config = tmp_path / "CVNConfig"
    config.write_text(POWER_SCREEN.replace('    Option "power_saver"\n', ""))
    server = start_server(tmp_path, env={"CVNCONFIG": str(config)})
    d = Xlib.display.Display(server.DISPLAY)
    try:
        no_power_saving(d)
    finally:
        d.close()
        stop_server(server)


def no_power_saving(d):
    assert not d.dpms_capable().capable
    d.dpms_enable()
    assert not d.dpms_info().state
    got = errors_of(d, lambda e: force_level(d, 2, e))
    assert [type(e) for e in got] == [Xlib.error.BadMatch]

