"""Keymaps at start-up: a compiled keymap file named with "-xkbmap", read
from the base directory's "compiled/", and configured component names
compiled by the keymap compiler (a recording stand-in here).  The core
keyboard map, the names and the geometry clients see come from them; a
broken or missing file, or a failing compiler, leaves the built-in
defaults with a message."""

import os
import pathlib
import struct
import subprocess

import Xlib.display
from Xlib.protocol import rq

from conftest import start_server, stop_cleanly
from test_console import private  # noqa: F401
from test_console_keys import configured
import xkb

# Name parts asked of GetNames: keycodes, geometry, symbols, types, compat.
NAMES_ASKED = 0x01 | 0x02 | 0x04 | 0x10 | 0x20


class GetNames(rq.ReplyRequest):
    _request = xkb._req(17, rq.Card16("device_spec"), rq.Pad(2), rq.Card32("which"))
    _reply = xkb._reply(rq.Card8("device_id"), rq.Card32("which"), rq.Card8("min_key_code"),
                        rq.Card8("max_key_code"), rq.Card8("n_types"), rq.Card8("group_names"),
                        rq.Card16("virtual_mods"), rq.Card8("first_key"), rq.Card8("n_keys"),
                        rq.Card32("indicators"), rq.Card8("n_radio_groups"),
                        rq.Card8("n_key_aliases"), rq.Card16("n_kt_levels"), rq.Pad(4),
                        rq.Binary("data"))


class GetGeometry(rq.ReplyRequest):
    _request = xkb._req(19, rq.Card16("device_spec"), rq.Pad(2), rq.Card32("name"))
    _reply = xkb._reply(rq.Card8("device_id"), rq.Card32("name"), rq.Card8("found"), rq.Pad(1),
                        rq.Card16("width_mm"), rq.Card16("height_mm"),
                        rq.Card16("n_properties"), rq.Card16("n_colors"),
                        rq.Card16("n_shapes"), rq.Card16("n_sections"), rq.Card16("n_doodads"),
                        rq.Card16("n_key_aliases"), rq.Card8("base_color"),
                        rq.Card8("label_color"), rq.Binary("data"))


# What the staged configuration names of our own keymap.
OUR_KEYMAP_NAMES = """    XkbRules    "corvane"
    XkbModel    "pc104"
    XkbLayout   "us"
"""


def mirror(staged, root, keep):
    """root holds links to staged's entries, but for the path keep, whose
    directories are made so that files can be added under them."""
    root.mkdir(parents=True, exist_ok=True)
    for entry in staged.iterdir():
        if keep and entry.name == keep[0]:
            mirror(entry, root / entry.name, keep[1:])
        else:
            (root / entry.name).symlink_to(entry)


def keymap_root(tmp_path, name, *how):
    """An installation root like the staged one, whose base directory
    holds the compiled keymap file name (broken when asked) and the
    recording stand-in for the compiler."""
    staged = pathlib.Path(os.environ["X11ROOT"])
    root = tmp_path / "root"
    mirror(staged, root, ["Corvane", "lib", "X11", "xkb"])
    # The staged configuration's keymap names and compiler are left out.
    config = root / "Corvane/lib/X11/CVNConfig"
    text = config.read_text()
    config.unlink()
    config.write_text("".join(line for line in text.splitlines(True)
                              if not line.lstrip().startswith("Xkb")))
    base = root / "Corvane/lib/X11/xkb"
    (base / "compiled").mkdir(parents=True)
    (base / "xkbcomp").unlink(missing_ok=True)
    (base / "xkbcomp").symlink_to(os.environ["FAKE_XKBCOMP"])
    subprocess.run([os.environ["XKMFIXTURE"], str(base / "compiled" / f"{name}.xkm"), *how],
                   check=True)
    return {"X11ROOT": str(root)}


