"""Our keymap's layouts typed on the console: keys named by their places,
German chosen by the rules and British loaded by GetKbdByName, the third
level on AltGr, the Scroll Lock light, and keypad 7 with Num Lock on looked
up from GetMap by an extension client and from the core map by a core one."""

import struct

import pytest
from Xlib import X

from test_console import private, state  # noqa: F401
from test_console_keys import configured, focused, key, tap
from test_xkb_by_name import GetKbdByName
from test_xkb_keys import states
from test_xkb_names import names
from test_xkb_requests import checked, using
import xkb

SHIFT, RALT, NUM_LOCK, SCROLL_LOCK, KP_7 = 42, 56, 69, 70, 71
AE04, AD06, AB01 = 5, 0x15, 0x2c
MOD2, MOD3 = 0x10, 0x20
CAPS_LED, SCROLL_LED = 0x40, 0x10
XK_KP_HOME, XK_KP_7, XK_NUM_LOCK, XK_EURO = 0xff95, 0xffb7, 0xff7f, 0x20ac
PAD = 0x100


@pytest.fixture
def server(tmp_path, private):  # noqa: F811
    """The sample configuration: our rules, pc104, us."""
    yield from checked(configured(tmp_path, args=["+kb"]))


@pytest.fixture
def german(tmp_path, private):  # noqa: F811
    """The sample configuration with the 105-key model and the German layout."""
    yield from checked(configured(tmp_path, [('XkbModel    "pc104"', 'XkbModel    "pc105"'),
                                             ('XkbLayout   "us"', 'XkbLayout   "de"')],
                                  args=["+kb"]))


def keymap(ext):
    """The key types (mask, entries of (active, mask, level)) and the keys'
    symbols (types, width, symbols) of GetMap."""
    r = ext.get_map(full=0x03)
    data, at, types, keys = bytes(r.sections), 0, [], {}
    for _ in range(r.n_types):
        mask, _, _, _, count, preserve = struct.unpack_from("=BBHBBB", data, at)
        at += 8
        entries = []
        for _ in range(count):
            active, emask, level = struct.unpack_from("=BBB", data, at)
            entries.append((active, emask, level))
            at += 8
        at += 4 * count if preserve else 0
        types.append((mask, entries))
    for k in range(r.n_syms):
        kt = data[at:at + 4]
        _, width, count = struct.unpack_from("=BBH", data, at + 4)
        keys[r.first_sym + k] = (kt, width, struct.unpack_from(f"={count}I", data, at + 8))
        at += 8 + 4 * count
    return types, keys


def xkb_lookup(ext, code, state):
    """The symbol of a key in group 1 for a key event's state, by the
    key's type as GetMap gives it."""
    types, keys = keymap(ext)
    kt, width, syms = keys[code]
    mask, entries = types[kt[0]]
    level = next((lvl for active, emask, lvl in entries
                  if active and state & mask == emask), 0)
    return syms[level]


def core_lookup(display, code, state):
    """A core client's choice between a key's first two symbols: Shift, or
    the Num Lock modifier on a keypad symbol."""
    first, second = (display.keycode_to_keysym(code, i) for i in (0, 1))
    num_lock = 0
    for index, codes in enumerate(display.get_modifier_mapping()):
        if any(c and display.keycode_to_keysym(c, 0) == XK_NUM_LOCK for c in codes):
            num_lock |= 1 << index
    if state & num_lock and 0xff80 <= second <= 0xffbd:
        return first if state & X.ShiftMask else second
    return second if state & X.ShiftMask and second else first


def presses(display):
    return [(detail, st) for kind, detail, st in states(display) if kind == X.KeyPress]


def test_keys_are_named_by_their_places(server):
    d, ext = using(server)
    head, data = names(ext, 1 << 9)
    assert (head["first_key"], head["keys"]) == (8, 110)
    name = {8 + i: data[4 * i:4 * i + 4].rstrip(b"\0").decode() for i in range(head["keys"])}
    assert {name[c] for c in (9, 10, 21, 22, 49, 51, 94, 113, 115, 116, 117)} == {
        "ESC", "AE01", "AE12", "BKSP", "TLDE", "BKSL", "LSGT", "RALT", "LWIN", "RWIN", "MENU"}
    assert name[10] == "AE01"
    d.close()


def test_the_rules_choose_german_letters(german):
    display, win = focused(german)
    d, ext = using(german)
    for scan in (AD06, AB01):
        tap(german, scan)
    key(german, SHIFT, True)
    tap(german, AD06)
    key(german, SHIFT, False)
    got = [(c, s) for c, s in presses(display) if c != SHIFT + 8]
    assert [c for c, _ in got] == [AD06 + 8, AB01 + 8, AD06 + 8]
    assert [xkb_lookup(ext, c, s) for c, s in got] == [ord("z"), ord("y"), ord("Z")]
    assert [core_lookup(display, c, s) for c, s in got] == [ord("z"), ord("y"), ord("Z")]
    display.close()
    d.close()


def test_altgr_gives_the_euro_on_a_british_keymap_loaded_by_name(server):
    display, win = focused(server)
    d, ext = using(server)
    specs = b"".join(bytes([len(n)]) + n for n in (
        b"", b"corvane(pc)", b"corvane", b"corvane", b"pc+gb", b"corvane(pc105)"))
    reply = ext.ask(GetKbdByName, device_spec=xkb.CORE_KBD, need=0, want=0, load=1, specs=specs)
    assert reply.loaded == 1
    states(display)
    key(server, RALT, True, "e0")
    tap(server, AE04)
    key(server, RALT, False, "e0")
    tap(server, AE04)
    got = presses(display)
    assert got[0] == (113, 0)
    (code, level3), (again, plain) = got[1:]
    assert code == again == AE04 + 8
    assert level3 & MOD3 and not plain & MOD3
    assert xkb_lookup(ext, code, level3) == XK_EURO
    assert xkb_lookup(ext, code, plain) == ord("4")
    display.close()
    d.close()


def test_scroll_lock_toggles_its_light(server):
    d, ext = using(server)
    assert int(state(server)["leds"]) & SCROLL_LED == 0
    tap(server, SCROLL_LOCK)
    assert int(state(server)["leds"]) == SCROLL_LED
    assert ext.state().locked_mods == 0x80
    tap(server, SCROLL_LOCK)
    assert int(state(server)["leds"]) == 0
    assert ext.state().locked_mods == 0
    d.close()


def test_keypad_7_with_num_lock_on_is_the_digit(server):
    display, win = focused(server)
    d, ext = using(server)
    tap(server, NUM_LOCK)
    tap(server, KP_7)
    got = [(c, s) for c, s in presses(display) if c == KP_7 + 8]
    assert len(got) == 1 and got[0][1] & MOD2
    code, st = got[0]
    assert xkb_lookup(ext, code, st) == XK_KP_7
    assert core_lookup(display, code, st) == XK_KP_7
    # And without it the cursor key.
    tap(server, NUM_LOCK)
    tap(server, KP_7)
    code, st = [(c, s) for c, s in presses(display) if c == KP_7 + 8][0]
    assert not st & MOD2
    assert xkb_lookup(ext, code, st) == XK_KP_HOME
    assert core_lookup(display, code, st) == XK_KP_HOME
    display.close()
    d.close()
