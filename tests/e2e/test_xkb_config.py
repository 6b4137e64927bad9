"""A keyboard's configuration file at start-up: X<display>-config.keyboard
in the keymap directory presets controls, out-of-range groups and locked
modifiers; a broken one is reported with its line and path and changes
nothing; without one nothing is said."""

import os
import pathlib

import Xlib.display
import pytest

from conftest import reserve_display, start_server, stop_cleanly
import xkb

SHIFT = 0x01
REPORT = "Error parsing config file: "


def private_root(tmp_path):
    """A root of the test's own: the staged one's files, and a keymap
    directory that only this test writes to."""
    staged = pathlib.Path(os.environ["X11ROOT"]) / "Corvane" / "lib" / "X11"
    root = tmp_path / "root"
    x11 = root / "Corvane" / "lib" / "X11"
    x11.mkdir(parents=True)
    for entry in staged.iterdir():
        if entry.name != "xkb":
            (x11 / entry.name).symlink_to(entry)
    keymaps = x11 / "xkb"
    keymaps.mkdir()
    if (staged / "xkb").is_dir():
        for entry in (staged / "xkb").iterdir():
            (keymaps / entry.name).symlink_to(entry)
    return root, keymaps


def serve(tmp_path, text):
    """A "+kb" server whose keyboard file holds text (none: no file), and
    the file's path."""
    root, keymaps = private_root(tmp_path)
    reservation = reserve_display()
    path = keymaps / f"X{reservation.number}-config.keyboard"
    if text is not None:
        path.write_text(text)
    server = start_server(tmp_path, ["+kb"], env={"X11ROOT": str(root)}, reservation=reservation)
    return server, path


def controls_and_state(server):
    d = Xlib.display.Display(server.DISPLAY)
    try:
        ext = xkb.Xkb(d)
        assert ext.use() == 1
        return ext.controls(), ext.state()
    finally:
        d.close()


@pytest.mark.parametrize("text", [None, "# nothing but a comment\n"])
def test_without_settings_nothing_changes_or_is_said(tmp_path, text):
    server, _ = serve(tmp_path, text)
    try:
        ctrls, state = controls_and_state(server)
        assert not ctrls.enabled_ctrls & xkb.MOUSE_KEYS
        assert state.locked_mods == 0
        assert REPORT not in server.stderr()
    finally:
        stop_cleanly(server)


def test_the_file_presets_controls_groups_and_modifiers(tmp_path):
    server, _ = serve(tmp_path, "controls += mousekeys\ngroups = 2 ; modifiers = shift\n")
    try:
        ctrls, state = controls_and_state(server)
        assert ctrls.enabled_ctrls & xkb.MOUSE_KEYS
        assert ctrls.groups_wrap & 0xf0 == 0x90
        assert state.locked_mods == SHIFT
        # The derived state follows the locks.
        assert state.compat_state & SHIFT
        assert REPORT not in server.stderr()
    finally:
        stop_cleanly(server)


def test_a_broken_file_is_reported_and_none_of_it_applies(tmp_path):
    server, path = serve(tmp_path, "controls += mousekeys\nmodifiers = shift\ngroups = 9\n")
    try:
        ctrls, state = controls_and_state(server)
        assert not ctrls.enabled_ctrls & xkb.MOUSE_KEYS
        assert state.locked_mods == 0
        log = server.stderr()
        assert f"{REPORT}expected wrap, clamp or group number on line 3 of {path}\n" in log, log
    finally:
        stop_cleanly(server)
