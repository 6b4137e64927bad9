"""Our own keymap at start-up on a "+kb" server: the sample configuration
names our rules, model and layout, the rules name our components, the staged
compiler compiles them and the server loads the result; without the compiler
it falls back and still serves."""

import os
import pathlib
import shutil

import Xlib.display
from Xlib.protocol import rq

from conftest import start_server, stop_cleanly
from test_xkb_init import FALLBACK, keyboard_of
import xkb


class GetNames(rq.ReplyRequest):
    """The six component names only (which = 0x3f)."""
    _request = xkb._req(17, rq.Card16("device_spec"), rq.Pad(2), rq.Card32("which"))
    _reply = xkb._reply(rq.Card8("device_id"), rq.Card32("which"), rq.Card8("min_key"),
                        rq.Card8("max_key"), rq.Card8("n_types"), rq.Card8("group_names"),
                        rq.Card16("vmods"), rq.Card8("first_key"), rq.Card8("n_keys"),
                        rq.Card32("indicators"), rq.Card8("n_radio"), rq.Card8("n_aliases"),
                        rq.Card16("n_levels"), rq.Pad(4), rq.Card32("keycodes"),
                        rq.Card32("geometry"), rq.Card32("symbols"), rq.Card32("phys_symbols"),
                        rq.Card32("types"), rq.Card32("compat"))


def component_names(server):
    d = Xlib.display.Display(server.DISPLAY)
    try:
        ext = xkb.Xkb(d)
        assert ext.use() == 1
        r = ext.ask(GetNames, device_spec=xkb.CORE_KBD, which=0x3f)
        assert r.which == 0x3f
        return {field: d.get_atom_name(getattr(r, field))
                for field in ("keycodes", "geometry", "symbols", "types", "compat")}
    finally:
        d.close()


def rules_names(server):
    """The root's _XKB_RULES_NAMES: rules, model, layout, variant, options."""
    d = Xlib.display.Display(server.DISPLAY)
    try:
        prop = d.screen().root.get_full_property(d.intern_atom("_XKB_RULES_NAMES"), 0)
        return None if prop is None else prop.value.decode().split("\0")[:5]
    finally:
        d.close()


def run(tmp_path, env=None):
    """Names, core keyboard and log of a "+kb" server, and of a "-kb" one
    for the built-in core map."""
    server = start_server(tmp_path, ["+kb"], env=env)
    try:
        names = component_names(server)
        names["rules"] = rules_names(server)
        keyboard = keyboard_of(server)
        log = server.stderr()
    finally:
        stop_cleanly(server)
    assert "Sanitizer" not in log and "runtime error" not in log, log
    return names, keyboard, log


def builtin_keyboard(tmp_path):
    server = start_server(tmp_path, ["-kb"])
    try:
        return keyboard_of(server)
    finally:
        stop_cleanly(server)


def test_the_sample_configuration_starts_with_our_compiled_keymap(tmp_path):
    names, keyboard, log = run(tmp_path)
    assert FALLBACK not in log, log
    assert names == {"keycodes": "corvane(pc)", "geometry": "corvane(pc104)", "symbols": "pc+us",
                     "types": "corvane", "compat": "corvane",
                     "rules": ["corvane", "pc104", "us", "", ""]}
    # The compiled symbols keep the core map the server has without it, on
    # the keys beyond it the Windows and Menu keys; Break's second symbol,
    # Menu, went to that key.
    first, last, rows, mods = keyboard
    old_first, old_last, old_rows, old_mods = builtin_keyboard(tmp_path)
    assert (first, last) == (old_first, 117)
    MENU, SUPER_L, SUPER_R, BREAK_KEY = 0xff67, 0xffeb, 0xffec, 114
    for code in range(old_first, old_last + 1):
        old, new = old_rows[code - old_first], rows[code - first]
        assert old[0] in (0, new[0]), code
        assert old[1] in (0, new[1]) or (code, old[1]) == (BREAK_KEY, MENU), code
    assert [rows[code - first][0] for code in (115, 116, 117)] == [SUPER_L, SUPER_R, MENU]
    # The same modifiers, the Windows keys on Mod4 and Scroll Lock on Mod5.
    for index, keys in enumerate(old_mods):
        assert set(keys) - {0} <= set(mods[index]), index
    assert set(mods[6]) - {0} == {115, 116}
    assert set(mods[7]) - {0} == {78}


def test_without_the_compiler_the_server_falls_back_and_serves(tmp_path):
    root = tmp_path / "root"
    shutil.copytree(os.environ["X11ROOT"], root, symlinks=True)
    (root / "Corvane/lib/X11/xkb/xkbcomp").unlink()
    names, keyboard, log = run(tmp_path, env={"X11ROOT": str(root)})
    assert FALLBACK in log, log
    assert names["symbols"] != "pc+us"
    assert keyboard == builtin_keyboard(tmp_path)
