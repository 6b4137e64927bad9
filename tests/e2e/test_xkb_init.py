"""The keyboard extension's start-up side: "+kb" gives the core keyboard its
extension state with the built-in defaults, which leave the core map as it
was; its options and usage lines; a reset makes the state again."""

import os
import pathlib
import time

import Xlib.display

from conftest import XKB_FALLBACK as FALLBACK, start_server, stop_cleanly, run_server
from test_generations import connect_and_leave
from usage import USAGE_TEXT, XDMCP_TEXT, XKB_TEXT


def builtin(tmp_path):
    """The staged configuration without its keymap names: the keyboard
    gets the built-in defaults."""
    text = (pathlib.Path(os.environ["X11ROOT"]) / "Corvane/lib/X11/CVNConfig").read_text()
    config = tmp_path / "CVNConfig.builtin"
    config.write_text("".join(line for line in text.splitlines(True)
                              if not line.lstrip().startswith("Xkb")))
    return {"CVNCONFIG": str(config)}


def keyboard_of(server):
    """The core keyboard as a client sees it: keycode range, keyboard map
    and modifier map."""
    d = Xlib.display.Display(server.DISPLAY)
    try:
        first, last = d.display.info.min_keycode, d.display.info.max_keycode
        rows = [list(r) for r in d.get_keyboard_mapping(first, last - first + 1)]
        mods = [list(m) for m in d.get_modifier_mapping()]
        return first, last, rows, mods
    finally:
        d.close()


def test_the_core_map_decides_with_and_without_the_extension(tmp_path):
    seen = {}
    for option in ("+kb", "-kb"):
        server = start_server(tmp_path, [option], env=builtin(tmp_path))
        try:
            seen[option] = keyboard_of(server)
            log = server.stderr()
        finally:
            stop_cleanly(server)
        assert (FALLBACK in log) == (option == "+kb"), log
    assert seen["+kb"] == seen["-kb"]
    first, last, rows, mods = seen["+kb"]
    assert (first, last) == (8, 8 + 0x6a)
    assert any(any(m) for m in mods)


def test_help_lists_the_keyboard_options_after_the_display_manager_ones(tmp_path):
    run = run_server(["-help"], tmp_path)
    assert run.status == 0
    assert XDMCP_TEXT + XKB_TEXT in run.stderr
    assert run.stderr.startswith(USAGE_TEXT)


def test_a_missing_value_prints_the_usage_and_goes_on(tmp_path):
    # The fixture puts "-quiet" before it: "-xkbmap" is the last word.
    server = start_server(tmp_path, ["+kb", "-xkbmap"], env=builtin(tmp_path))
    try:
        # The fallback line may follow the listening socket by a moment.
        deadline = time.monotonic() + 20
        log = server.stderr()
        while FALLBACK not in log and time.monotonic() < deadline:
            time.sleep(0.1)
            log = server.stderr()
        assert XKB_TEXT in log
        assert FALLBACK in log
    finally:
        stop_cleanly(server)


def test_a_reset_makes_the_keyboard_state_again(tmp_path):
    server = start_server(tmp_path, ["+kb", "-ar1", "500", "+accessx", "30"],
                          env=builtin(tmp_path))
    try:
        before = keyboard_of(server)  # leaving resets the server
        connect_and_leave(server.port)
        after = keyboard_of(server)
        assert after == before
        assert server.stderr().count(FALLBACK) >= 3
    finally:
        # Status 0: nothing leaked under the sanitizers.
        stop_cleanly(server)
