"""XKEYBOARD's names and geometry requests as a python3-xlib client sees
them on a "+kb" server: the default keyboard's names, SetNames with its
NamesNotify and errors, and a geometry that goes in with SetGeometry and
comes back byte for byte, with NewKeyboardNotify."""

import struct

import pytest
import Xlib.error

from test_console import private  # noqa: F401
from test_xkb_compat import _no_reply, _request, do, other_rest
from test_xkb_requests import builtin_server, server, using  # noqa: F401
import xkb

BAD_ATOM, BAD_ACCESS, BAD_MATCH = 5, 10, 8
COMPONENTS, TYPE_NAMES, LEVEL_NAMES, INDICATOR_NAMES = 0x3f, 0x40, 0x80, 0x100
VMOD_NAMES, KEY_ALIASES = 0x800, 0x400
TYPES = ("ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD", "PC_BREAK", "PC_SYSRQ", "CTRL+ALT",
         "THREE_LEVEL", "SHIFT+ALT")

GetNames, SetNames = _request(17), _no_reply(18)
GetGeometry, SetGeometry = _request(19), _no_reply(20)


def names(ext, which):
    """The reply's fixed fields and its data."""
    data = bytes(ext.ask(GetNames, body=struct.pack("=HxxI", xkb.CORE_KBD, which)).data)
    fields = struct.unpack_from("=IBBBBHBBIBBH", data)
    keys = ("which", "min_key", "max_key", "types", "groups", "vmods", "first_key", "keys",
            "indicators", "radio_groups", "aliases", "levels")
    return dict(zip(keys, fields)), data[24:]


def atoms(data, count, at=0):
    return list(struct.unpack_from(f"={count}I", data, at))


def set_names(ext, which, body=b"", vmods=0, first_type=0, types=0, first_levels=0, levels=0,
              indicators=0, groups=0, radio_groups=0, first_key=0, keys=0, aliases=0,
              total_levels=0):
    head = struct.pack("=HHIBBBBIBBBBBxH", xkb.CORE_KBD, vmods, which, first_type, types,
                       first_levels, levels, indicators, groups, radio_groups, first_key, keys,
                       aliases, total_levels)
    return do(ext, SetNames, head + body)


def test_names_of_the_default_keyboard(builtin_server):
    d, ext = using(builtin_server)
    head, data = names(ext, COMPONENTS | TYPE_NAMES | LEVEL_NAMES | INDICATOR_NAMES | VMOD_NAMES)
    assert head["which"] == COMPONENTS | TYPE_NAMES | LEVEL_NAMES | INDICATOR_NAMES | VMOD_NAMES
    assert (head["types"], head["vmods"], head["indicators"]) == (9, 0x0b, 0x3f)
    unknown = d.intern_atom("unknown")
    assert atoms(data, 6) == [unknown] * 6
    assert atoms(data, 9, 24) == [d.intern_atom(t) for t in TYPES]
    at = 24 + 36
    counts = list(data[at:at + 9])
    assert counts == [1, 2, 2, 2, 2, 2, 2, 3, 2] and head["levels"] == sum(counts)
    at += 12
    levels = [d.get_atom_name(a) for a in atoms(data, sum(counts), at)]
    assert levels[:3] == ["Any", "Base", "Shift"]
    at += 4 * sum(counts)
    lights = [d.get_atom_name(a) for a in atoms(data, 6, at)]
    assert lights == ["Caps Lock", "Num Lock", "Shift Lock", "Mouse Keys", "Scroll Lock",
                      "Group 2"]
    vmods = [d.get_atom_name(a) for a in atoms(data, 3, at + 24)]
    assert vmods == ["NumLock", "Alt", "ModeSwitch"]
    assert len(data) == at + 24 + 12
    d.close()


def test_set_names_round_trip_notify_and_errors(server):
    d, ext = using(server)
    watcher, watch = using(server)
    watch.select(1 << xkb.NAMES, select_all=1 << xkb.NAMES)
    keycodes, first, second = (d.intern_atom(n) for n in ("test keycodes", "First", "Second"))
    # The keycodes' name, two level names of type 4 (type 3 left with count
    # 0) and two aliases.
    body = struct.pack("=IBBxxII", keycodes, 0, 2, first, second) + b"AC01QWERAC02ASDF"
    assert set_names(ext, 0x01 | LEVEL_NAMES | KEY_ALIASES, body, first_levels=3, levels=2,
                     total_levels=2, aliases=2) == []
    heard = watch.events(xkb.NAMES)
    assert other_rest(heard, 10, "H") == [(0x01 | LEVEL_NAMES | KEY_ALIASES,)]
    assert other_rest(heard, 18, "B") == [(2,)]
    head, data = names(ext, 0x01 | LEVEL_NAMES | KEY_ALIASES)
    assert atoms(data, 1) == [keycodes]
    levels = atoms(data, head["levels"], 4 + 12)
    assert levels[5:9] == [d.intern_atom("Base"), d.intern_atom("Number"), first, second]
    assert head["aliases"] == 2 and data[-16:] == b"AC01QWERAC02ASDF"
    # No aliases removes them; which 0 says nothing.
    assert set_names(ext, KEY_ALIASES) == []
    assert names(ext, KEY_ALIASES)[0]["which"] == 0
    watch.events()
    assert set_names(ext, 0) == []
    assert watch.events(xkb.NAMES) == []
    # Type names of the first four are refused; an invalid atom names itself.
    assert set_names(ext, TYPE_NAMES, struct.pack("=I", first), first_type=2,
                     types=1) == [(BAD_ACCESS, 0x04000002)]
    assert set_names(ext, 0x03, struct.pack("=II", first, 0x7fffff00)) == [(BAD_ATOM,
                                                                            0x7fffff00)]
    assert atoms(names(ext, 0x03)[1], 2)[0] == keycodes
    assert watch.events(xkb.NAMES) == []
    watcher.close()
    d.close()


