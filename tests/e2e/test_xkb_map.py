"""XKEYBOARD's keyboard map as clients see it on a "+kb" server: GetMap
decoded section by section against the core mappings, and SetMap's
behaviors (lock, radio group, overlay) and actions (recomputed ones, and a
device-button action reaching the test extension device) with keys pressed
on the console."""

import struct

import pytest
import Xlib.display
from Xlib import X

from conftest import stop_cleanly
from test_console import private  # noqa: F401
from test_console_keys import configured, events, focused, key, tap
from test_xinput import XInput, window
from test_xinput_devices import BUTTON_PRESS, BUTTON_RELEASE, TEST_DEVICE, events_of, kind
from test_xkb_requests import using
import xkb

A, S = 30, 31  # console scan codes: keycodes 38 and 39
KEY_A, KEY_S, KEY_D = 38, 39, 40
TYPES, SYMS, MOD_MAP, EXPLICIT, ACTIONS, BEHAVIORS, VMODS, VMOD_MAP = \
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80
LOCK, RADIO_GROUP, OVERLAY1 = 1, 2, 3
RESIZE_TYPES, RECOMPUTE_ACTIONS = 0x01, 0x02
OVERLAY1_CONTROL = 1 << 10
LOCK_CONTROLS, DEVICE_BTN = 15, 18
POINTER_ENABLE_KEYS = 0xfef9


def check_and_stop(s):
    err = s.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    assert "InternalError" not in err and "unknown key behavior" not in err, err
    if s.proc.poll() is None:
        stop_cleanly(s)


@pytest.fixture
def server(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, args=["+kb"])
    yield s
    check_and_stop(s)


def pad4(n):
    return (n + 3) & ~3


def parse(r):
    """The sections of a GetMap reply, decoded."""
    data = bytes(r.sections)
    out = {"types": [], "syms": {}, "act_counts": {}, "actions": {}, "behaviors": {},
           "vmods": [], "explicit": {}, "mod_map": {}, "vmod_map": {}}
    at = 0
    for _ in range(r.n_types):
        mask, real, vmods, levels, count, preserve = struct.unpack_from("=BBHBBB", data, at)
        out["types"].append((levels, count, bool(preserve)))
        at += 8 + count * (12 if preserve else 8)
    for k in range(r.first_sym, r.first_sym + r.n_syms):
        kt = data[at:at + 4]
        group_info, width, n = struct.unpack_from("=BBH", data, at + 4)
        out["syms"][k] = (bytes(kt), group_info, width,
                          list(struct.unpack_from(f"={n}I", data, at + 8)))
        at += 8 + 4 * n
    if r.present & ACTIONS:
        counts = data[at:at + r.n_acts]
        at += pad4(r.n_acts)
        for i, n in enumerate(counts):
            key_code = r.first_act + i
            out["act_counts"][key_code] = n
            out["actions"][key_code] = [data[at + 8 * j:at + 8 * j + 8] for j in range(n)]
            at += 8 * n
    for _ in range(r.total_behaviors):
        k, kind_, value = struct.unpack_from("=BBB", data, at)
        out["behaviors"][k] = (kind_, value)
        at += 4
    if r.present & VMODS:
        n = bin(r.virtual_mods).count("1")
        out["vmods"] = list(data[at:at + n])
        at += pad4(n)
    for name, size in (("explicit", 2), ("mod_map", 2)):
        for _ in range(getattr(r, f"total_{name}")):
            out[name][data[at]] = data[at + 1]
            at += size
        at = pad4(at)
    for _ in range(r.total_vmod_map):
        k, _pad, vm = struct.unpack_from("=BBH", data, at)
        out["vmod_map"][k] = vm
        at += 4
    out["consumed"] = at
    return out


def whole(ext):
    return ext.get_map(full=0xff, virtual_mods=0xffff)


def one_key_syms(ext, key_code):
    return parse(ext.get_map(partial=SYMS, first_sym=key_code, n_syms=1))["syms"][key_code]


def behaviors(ext, first, count, entries):
    """SetMap of the behaviors of first..first+count-1: (key, type, data)."""
    ext.set_map(present=BEHAVIORS, first_behaviors=first, n_behaviors=count,
                total_behaviors=len(entries),
                sections=b"".join(struct.pack("=BBBx", *e) for e in entries))
    assert ext.take_errors() == []


