"""XKEYBOARD's compatibility map, indicator and device information requests
as a python3-xlib client sees them on a "+kb" server with keys through the
console: interpretations read, cut and replaced, indicator maps that drive
the keyboard and the console's light, named indicators, and the buttons and
LED feedbacks of the core pointer and of a test device without keys."""

import struct
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.protocol import rq

from conftest import stop_cleanly
from test_console import private, state  # noqa: F401
from test_console_keys import configured, tap
from test_xkb_requests import builtin_server, codes, server, using  # noqa: F401
import xkb

CAPS = 58
BAD_VALUE = 2
CAPS_LED = 0x40
LOCK = X.LockMask
TEST_DEVICE, CORE_PTR = 2, 0x200
# The default indicator's class and id; all feedbacks of a device.
DFLT_CLASS, DFLT_ID, ALL_CLASSES, ALL_IDS = 0x300, 0x400, 0x500, 0x600
# Indicator map flags and which-modifier bits.
NO_AUTOMATIC, DRIVES_KEYBOARD, USE_LOCKED = 0x40, 0x20, 0x04
# Rows of the default interpretations: the first (latching Shift), Caps Lock.
ROWS, CAPS_ROW = 69, 67


def _request(minor):
    """One request of the extension: its bytes after the length given
    whole, its reply's bytes after the length returned whole."""

    class Raw(rq.ReplyRequest):
        _request = xkb._req(minor, rq.Binary("body"))
        _reply = xkb._reply(rq.Card8("device_id"), rq.Binary("data"))

    return Raw


def _no_reply(minor):
    class Raw(rq.Request):
        _request = xkb._req(minor, rq.Binary("body"))

    return Raw


GetCompatMap, SetCompatMap = _request(10), _no_reply(11)
GetIndicatorState, GetIndicatorMap, SetIndicatorMap = _request(12), _request(13), _no_reply(14)
GetNamedIndicator, SetNamedIndicator = _request(15), _no_reply(16)
GetDeviceInfo, SetDeviceInfo = _request(24), _no_reply(25)


def ask(ext, cls, fmt, *values):
    """The reply's bytes from offset 8 on."""
    return bytes(ext.ask(cls, body=struct.pack("=" + fmt, *values)).data)


def do(ext, cls, body):
    ext.do(cls, body=body)
    return codes(ext.take_errors())


def compat(ext, groups=0, get_all=True, first=0, number=0):
    data = ask(ext, GetCompatMap, "HBBHH", xkb.CORE_KBD, groups, int(get_all), first, number)
    _, first, number, total = struct.unpack_from("=BxHHH", data)
    return first, number, total, data[24:]