def counted(text):
    return struct.pack("=H", len(text)) + text + bytes((4 - (2 + len(text)) % 4) % 4)


def geometry_body(d, colours=(b"white", b"black")):
    """Label font, a property, colours, two shapes (the second with an
    approximating outline), a section with a row of two keys, an indicator
    doodad and an overlay, a geometry-wide text doodad and a key alias."""
    a = d.intern_atom
    out = counted(b"label font") + counted(b"layout") + counted(b"test")
    out += b"".join(counted(c) for c in colours)
    out += struct.pack("=IBBBx", a("KEY"), 1, 0, 255) + struct.pack("=BBxx4h", 2, 1, 0, 0, 18, 18)
    out += struct.pack("=IBBBx", a("LED"), 2, 1, 0) + struct.pack("=BBxx2h", 1, 0, 5, 5)
    out += struct.pack("=BBxx4h", 2, 2, 0, 0, 10, 10)
    out += struct.pack("=Ihh2HhBBBBxx", a("Alpha"), 10, -5, 300, 100, 900, 3, 1, 1, 1)
    out += struct.pack("=hhBBxx", 1, 2, 2, 0)
    out += b"K001" + struct.pack("=hBB", 0, 0, 0) + b"K002" + struct.pack("=hBB", -3, 0, 1)
    out += struct.pack("=IBBhhxxBBB5x", a("CapsLed"), 4, 2, 5, 6, 1, 0, 1)
    out += struct.pack("=IB3x", a("Fn"), 1) + struct.pack("=BBxx", 0, 1) + b"OV01K002"
    out += struct.pack("=IBBhhhhhB3x", a("Label"), 3, 4, 7, 8, 0, 50, 10, 1)
    out += counted(b"Text") + counted(b"font")
    return out + b"K001AL01"


def set_geometry(ext, name, body, colours=2, base=0, label=1):
    head = struct.pack("=HBBIHHHHHHBBxx", xkb.CORE_KBD, 2, 1, name, 400, 150, 1, colours, 1, 1,
                       base, label)
    return do(ext, SetGeometry, head + body)


def geometry(ext, name):
    data = bytes(ext.ask(GetGeometry, body=struct.pack("=HxxI", xkb.CORE_KBD, name)).data)
    return struct.unpack_from("=IB", data), data


def test_a_geometry_comes_back_as_it_went_in(server):
    d, ext = using(server)
    ext.select(1 << xkb.NEW_KEYBOARD, select_all=1 << xkb.NEW_KEYBOARD)
    name = d.intern_atom("test geometry")
    body = geometry_body(d)
    assert set_geometry(ext, name, body) == []
    heard = ext.events(xkb.NEW_KEYBOARD)
    assert other_rest(heard, 14, "BBH") == [(ext.major, 20, 2)]
    (got_name, found), data = geometry(ext, 0)
    assert (got_name, found) == (name, 1)
    assert struct.unpack_from("=8HBB", data, 6) == (400, 150, 1, 2, 2, 1, 1, 1, 0, 1)
    assert data[24:] == body
    assert geometry(ext, name)[1] == data
    assert names(ext, 0x02)[1][:4] == struct.pack("=I", name)
    # An unknown name is not found; a refused geometry leaves this one.
    other = d.intern_atom("no such geometry")
    (got_name, found), empty = geometry(ext, other)
    assert (got_name, found, empty[4:]) == (other, 0, bytes(20))
    assert set_geometry(ext, other, body, label=0) == [(BAD_MATCH, 0x04000000)]
    assert set_geometry(ext, other, geometry_body(d, (b"white", b"white"))) == [(BAD_MATCH,
                                                                               0x05020001)]
    assert geometry(ext, 0)[1] == data
    with pytest.raises(Xlib.error.XError) as bad:
        geometry(ext, 0x7fffff00)
    assert (bad.value.code, bad.value.resource_id) == (BAD_ATOM, 0x7fffff00)
    d.close()