def test_the_initial_keymap_file_gives_map_names_and_geometry(tmp_path):
    server = start_server(tmp_path, ["+kb", "-xkbmap", "sample"],
                          env=keymap_root(tmp_path, "sample"))
    try:
        d = Xlib.display.Display(server.DISPLAY)
        first, last = d.display.info.min_keycode, d.display.info.max_keycode
        assert (first, last) == (8, 20)
        rows = d.get_keyboard_mapping(first, last - first + 1)
        assert rows[9 - first][0] == 0xff1b
        assert list(rows[11 - first][:2]) == [0x61, 0x41]
        assert list(rows[13 - first][:4]) == [0x73, 0x53, 0x7f3, 0x7d3]

        ext = xkb.Xkb(d)
        assert ext.use() == 1
        names = ext.ask(GetNames, device_spec=xkb.CORE_KBD, which=NAMES_ASKED)
        assert (names.min_key_code, names.max_key_code) == (8, 20)
        atoms = struct.unpack("=5I", names.data[:20])
        assert [d.get_atom_name(a) for a in atoms] == \
            ["sample", "sample(pc)", "pc+us", "complete", "basic"]

        geometry = ext.ask(GetGeometry, device_spec=xkb.CORE_KBD,
                           name=d.intern_atom("sample(pc)"))
        assert geometry.found == 1
        assert d.get_atom_name(geometry.name) == "sample(pc)"
        assert (geometry.width_mm, geometry.height_mm) == (300, 120)
        assert (geometry.n_properties, geometry.n_colors, geometry.n_shapes,
                geometry.n_sections, geometry.n_doodads, geometry.n_key_aliases) == \
            (1, 2, 2, 1, 3, 1)
        assert (geometry.base_color, geometry.label_color) == (0, 1)
        (length,) = struct.unpack("=H", geometry.data[:2])
        assert geometry.data[2:2 + length] == b"fixed"
        d.close()
        log = server.stderr()
        assert "Error loading keymap file" not in log, log
        assert "Sanitizer" not in log and "runtime error" not in log, log
    finally:
        stop_cleanly(server)


def test_a_broken_or_missing_keymap_file_leaves_the_defaults(tmp_path):
    cases = (
        ("broken", ["broken"], "Error loading keymap file broken (bad file version in "
                               "XkmReadTOC)\n      reverting to defaults\n"),
        ("absent", None, "Error opening keymap file absent, reverting to defaults\n"),
    )
    for name, how, message in cases:
        where = tmp_path / name
        where.mkdir()
        env = keymap_root(where, name, *how) if how is not None else keymap_root(where, "other")
        server = start_server(where, ["+kb", "-xkbmap", name], env=env)
        try:
            d = Xlib.display.Display(server.DISPLAY)
            assert (d.display.info.min_keycode, d.display.info.max_keycode) == (8, 8 + 0x6a)
            d.close()
            log = server.stderr()
            assert message in log, log
        finally:
            stop_cleanly(server)


def test_configured_names_are_compiled_and_loaded_at_start_up(tmp_path, private):  # noqa: F811
    for status in ("0", "1"):
        where = tmp_path / status
        where.mkdir()
        env = keymap_root(where, "fixture")
        log = where / "compiler.log"
        fixture = pathlib.Path(env["X11ROOT"]) / "Corvane/lib/X11/xkb/compiled/fixture.xkm"
        env.update({"XC_FAKE_XKBCOMP_LOG": str(log), "XC_FAKE_XKBCOMP_STATUS": status,
                    "XC_FAKE_XKBCOMP_FIXTURE": str(fixture)})
        server = configured(where, [(OUR_KEYMAP_NAMES, '    XkbKeymap "pc(us)"\n')],
                            env=env, args=["+kb"])
        try:
            d = Xlib.display.Display(server.DISPLAY)
            info = d.display.info
            assert (info.min_keycode, info.max_keycode) == ((8, 20) if status == "0" else
                                                            (8, 8 + 0x6a))
            d.close()
            args = [line[4:] for line in log.read_text().splitlines() if line.startswith("arg ")]
            assert args[args.index("-m"):args.index("-m") + 2] == ["-m", "us"]
            assert "keymap/pc" in args
            output = pathlib.Path(args[-1])
            assert output.name == "pc.xkm"
            # The server's own directory, in its TMPDIR.
            assert output.parent.parent == private.parent
            assert (output.parent.stat().st_mode & 0o777) == 0o700
            # Loaded and removed, or removed after the failure.
            assert not output.exists()
            text = server.stderr()
            fallback = "Couldn't load XKB keymap, falling back to pre-XKB keymap\n"
            assert (fallback in text) == (status == "1"), text
        finally:
            stop_cleanly(server)
        # The private directory goes with the server.
        assert not output.parent.exists()