def strokes(server, display, scan, down):
    key(server, scan, down)
    return events(display, settle=0.3)


def test_get_map_agrees_with_the_core_mappings(server):
    d, ext = using(server)
    lo, hi = d.display.info.min_keycode, d.display.info.max_keycode
    keys = hi - lo + 1
    r = whole(ext)
    m = parse(r)
    assert (r.min_key_code, r.max_key_code, r.present) == (lo, hi, 0xff)
    assert m["consumed"] == len(r.sections)
    assert (r.first_type, r.n_types) == (0, r.total_types) and r.n_types >= 4
    assert [t[0] for t in m["types"][:4]] == [1, 2, 2, 2]
    assert (r.first_sym, r.n_syms, r.first_act, r.n_acts) == (lo, keys, lo, keys)
    assert r.total_syms == sum(len(s[3]) for s in m["syms"].values())
    assert r.total_acts == sum(m["act_counts"].values())
    assert len(m["vmods"]) == 16
    for name in xkb._RANGES:
        assert (getattr(r, f"first_{name}"), getattr(r, f"n_{name}")) == (lo, keys), name
    assert all(b[0] != 0 for b in m["behaviors"].values()), m["behaviors"]
    # Keys without actions give one zero count each; letters have none.
    assert len(m["act_counts"]) == keys
    assert m["act_counts"][KEY_A] == 0 and m["actions"][KEY_A] == []
    core = d.get_keyboard_mapping(lo, keys)
    compared = 0
    for k, (kt, group_info, width, syms) in m["syms"].items():
        if group_info & 0x0f != 1:
            continue
        for level in range(min(width, 2, len(core[k - lo]))):
            assert syms[level] == core[k - lo][level], (k, level)
            compared += 1
    assert compared > 40
    core_mods = {}
    for mod, codes in enumerate(d.get_modifier_mapping()):
        for c in codes:
            if c:
                core_mods[c] = core_mods.get(c, 0) | 1 << mod
    assert m["mod_map"] == core_mods
    # A partial range gives that range only.
    r = ext.get_map(partial=SYMS | ACTIONS, first_sym=KEY_A, n_syms=3, first_act=KEY_A, n_acts=2)
    m = parse(r)
    assert (r.present, sorted(m["syms"]), sorted(m["act_counts"])) == \
        (SYMS | ACTIONS, [KEY_A, KEY_A + 1, KEY_A + 2], [KEY_A, KEY_A + 1])
    assert m["consumed"] == len(r.sections)
    d.close()


def test_a_lock_key_goes_down_and_up_on_successive_presses(server):
    display, win = focused(server)
    d, ext = using(server)
    behaviors(ext, KEY_A, 1, [(KEY_A, LOCK, 0)])
    assert parse(whole(ext))["behaviors"].get(KEY_A) == (LOCK, 0)
    got = [strokes(server, display, A, down) for down in (True, False, True, False)]
    assert got == [[(X.KeyPress, KEY_A)], [], [(X.KeyRelease, KEY_A)], []]
    d.close()
    display.close()


ALLOW_NONE = 0x80


@pytest.mark.parametrize("allow_none", [0, ALLOW_NONE])
def test_radio_group_five_makes_its_group_and_members_release_each_other(server, allow_none):
    display, win = focused(server)
    d, ext = using(server)
    data = 5 | allow_none
    behaviors(ext, KEY_A, 2, [(KEY_A, RADIO_GROUP, data), (KEY_S, RADIO_GROUP, data)])
    listed = parse(whole(ext))["behaviors"]
    assert (listed.get(KEY_A), listed.get(KEY_S)) == ((RADIO_GROUP, data), (RADIO_GROUP, data))
    # The new group's record starts with no member down: A's press releases
    # nothing; S's press releases A; pressing S again releases it only when
    # the group allows none down.
    got = [strokes(server, display, scan, down)
           for scan, down in ((A, True), (A, False), (S, True), (S, False), (S, True))]
    again = [(X.KeyRelease, KEY_S)] if allow_none else []
    assert got == [[(X.KeyPress, KEY_A)], [], [(X.KeyRelease, KEY_A), (X.KeyPress, KEY_S)], [],
                   again]
    d.close()
    display.close()


