"""The configuration file: its screen's size and depth reach clients, -bpp
overrides the depth, a broken file ends the server with its file and line."""

import Xlib.display
from Xlib import X

from conftest import run_refused, start_server, stop_cleanly

SCREEN = """\
Section "Monitor"
    Identifier "m"
    HorizSync 30-64
    VertRefresh 50-90
    ModeLine "800x600" 40 800 840 968 1056 600 601 605 628 +hsync +vsync
EndSection
Section "Screen"
    Driver "memory"
    Monitor "m"
{depth}    Modes "800x600"
EndSection
"""


def serve(tmp_path, text, args=()):
    config = tmp_path / "CVNConfig"
    config.write_text(text)
    return start_server(tmp_path, list(args), env={"CVNCONFIG": str(config)}, quiet=False)


def root_of(server):
    d = Xlib.display.Display(server.DISPLAY)
    screen = d.screen()
    return d, screen


def test_configured_mode_and_depth_reach_clients(tmp_path):
    for depth_line, args in (("    Depth 16\n", ()), ("", ("-bpp", "16")),
                             ("    Depth 24\n", ("-bpp", "16"))):
        server = serve(tmp_path, SCREEN.format(depth=depth_line), args)
        try:
            d, screen = root_of(server)
            assert (screen.width_in_pixels, screen.height_in_pixels) == (800, 600)
            assert screen.root_depth == 16
            assert screen.root.get_geometry().width == 800
            d.close()
            assert '(**) memory: Mode "800x600"\n' in server.stderr()
        finally:
            stop_cleanly(server)


def test_bpp_8_gives_pseudocolor_with_installable_colormaps(tmp_path):
    server = serve(tmp_path, SCREEN.format(depth=""), ("-bpp", "8"))
    try:
        d, screen = root_of(server)
        assert screen.root_depth == 8
        visual = next(v for depth in screen.allowed_depths if depth.depth == 8
                      for v in depth.visuals if v.visual_id == screen.root_visual)
        assert visual.visual_class == X.PseudoColor
        cmap = screen.root.create_colormap(screen.root_visual, X.AllocAll)
        cmap.install_colormap()
        d.sync()
        assert cmap.id in [c.id for c in screen.root.list_installed_colormaps()]
        d.close()
    finally:
        stop_cleanly(server)


def test_the_staged_sample_file_is_read_and_quiet_hides_its_lines(tmp_path):
    for args, shown in (((), True), (("-quiet",), False)):
        server = start_server(tmp_path, list(args), quiet=False)
        try:
            d, screen = root_of(server)
            assert (screen.width_in_pixels, screen.height_in_pixels, screen.root_depth) == \
                (1024, 768, 24)
            d.close()
            err = server.stderr()
            assert ("(**) Using the configuration file" in err) == shown
            assert ("(**)" in err) == shown
        finally:
            stop_cleanly(server)


def test_a_broken_file_ends_the_server_with_its_line(tmp_path):
    config = tmp_path / "broken"
    config.write_text('Section "Screen"\n    Driver "memory"\n    Virtual 800\nEndSection\n')
    run, _ = run_refused([], tmp_path, env={"CVNCONFIG": str(config)})
    assert run.status == 1
    assert f"\nFatal server error:\n{config}:3: a number expected\n" in run.stderr


def test_a_missing_named_file_is_fatal(tmp_path):
    run, _ = run_refused([], tmp_path, env={"CVNCONFIG": str(tmp_path / "none")})
    assert run.status == 1
    assert "Cannot open the configuration file" in run.stderr