def set_compat(ext, rows, first=0, recompute=False, truncate=False):
    head = struct.pack("=HxBBBHHxx", xkb.CORE_KBD, int(recompute), int(truncate), 0, first,
                       len(rows) // 16)
    return do(ext, SetCompatMap, head + rows)


def indicator_map(flags=0, which_groups=0, groups=0, which_mods=0, mods=0, vmods=0, ctrls=0):
    return struct.pack("=BBBBBBHI", flags, which_groups, groups, which_mods, mods, mods, vmods,
                       ctrls)


def locked(ext):
    return ext.state().locked_mods


def settled(read, want, wait=5.0):
    """What read gives once it gives want, or when the wait is over: keys
    from the console arrive in their own time."""
    deadline = time.monotonic() + wait
    while (got := read()) != want and time.monotonic() < deadline:
        time.sleep(0.05)
    return got


LIT, DARK = (LOCK, str(CAPS_LED)), (0, "0")


def caps(server, ext):
    """The locked modifiers and the console's lights."""
    return locked(ext), state(server)["leds"]


def intern(d, name):
    return d.intern_atom(name)


def other_rest(events, offset, fmt):
    """The fields at a byte offset of each event without a class of its own."""
    return [struct.unpack_from("=" + fmt, e.rest, offset - 9) for e in events]


def test_compat_map_reads_cuts_and_notifies(server):
    d, ext = using(server)
    watcher, watch = using(server)
    watch.select(1 << xkb.COMPAT_MAP, select_all=1 << xkb.COMPAT_MAP)
    first, number, total, data = compat(ext, groups=0x0f)
    assert (first, number, total) == (0, ROWS, ROWS)
    assert len(data) == ROWS * 16 + 4 * 4
    rows = data[:ROWS * 16]
    # symbol, modifiers, match, virtual modifier, flags, action type
    assert struct.unpack_from("=IBBBBB", rows, 0) == (0xfe02, 0x01, 0x84, 0xff, 0, 2)
    assert struct.unpack_from("=IBBBBB", rows, CAPS_ROW * 16) == (0, LOCK, 0x04, 0xff, 0, 3)
    # Truncated at 5 with nothing new: 5 are left, and the watcher hears it.
    assert set_compat(ext, b"", first=5, truncate=True) == []
    assert compat(ext)[1:3] == (5, 5)
    heard = watch.events(xkb.COMPAT_MAP)
    assert other_rest(heard, 10, "HHH") == [(5, 0, 5)]
    assert set_compat(ext, rows, truncate=True) == []
    assert compat(ext)[1:] == (ROWS, ROWS, rows)
    # A range past the total.
    with pytest.raises(Xlib.error.XError) as bad:
        compat(ext, get_all=False, first=ROWS - 1, number=2)
    assert (bad.value.code, bad.value.resource_id) == (BAD_VALUE, 0x05000045)
    watcher.close()
    d.close()


def test_a_replaced_caps_lock_interpretation_stops_it_locking(builtin_server):
    server = builtin_server
    d, ext = using(server)
    rows = compat(ext)[3]
    row = rows[CAPS_ROW * 16:CAPS_ROW * 16 + 16]
    tap(server, CAPS)
    assert settled(lambda: caps(server, ext), LIT) == LIT
    tap(server, CAPS)
    assert settled(lambda: caps(server, ext), DARK) == DARK
    assert set_compat(ext, row[:8] + bytes(8), first=CAPS_ROW, recompute=True) == []
    tap(server, CAPS)
    assert caps(server, ext) == DARK
    assert set_compat(ext, row, first=CAPS_ROW, recompute=True) == []
    tap(server, CAPS)
    assert settled(lambda: caps(server, ext), LIT) == LIT
    tap(server, CAPS)
    d.close()


def test_indicator_maps_round_trip_and_are_checked(server):
    d, ext = using(server)
    ext.select(1 << xkb.INDICATOR_MAP, select_all=1 << xkb.INDICATOR_MAP)
    which = 1 << 9
    # which 0 in three words: nothing else is read.
    assert do(ext, SetIndicatorMap, struct.pack("=HxxI", xkb.CORE_KBD, 0)) == []
    bad = struct.pack("=HxxI", xkb.CORE_KBD, which) + indicator_map(which_groups=0x01)
    assert do(ext, SetIndicatorMap, bad) == [(BAD_VALUE, 0x09000001)]
    assert ext.events(xkb.INDICATOR_MAP) == []
    before = ask(ext, GetIndicatorMap, "HxxI", xkb.CORE_KBD, which)[24:]
    wanted = indicator_map(which_groups=0x02, groups=0x01, which_mods=USE_LOCKED, mods=0x10,
                           ctrls=0x100)
    assert do(ext, SetIndicatorMap, struct.pack("=HxxI", xkb.CORE_KBD, which) + wanted) == []
    assert other_rest(ext.events(xkb.INDICATOR_MAP), 16, "I") == [(which,)]
    data = ask(ext, GetIndicatorMap, "HxxI", xkb.CORE_KBD, which)
    assert struct.unpack_from("=I", data, 0) == (which,)
    assert data[24:] == wanted
    assert do(ext, SetIndicatorMap, struct.pack("=HxxI", xkb.CORE_KBD, which) + before) == []
    d.close()


def test_a_map_that_drives_the_keyboard_locks_lock_and_lights_the_console(server):
    d, ext = using(server)
    which = 1 << 10
    before = ask(ext, GetIndicatorMap, "HxxI", xkb.CORE_KBD, which)[24:]
    drives = indicator_map(flags=NO_AUTOMATIC | DRIVES_KEYBOARD, which_mods=USE_LOCKED, mods=LOCK)
    assert do(ext, SetIndicatorMap, struct.pack("=HxxI", xkb.CORE_KBD, which) + drives) == []
    ext.select(1 << xkb.STATE, details=struct.pack("=HH", 0x3fff, 0x3fff))
    ext.select(1 << xkb.INDICATOR_STATE, details=struct.pack("=II", 0xffffffff, 0xffffffff))
    assert state(server)["leds"] == "0"
    core = Xlib.display.Display(server.DISPLAY)
    core.change_keyboard_control(led=11, led_mode=X.LedModeOn)
    core.sync()
    got = ext.events()
    assert [e.locked_mods for e in got if e.xkb_type == xkb.STATE] == [LOCK]
    # The light itself and Caps Lock's, which follows the locked Lock.
    lit = other_rest([e for e in got if e.xkb_type == xkb.INDICATOR_STATE], 12, "II")
    assert lit == [(which | 1, which | 1)]
    assert locked(ext) == LOCK
    assert state(server)["leds"] == str(CAPS_LED)
    assert struct.unpack_from("=I", ask(ext, GetIndicatorState, "Hxx", xkb.CORE_KBD))[0] & which
    assert do(ext, SetIndicatorMap, struct.pack("=HxxI", xkb.CORE_KBD, which) + before) == []
    ext.latch_lock(affect_locks=LOCK, locks=0)
    core.change_keyboard_control(led=11, led_mode=X.LedModeOff)
    core.sync()
    assert state(server)["leds"] == "0"
    core.close()
    d.close()


def named(ext, name):
    data = ask(ext, GetNamedIndicator, "HHHxxI", xkb.CORE_KBD, DFLT_CLASS, DFLT_ID, name)
    found, on, _, index = struct.unpack_from("=BBBB", data, 4)
    return found, on, index, data[20]


def set_named(ext, name, create=False, set_state=False, on=False, set_map=False, flags=0,
              which_mods=0, mods=0):
    body = struct.pack("=HHHxxIBBBBxBBBBBHI", xkb.CORE_KBD, DFLT_CLASS, DFLT_ID, name,
                       int(set_state), int(on), int(set_map), int(create), flags, 0, 0,
                       which_mods, mods, 0, 0)
    return do(ext, SetNamedIndicator, body)


def test_named_indicators(builtin_server):
    server = builtin_server
    d, ext = using(server)
    assert named(ext, intern(d, "Caps Lock")) == (1, 0, 0, 1)
    unknown = intern(d, "No Such Light")
    assert named(ext, unknown) == (0, 0, 255, 1)
    assert set_named(ext, unknown) == []
    assert named(ext, unknown)[0] == 0
    # Made with a map of its own that drives the keyboard: lit, it locks Lock.
    light = intern(d, "Test Light")
    assert set_named(ext, light, create=True, set_state=True, on=True, set_map=True,
                     flags=NO_AUTOMATIC | DRIVES_KEYBOARD, which_mods=USE_LOCKED,
                     mods=LOCK) == []
    found, on, index, _ = named(ext, light)
    assert (found, on) == (1, 1) and 6 <= index < 32
    assert locked(ext) == LOCK
    assert state(server)["leds"] == str(CAPS_LED)
    assert set_named(ext, light, set_state=True, on=False) == []
    ext.latch_lock(affect_locks=LOCK, locks=0)
    assert locked(ext) == 0 and state(server)["leds"] == "0"
    d.close()


def test_with_every_name_in_use_a_new_one_is_not_made(server):
    d, ext = using(server)
    taken = []
    for i in range(33):
        name = intern(d, f"Light {i}")
        assert set_named(ext, name, create=True) == []
        found, _, index, _ = named(ext, name)
        if not found:
            break
        taken.append(index)
    assert taken and taken == sorted(taken) and taken[-1] == 31
    assert named(ext, intern(d, "Caps Lock"))[2] == 0
    d.close()


@pytest.fixture
def device_server(tmp_path, private):  # noqa: F811
    """A "+kb" server whose test device has a keyboard and an LED feedback but
    no keys; what its feedbacks are told is logged."""
    log = tmp_path / "feedbacks.log"
    s = configured(tmp_path, args=["+kb"], builtin_keyboard=True,
                   env={"XCORVANE_TEST_DEVICE": "nokeys,feedbacks=kl",
                        "XCORVANE_TEST_INPUT": str(tmp_path / "input.sock"),
                        "XCORVANE_TEST_DEVICE_LOG": str(log)})
    s.log = log
    yield s
    err = s.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    if s.proc.poll() is None:
        stop_cleanly(s)


def info(ext, device, wanted, all_buttons=False, led_class=DFLT_CLASS, led_id=DFLT_ID):
    data = ask(ext, GetDeviceInfo, "HHBxxxHH", device, wanted, int(all_buttons), led_class,
               led_id)
    fields = struct.unpack_from("=HHHHBBBBBBHH", data)
    names = ("present", "supported", "unsupported", "entries", "first_wanted", "number_wanted",
             "first", "number", "total", "own_state", "kbd_fb", "led_fb")
    out = dict(zip(names, fields))
    name_length = struct.unpack_from("=H", data, 24)[0]
    out["rest"] = data[24 + (2 + name_length + 3) // 4 * 4:]
    return out


def led_entries(rest, count):
    """(class, id, names, maps, physical, state) of each LED entry, and what
    follows them."""
    out, at = [], 0
    for _ in range(count):
        entry = struct.unpack_from("=HHIIII", rest, at)
        out.append(entry)
        at += 20 + 4 * bin(entry[2]).count("1") + 12 * bin(entry[3]).count("1")
    return out, rest[at:]


def led_entry(led_class, led_id, names=0, maps=0, physical=0, led_state=0):
    return struct.pack("=HHIIII", led_class, led_id, names, maps, physical, led_state)


def test_buttons_of_the_core_pointer(device_server):
    d, ext = using(device_server)
    ext.select(1 << xkb.EXTENSION_DEVICE, select_all=1 << xkb.EXTENSION_DEVICE,
               device=CORE_PTR)
    # An empty action, a press of button 1, an empty action.
    actions = bytes(8) + bytes([8, 0, 1, 1, 0, 0, 0, 0]) + bytes(8)
    body = struct.pack("=HBBHH", CORE_PTR, 0, 3, 0x02, 0) + actions
    assert do(ext, SetDeviceInfo, body) == []
    heard = ext.events(xkb.EXTENSION_DEVICE)
    assert other_rest(heard, 10, "H") == [(0x02,)]
    assert other_rest(heard, 24, "BBHH") == [(0, 3, 0x1e, 1)]
    got = info(ext, CORE_PTR, 0x02, all_buttons=True)
    assert (got["present"], got["supported"], got["unsupported"]) == (0x02, 0x1e, 1)
    assert (got["first"], got["number"], got["led_fb"]) == (1, 1, 0xff00)
    assert got["rest"] == actions[8:16]
    # The pointer has no feedbacks: the indicator bits are dropped.
    assert info(ext, CORE_PTR, 0x1c)["present"] == 0
    with pytest.raises(Xlib.error.XError) as bad:
        info(ext, CORE_PTR, 0x01)
    assert (bad.value.code, bad.value.resource_id) == (BAD_VALUE, 0x01000001)
    # Buttons on the keyboard, which has none.
    body = struct.pack("=HBBHH", xkb.CORE_KBD, 0, 1, 0x02, 0) + bytes(8)
    assert do(ext, SetDeviceInfo, body) == [(ext.error_base, 0xfe000001)]
    restore = struct.pack("=HBBHH", CORE_PTR, 0, 3, 0x02, 0) + bytes(24)
    assert do(ext, SetDeviceInfo, restore) == []
    d.close()


def test_feedbacks_of_the_test_device_and_its_light(device_server):
    d, ext = using(device_server)
    got = info(ext, TEST_DEVICE, 0x1c, led_class=ALL_CLASSES, led_id=ALL_IDS)
    assert got["present"] == 0x1c and got["entries"] == 2
    entries, tail = led_entries(got["rest"], 2)
    assert [e[0] for e in entries] == [0, 4] and tail == b""
    ext.select(1 << xkb.EXTENSION_DEVICE, select_all=1 << xkb.EXTENSION_DEVICE,
               device=TEST_DEVICE)
    # LED 1 of the LED feedback lit by hand.
    body = struct.pack("=HBBHH", TEST_DEVICE, 0, 0, 0x10, 1) + led_entry(4, DFLT_ID,
                                                                         led_state=1)
    assert do(ext, SetDeviceInfo, body) == []
    heard = ext.events(xkb.EXTENSION_DEVICE)
    assert [r[0] & 0x10 for r in other_rest(heard, 10, "H")] == [0x10]
    assert other_rest(heard, 12, "H") == [(4,)]
    assert other_rest(heard, 20, "I")[0][0] & 1
    assert other_rest(heard, 26, "HH") == [(0x1e, 1)]
    off = struct.pack("=HBBHH", TEST_DEVICE, 0, 0, 0x10, 1) + led_entry(4, DFLT_ID)
    assert do(ext, SetDeviceInfo, off) == []
    d.close()


def test_the_led_feedback_follows_the_core_keyboard(device_server):
    d, ext = using(device_server)
    # LED 1 of the feedback lights with a locked Lock.
    body = struct.pack("=HBBHH", TEST_DEVICE, 0, 0, 0x08, 1)
    body += led_entry(4, DFLT_ID, maps=1) + indicator_map(which_mods=USE_LOCKED, mods=LOCK)
    assert do(ext, SetDeviceInfo, body) == []

    def light():
        got = info(ext, TEST_DEVICE, 0x10, led_class=4, led_id=DFLT_ID)
        assert got["own_state"] == 0
        return led_entries(got["rest"], 1)[0][0][5] & 1

    def told():
        """The lights the feedback's procedure was last given."""
        lines = device_server.log.read_text().splitlines() if device_server.log.exists() else []
        return ([line.split()[1] for line in lines if line.startswith("leds ")] or [None])[-1]

    tap(device_server, CAPS)
    assert settled(light, 1) == 1
    assert state(device_server)["leds"] == str(CAPS_LED)
    assert settled(told, "0x1") == "0x1"
    tap(device_server, CAPS)
    assert settled(light, 0) == 0
    assert settled(told, "0") == "0"
    d.close()