def test_an_overlay_key_reports_its_other_keycode_under_overlay1(server):
    display, win = focused(server)
    d, ext = using(server)
    behaviors(ext, KEY_A, 1, [(KEY_A, OVERLAY1, KEY_D)])
    tap(server, A)
    assert events(display, settle=0.3) == [(X.KeyPress, KEY_A), (X.KeyRelease, KEY_A)]
    ext.set_controls(ext.controls(), affect_enabled_ctrls=OVERLAY1_CONTROL,
                     enabled_ctrls=OVERLAY1_CONTROL)
    assert ext.take_errors() == []
    assert ext.controls().enabled_ctrls & OVERLAY1_CONTROL
    tap(server, A)
    assert events(display, settle=0.3) == [(X.KeyPress, KEY_D), (X.KeyRelease, KEY_D)]
    # A key held while the control goes off comes up as it went down.
    key(server, A, True)
    ext.set_controls(ext.controls(), affect_enabled_ctrls=OVERLAY1_CONTROL, enabled_ctrls=0)
    key(server, A, False)
    assert events(display, settle=0.3) == [(X.KeyPress, KEY_D), (X.KeyRelease, KEY_D)]
    tap(server, A)
    assert events(display, settle=0.3) == [(X.KeyPress, KEY_A), (X.KeyRelease, KEY_A)]
    d.close()
    display.close()


def one_level_key(keysym):
    """A key symbols section entry: one group of ONE_LEVEL."""
    return struct.pack("=4BBBHI", 0, 0, 0, 0, 1, 1, 1, keysym)


@pytest.mark.parametrize("flags,action", [(0, None), (RECOMPUTE_ACTIONS, LOCK_CONTROLS)])
def test_recompute_actions_gives_new_symbols_their_interpretations(server, flags, action):
    d, ext = using(server)
    ext.set_map(present=SYMS, flags=flags, first_sym=KEY_A, n_syms=1, total_syms=1,
                sections=one_level_key(POINTER_ENABLE_KEYS))
    assert ext.take_errors() == []
    assert one_key_syms(ext, KEY_A)[3] == [POINTER_ENABLE_KEYS]
    assert d.get_keyboard_mapping(KEY_A, 1)[0][0] == POINTER_ENABLE_KEYS
    acts = parse(ext.get_map(partial=ACTIONS, first_act=KEY_A, n_acts=1))["actions"][KEY_A]
    if action is None:
        assert acts == []
    else:
        assert len(acts) == 1 and acts[0][0] == action, acts
        assert acts[0][5] == xkb.MOUSE_KEYS
    d.close()


@pytest.fixture
def device_server(tmp_path, private):  # noqa: F811
    s = configured(tmp_path, args=["+kb"], env={"XCORVANE_TEST_DEVICE": "1"})
    yield s
    check_and_stop(s)


def buttons(xi):
    """The device button events that came, their valuators left out."""
    return [e for e in events_of(xi, timeout=0.5) if kind(xi, e) in (BUTTON_PRESS, BUTTON_RELEASE)]


def test_a_device_button_action_presses_a_button_of_the_test_device(device_server):
    server = device_server
    display, win = focused(server)
    d, ext = using(server)
    xi = XInput(Xlib.display.Display(server.DISPLAY))
    w = window(xi.d, x=20, y=20)
    assert xi.select(w.id, [xi.cls(BUTTON_PRESS), xi.cls(BUTTON_RELEASE)]) is None
    w.warp_pointer(30, 30)
    xi.d.sync()
    kt, group_info, width, syms = one_key_syms(ext, KEY_A)
    count = len(syms)
    assert count >= 1
    action = struct.pack("=BBBBB3x", DEVICE_BTN, 0, 0, 3, TEST_DEVICE)
    ext.set_map(present=ACTIONS, first_act=KEY_A, n_acts=1, total_acts=count,
                sections=struct.pack("=B3x", count) + action * count)
    assert ext.take_errors() == []
    key(server, A, True)
    pressed = buttons(xi)
    key(server, A, False)
    released = buttons(xi)
    assert [kind(xi, e) for e in pressed] == [BUTTON_PRESS], pressed
    assert [kind(xi, e) for e in released] == [BUTTON_RELEASE], released
    assert pressed[0][1] == released[0][1] == 3
    assert pressed[0][31] & 0x7f == TEST_DEVICE
    xi.d.close()
    d.close()
    display.close()
