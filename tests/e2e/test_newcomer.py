"""Starting the server as a new user does: the installation root given
relative to the starting directory, no TMP in the environment, the
messages of servers on two displays kept apart, boards too small for the
sample's mode, and what the terminal is told when a start fails."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest
import Xlib.display

from conftest import reserve_display, run_refused, start_server, stop_cleanly, stop_server

NOT_FOUND = ("Couldn't open RGB_DB", "could not open default font", "Fatal server error")


def serving(server):
    """A client connects, finds a colour by name and opens the default font:
    both come from files under the root."""
    d = Xlib.display.Display(server.DISPLAY)
    try:
        assert d.screen().default_colormap.lookup_color("red").exact_red == 0xFFFF
        d.open_font("fixed").query()
    finally:
        d.close()


def test_a_root_relative_to_the_starting_directory(tmp_path):
    root = pathlib.Path(os.environ["X11ROOT"]).resolve()
    start = root.parent.parent
    relative = root.relative_to(start)
    server = start_server(tmp_path, env={"X11ROOT": str(relative)}, cwd=start)
    try:
        serving(server)
        for message in NOT_FOUND:
            assert message not in server.stderr()
    finally:
        stop_cleanly(server)


def test_without_tmp_the_log_and_lock_are_in_tmpdir(tmp_path):
    tmpdir = pathlib.Path(tempfile.mkdtemp(prefix="xc"))
    png = tmp_path / "shown.png"
    try:
        server = start_server(tmp_path, ["-snapshot", str(png)], server_tmp=None,
                              env={"TMPDIR": str(tmpdir)}, quiet=False)
        try:
            serving(server)
            assert (tmpdir / f"cvn_{server.display}.lck").exists()
            log = tmpdir / f"cvn_{server.display}.log"
            assert server.boot_log() == log
            assert "cvnMapVidMem succeeded" in log.read_text()
            # The snapshot tool finds the server's lock where the server put it.
            tool = os.environ.get("XCSNAPSHOT")
            if tool:
                env = {k: v for k, v in os.environ.items() if k != "TMP"}
                done = subprocess.run([tool, f":{server.display}", str(png)],
                                      env={**env, "TMPDIR": str(tmpdir)}, timeout=30)
                assert done.returncode == 0, server.stderr()
                assert png.read_bytes().startswith(b"\x89PNG")
        finally:
            stop_server(server)
        assert not (tmpdir / f"cvn_{server.display}.lck").exists()
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)


def test_two_servers_keep_their_own_logs(tmp_path):
    # One TMP for both: the logs are told apart by display, and the second
    # server's start leaves the first one's messages alone.
    first = start_server(tmp_path, quiet=False)
    try:
        serving(first)
        first_log = tmp_path / f"cvn_{first.display}.log"
        assert first.boot_log() == first_log
        before = first_log.read_text()
        assert "cvnMapVidMem succeeded" in before
        second = start_server(tmp_path, quiet=False)
        try:
            serving(second)
            second_log = tmp_path / f"cvn_{second.display}.log"
            assert second.boot_log() == second_log
            assert "cvnMapVidMem succeeded" in second_log.read_text()
            assert first_log.read_text().startswith(before)
        finally:
            stop_cleanly(second)
        assert first_log.read_text().startswith(before)
    finally:
        stop_cleanly(first)


def test_a_restart_on_the_display_empties_its_log(tmp_path):
    display = reserve_display()
    log = tmp_path / f"cvn_{display.number}.log"
    log.write_text("an earlier server's messages\n")
    server = start_server(tmp_path, reservation=display, quiet=False)
    try:
        serving(server)
        text = log.read_text()
        assert "cvnMapVidMem succeeded" in text
        assert "an earlier server's messages" not in text
    finally:
        stop_cleanly(server)


# The sample asks for 1024x768 at 32 bits per pixel (3 MB), then 800x600
# and 640x480: a smaller board serves the first mode whose frame fits.
@pytest.mark.parametrize("machine,args,shown", [
    ("permedia2:2", [], (800, 600, 24)),
    ("permedia2v:2", [], (800, 600, 24)),
    ("glintmx-gamma:2", [], (800, 600, 24)),
    ("permedia2:1", ["-bpp", "8"], (1024, 768, 8)),
    ("permedia2:1", ["-bpp", "16"], (800, 600, 16)),
])
def test_a_small_board_serves_the_modes_that_fit(tmp_path, machine, args, shown):
    server = start_server(tmp_path, args, env={"XCORVANE_MACHINE": machine})
    try:
        d = Xlib.display.Display(server.DISPLAY)
        try:
            screen = d.screen()
            assert (screen.width_in_pixels, screen.height_in_pixels, screen.root_depth) == shown
            window = screen.root.create_window(0, 0, shown[0], shown[1], 0, screen.root_depth,
                                               background_pixel=screen.white_pixel)
            window.map()
            d.sync()
        finally:
            d.close()
    finally:
        stop_cleanly(server)


# Each start that cannot serve ends with status 1 and says why on the
# terminal, also once the messages have gone to the display's log.
@pytest.mark.parametrize("args,env,said", [
    ([], {"XCORVANE_MACHINE": "permedia2:1"},
     "\nFatal server error:\nGLINT: none of the configured modes fits the board's 1024k of "
     "video memory at 32 bits per pixel\n"),
    ([], {"XCORVANE_MACHINE": "glintmx-gamma:1"},
     "none of the configured modes fits the board's 1024k"),
    (["-fn", "nosuchfont"], {}, "\nFatal server error:\ncould not open default font 'nosuchfont'\n"),
    (["-fp", "/nonexistent"], {}, "\nFatal server error:\ncould not open default font 'fixed'\n"),
    (["-bpp", "15"], {}, 'Unsupported bits per pixel for -bpp: "15" (8, 16, 24 or 32)\n'),
    (["-query", "::1"], {},
     "Xserver: host on strange network ::1: XDMCP reaches IPv4 hosts only\n"),
    ([], {"XCORVANE_MACHINE": "glint300sx"}, "GLINT 300SX boards are not supported\n"),
    ([], {"XCORVANE_MACHINE": "delta-only"}, "No GLINT/PERMEDIA based card found\n"),
    ([], {"XCORVANE_MACHINE": "none"}, "No GLINT/PERMEDIA based card found\n"),
    ([], {"XCORVANE_MACHINE": "permedia2,none"}, "no PCI configuration space found"),
    ([], {"XCORVANE_MACHINE": "permedia2,latch"}, "no PCI configuration space found"),
])
def test_a_failed_start_tells_the_terminal_why(tmp_path, args, env, said):
    run, number = run_refused(args, tmp_path, env=env)
    assert run.status == 1, run.stderr
    assert said in run.stderr
    assert not (tmp_path / f"cvn_{number}.lck").exists()


def test_the_log_names_the_depth_served_not_the_configured_one(tmp_path):
    server = start_server(tmp_path, ["-bpp", "16"], quiet=False)
    try:
        serving(server)
        log = server.stderr()
        assert "(**) GLINT: depth 16, 16 bits per pixel\n" in log
        assert "GLINT: depth 24" not in log
        assert "GLINT: 32 bits per pixel" not in log
    finally:
        stop_cleanly(server)
