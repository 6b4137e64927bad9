"""The GLINT screen on the simulated boards: the default server comes up
through the driver, each board profile draws at each pixel size it has
what the same drawing gives on a pixmap and shows it on its display,
"noaccel" gives the same pixels in software (also for a random mix of
client drawing at each pixel size), a console switch keeps the
frame with what clients drew while away, and the zoom keys switch modes
with the viewport following the pointer."""

import os
import pathlib
import time

import pytest
import Xlib.display
from Xlib import X

from conftest import start_server, stop_cleanly, stop_server
from test_console import private, state  # noqa: F401
from test_console_keys import ALT, CTRL, KP_PLUS, key, send, tap
from test_console_switch import answered, started
from test_snapshot import snapshot

W, H = 160, 96

# Board profile, RAMDAC, the -bpp sizes it is run at and the depth each
# gives (the GLINT types show 16 as 15 and 24 as 32, the first Permedia
# 24 as 32).
BOARDS = [
    ("permedia2:8", None, {8: 8, 16: 16, 24: 24, 32: 24}),
    ("permedia2v:8", None, {8: 8, 16: 16, 24: 24, 32: 24}),
    ("permedia-delta:8", "rgb526", {8: 8, 16: 16, 32: 24}),
    ("glintmx-gamma:8", "rgb640", {8: 8, 16: 16, 32: 24}),
    ("glint500tx-delta:8", "rgb526db", {8: 8, 16: 15, 32: 24}),
]


def staged_config():
    return (pathlib.Path(os.environ["X11ROOT"]) / "Corvane/lib/X11/CVNConfig").read_text()


def board_server(tmp_path, machine, ramdac, args=(), config=None, quiet=True, extra=None):
    env = {"XCORVANE_MACHINE": machine, **(extra or {})}
    if ramdac:
        env["XCORVANE_RAMDAC"] = ramdac
    if config is not None:
        path = tmp_path / "CVNConfig"
        path.write_text(config)
        env["CVNCONFIG"] = str(path)
    return start_server(tmp_path, list(args), env=env, quiet=quiet)


def draw(display, drawable, depth):
    """Fills, copies, lines, a tile and a stipple: what the engine and the
    pixmap cache take on a window."""
    mask = (1 << depth) - 1
    gc = drawable.create_gc(foreground=0, background=0)
    drawable.fill_rectangle(gc, 0, 0, W, H)
    for i, (x, y, w, h) in enumerate([(3, 4, 50, 30), (40, 20, 70, 50), (100, 2, 55, 90),
                                      (0, 60, 160, 7)]):
        gc.change(foreground=(0x9E3779B1 * (i + 1)) & mask, function=X.GXcopy if i % 2 else X.GXxor)
        drawable.fill_rectangle(gc, x, y, w, h)
    gc.change(function=X.GXcopy, foreground=0x5A5A5A5A & mask, line_width=0)
    drawable.poly_line(gc, X.CoordModeOrigin, [(1, 1), (150, 90), (150, 5), (10, 80)])
    drawable.poly_segment(gc, [(0, 40, 159, 40), (80, 0, 80, 95)])
    drawable.copy_area(gc, drawable, 0, 0, 60, 40, 90, 50)
    drawable.copy_area(gc, drawable, 20, 10, 70, 50, 25, 20)
    tile = drawable.create_pixmap(8, 8, depth)
    tgc = tile.create_gc(foreground=0x3C3C3C3C & mask)
    tile.fill_rectangle(tgc, 0, 0, 8, 8)
    tgc.change(foreground=0xC3C3C3C3 & mask)
    tile.fill_rectangle(tgc, 0, 0, 4, 3)
    gc.change(fill_style=X.FillTiled, tile=tile)
    drawable.fill_rectangle(gc, 5, 70, 120, 20)
    stipple = drawable.create_pixmap(16, 16, 1)
    sgc = stipple.create_gc(foreground=0)
    stipple.fill_rectangle(sgc, 0, 0, 16, 16)
    sgc.change(foreground=1)
    stipple.poly_segment(sgc, [(0, 0, 15, 15), (0, 15, 15, 0)])
    gc.change(fill_style=X.FillOpaqueStippled, stipple=stipple, foreground=0x11111111 & mask,
              background=0x77777777 & mask)
    drawable.fill_rectangle(gc, 60, 5, 90, 40)
    display.sync()


def window_and_pixmap(display):
    screen = display.screen()
    win = screen.root.create_window(10, 10, W, H, 0, screen.root_depth,
                                    background_pixel=screen.black_pixel)
    win.map()
    display.sync()
    pix = win.create_pixmap(W, H, screen.root_depth)
    draw(display, win, screen.root_depth)
    draw(display, pix, screen.root_depth)
    got = win.get_image(0, 0, W, H, X.ZPixmap, 0xFFFFFFFF).data
    want = pix.get_image(0, 0, W, H, X.ZPixmap, 0xFFFFFFFF).data
    return got, want


def checked(server):
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err and "chip model" not in err, err
    assert "machine:" not in err, err
    return err


def test_the_default_server_is_the_permedia2_at_depth_24_in_32_bits(tmp_path):
    server = start_server(tmp_path, quiet=False)
    try:
        display = Xlib.display.Display(server.DISPLAY)
        screen = display.screen()
        assert (screen.width_in_pixels, screen.height_in_pixels, screen.root_depth) == \
            (1024, 768, 24)
        formats = {f.depth: f.bits_per_pixel for f in display.display.info.pixmap_formats}
        assert formats[24] == 32
        # The board's power levels are the screen's.
        assert display.dpms_capable().capable
        display.close()
        err = checked(server)
        assert "(--) GLINT: found GLINT Permedia 2 at card #0 func #0" in err
        assert "(--) GLINT: KAA: Solid filled rectangles" in err
    finally:
        stop_cleanly(server)


def as_rgb(display, data):
    """The colours a ZPixmap image of the root's depth holds, row by row."""
    screen = display.screen()
    depth = screen.root_depth
    bpp = {f.depth: f.bits_per_pixel for f in display.display.info.pixmap_formats}[depth]
    size = bpp // 8
    pixels = [int.from_bytes(data[i:i + size], "little") for i in range(0, W * H * size, size)]
    if depth == 8:
        colours = screen.default_colormap.query_colors(list(range(256)))
        table = [(c.red >> 8, c.green >> 8, c.blue >> 8) for c in colours]
        rgb = [table[p] for p in pixels]
    else:
        visual = next(v for d in screen.allowed_depths for v in d.visuals
                      if v.visual_id == screen.root_visual)

        def channel(p, mask):
            shift = (mask & -mask).bit_length() - 1
            top = mask >> shift
            return ((p & mask) >> shift) * 255 // top

        rgb = [(channel(p, visual.red_mask), channel(p, visual.green_mask),
                channel(p, visual.blue_mask)) for p in pixels]
    return [rgb[y * W:(y + 1) * W] for y in range(H)]


# One mode, to keep the snapshots small.
SMALL_MODE = ('    Modes        "1024x768" "800x600" "640x480"', '    Modes        "640x480"')


@pytest.mark.parametrize("machine,ramdac,depths", BOARDS, ids=[b[0].split(":")[0] for b in BOARDS])
def test_each_board_draws_on_the_window_what_a_pixmap_gets(tmp_path, machine, ramdac, depths):
    config = staged_config()
    assert SMALL_MODE[0] in config
    config = config.replace(*SMALL_MODE)
    png = tmp_path / "shown.png"
    for bpp, depth in depths.items():
        server = board_server(tmp_path, machine, ramdac, ["-bpp", str(bpp), "-snapshot", str(png)],
                              config=config)
        try:
            display = Xlib.display.Display(server.DISPLAY)
            assert display.screen().root_depth == depth
            got, want = window_and_pixmap(display)
            assert got == want, f"{machine} at {bpp} bits per pixel"
            # What the board's display shows is what the window holds.
            width, height, rows = snapshot(server, png)
            assert (width, height) == (640, 480)
            shown = [row[10:10 + W] for row in rows[10:10 + H]]
            expected = as_rgb(display, got)
            bad = [(x, y, shown[y][x], expected[y][x]) for y in range(H) for x in range(W)
                   if shown[y][x] != expected[y][x]]
            assert not bad, f"{machine} at {bpp} bits per pixel: {len(bad)} differ, {bad[:6]}"
            display.close()
            checked(server)
        finally:
            stop_server(server)


def engine_writes(server):
    return int(state(server)["enginewrites"])


def test_noaccel_draws_the_same_pixels_in_software(tmp_path, private):  # noqa: F811
    images = []
    for noaccel in (False, True):
        config = staged_config()
        if noaccel:
            config = config.replace('    # Option     "noaccel"', '    Option     "noaccel"', 1)
        run = tmp_path / ("soft" if noaccel else "accel")
        run.mkdir()
        server = board_server(run, "permedia2:8", None, ["-bpp", "16"], config=config,
                              quiet=False, extra={"TMPDIR": os.environ["TMPDIR"]})
        try:
            display = Xlib.display.Display(server.DISPLAY)
            before = engine_writes(server)
            got, want = window_and_pixmap(display)
            assert got == want
            # The drawing reaches the engine only when it is used.
            assert (engine_writes(server) > before) != noaccel
            images.append(got)
            display.close()
            err = checked(server)
            assert ("KAA: Solid filled rectangles" in err) != noaccel, err
        finally:
            stop_server(server)
    assert images[0] == images[1]


MIX_W, MIX_H = 300, 200


def random_mix(display, seed):
    """A seeded mix of what clients stream: small and large rectangles,
    whole-window fills, copies within the window and from a pixmap, short
    segments, text and points; answers the window's pixels."""
    import random

    rnd = random.Random(seed)
    screen = display.screen()
    depth = screen.root_depth
    mask = (1 << depth) - 1
    win = screen.root.create_window(0, 0, MIX_W, MIX_H, 0, depth, background_pixel=0,
                                    override_redirect=1)
    win.map()
    font = display.open_font("fixed")
    gc = win.create_gc(foreground=0, font=font, graphics_exposures=0)
    pix = win.create_pixmap(MIX_W, MIX_H, depth)
    pgc = pix.create_gc(foreground=0x5A3C96 & mask, font=font)
    pix.fill_rectangle(pgc, 0, 0, MIX_W, MIX_H)
    pgc.change(foreground=0x123456 & mask)
    pix.poly_text(pgc, 5, 20, [b"pixmap text for the copies"])
    for _ in range(120):
        gc.change(foreground=rnd.getrandbits(32) & mask,
                  function=rnd.choice([X.GXcopy, X.GXcopy, X.GXxor, X.GXand, X.GXor]))
        kind = rnd.randrange(8)
        if kind == 0:
            win.poly_fill_rectangle(gc, [(rnd.randrange(MIX_W - 10), rnd.randrange(MIX_H - 10),
                                          10, 10) for _ in range(20)])
        elif kind == 1:
            win.poly_fill_rectangle(gc, [(rnd.randrange(-20, MIX_W - 80),
                                          rnd.randrange(-20, MIX_H - 80), 100, 100)])
        elif kind == 2:
            win.fill_rectangle(gc, 0, 0, MIX_W, MIX_H)
        elif kind in (3, 4):
            src = win if kind == 3 else pix
            dx, dy = rnd.randrange(-30, 31), rnd.randrange(-30, 31)
            w, h = rnd.randrange(1, MIX_W - 30), rnd.randrange(1, MIX_H - 30)
            sx, sy = rnd.randrange(0, MIX_W - w), rnd.randrange(0, MIX_H - h)
            win.copy_area(gc, src, sx, sy, w, h, sx + dx, sy + dy)
        elif kind == 5:
            segs = []
            for _ in range(20):
                x, y = rnd.randrange(MIX_W - 20), rnd.randrange(MIX_H - 20)
                dx, dy = rnd.choice([(19, 0), (0, 19), (19, 19), (19, 7), (-5, 19)])
                segs.append((x, y, x + dx, y + dy))
            win.poly_segment(gc, segs)
        elif kind == 6:
            win.poly_text(gc, rnd.randrange(-10, MIX_W - 50), rnd.randrange(5, MIX_H + 5),
                          [b"The quick brown fox 0123"])
        else:
            win.poly_point(gc, X.CoordModeOrigin,
                           [(rnd.randrange(MIX_W), rnd.randrange(MIX_H)) for _ in range(50)])
    return win.get_image(0, 0, MIX_W, MIX_H, X.ZPixmap, 0xFFFFFFFF).data


@pytest.mark.parametrize("bpp", [8, 16, 32])
def test_a_random_mix_of_client_drawing_gives_the_software_pixels(tmp_path, bpp):
    images = []
    for noaccel in (False, True):
        config = staged_config()
        if noaccel:
            config = config.replace('    # Option     "noaccel"', '    Option     "noaccel"', 1)
        run = tmp_path / ("soft" if noaccel else "accel")
        run.mkdir()
        server = board_server(run, "permedia2:8", None, ["-bpp", str(bpp)], config=config)
        try:
            display = Xlib.display.Display(server.DISPLAY)
            images.append(random_mix(display, 106 + bpp))
            display.close()
            checked(server)
        finally:
            stop_server(server)
    assert images[0] == images[1]


def handed_over(server):
    deadline = time.monotonic() + 10
    while True:
        s = state(server)
        if s["hardware"] == "other":
            return s
        assert time.monotonic() < deadline, f"the hardware never handed over: {s}"
        time.sleep(0.05)


def test_a_console_switch_keeps_the_frame_and_what_is_drawn_away(tmp_path, private):  # noqa: F811
    env = {"TMPDIR": os.environ["TMPDIR"]}
    server = start_server(tmp_path, ["-bpp", "8"], env=env)
    try:
        display = Xlib.display.Display(server.DISPLAY)
        screen = display.screen()
        win = screen.root.create_window(0, 0, W, H, 0, screen.root_depth,
                                        background_pixel=screen.black_pixel)
        win.map()
        gc = win.create_gc(foreground=screen.white_pixel)
        win.fill_rectangle(gc, 0, 0, 40, 40)
        display.sync()
        started(server)
        send(server, "switch", "away")
        answered(server, 1)
        # The hardware is the other session's: a touch of it ends the server.
        assert handed_over(server)["vtcalls"] == "L"
        win.fill_rectangle(gc, 50, 50, 30, 30)
        away = win.get_image(0, 0, W, H, X.ZPixmap, 0xFF).data
        send(server, "switch", "back")
        answered(server, 2)
        assert state(server)["vtcalls"] == "LE"
        back = win.get_image(0, 0, W, H, X.ZPixmap, 0xFF).data
        assert back == away
        row = W  # one byte a pixel at depth 8 with 32-bit padding of 160
        white = screen.white_pixel
        assert back[10 * row + 10] == white and back[60 * row + 60] == white
        assert back[45 * row + 45] != white
        display.close()
        checked(server)
        stop_cleanly(server)
    finally:
        stop_server(server)


def test_requests_while_away_leave_the_hardware_alone(tmp_path, private):  # noqa: F811
    env = {"TMPDIR": os.environ["TMPDIR"]}
    server = start_server(tmp_path, ["-bpp", "8"], env=env)
    try:
        display = Xlib.display.Display(server.DISPLAY)
        started(server)
        send(server, "switch", "away")
        answered(server, 1)
        handed_over(server)
        # Power levels and the screen saver are kept for the return.
        display.dpms_enable()
        display.dpms_force_level(3)
        display.force_screen_saver(X.ScreenSaverActive)
        display.force_screen_saver(X.ScreenSaverReset)
        display.sync()
        send(server, "switch", "back")
        answered(server, 2)
        display.get_input_focus()
        display.close()
        checked(server)
        stop_cleanly(server)
    finally:
        stop_server(server)


def test_at_8_bits_installing_notifies_only_a_change(tmp_path):
    server = board_server(tmp_path, "permedia2:8", None, ["-bpp", "8"])
    try:
        display = Xlib.display.Display(server.DISPLAY)
        screen = display.screen()
        win = screen.root.create_window(0, 0, 20, 20, 0, X.CopyFromParent,
                                        event_mask=X.ColormapChangeMask)
        display.sync()
        default = screen.default_colormap
        assert [c.id for c in screen.root.list_installed_colormaps()] == [default.id]
        default.install_colormap()
        display.sync()
        assert display.pending_events() == 0
        other = win.create_colormap(screen.root_visual, X.AllocNone)
        other.install_colormap()
        display.sync()
        event = display.next_event()
        assert (event.type, event.window.id, event.state) == \
            (X.ColormapNotify, win.id, X.ColormapUninstalled)
        assert [c.id for c in screen.root.list_installed_colormaps()] == [other.id]
        other.uninstall_colormap()
        display.sync()
        assert [c.id for c in screen.root.list_installed_colormaps()] == [default.id]
        display.close()
        checked(server)
    finally:
        stop_server(server)


def test_the_zoom_keys_switch_modes_and_the_viewport_follows_the_pointer(tmp_path, private):  # noqa: F811
    png = tmp_path / "shown.png"
    env = {"TMPDIR": os.environ["TMPDIR"]}
    server = start_server(tmp_path, ["-bpp", "8", "-snapshot", str(png)], env=env)
    try:
        display = Xlib.display.Display(server.DISPLAY)
        screen = display.screen()
        gc = screen.root.create_gc(foreground=screen.white_pixel)
        screen.root.fill_rectangle(gc, 0, 0, 1024, 768)
        gc.change(foreground=screen.black_pixel)
        screen.root.fill_rectangle(gc, 1000, 700, 24, 68)  # the far corner
        display.sync()
        assert snapshot(server, png)[:2] == (1024, 768)
        key(server, CTRL, True)
        key(server, ALT, True)
        tap(server, KP_PLUS)
        key(server, ALT, False)
        key(server, CTRL, False)
        width, height, rows = snapshot(server, png)
        assert (width, height) == (800, 600)
        # The clients' screen stays 1024x768; the display shows part of it.
        assert display.screen().width_in_pixels == 1024
        # The pointer to the far corner: the viewport goes along and shows it.
        screen.root.warp_pointer(1023, 767)
        display.sync()
        deadline = time.monotonic() + 10
        while True:
            width, height, rows = snapshot(server, png)
            if rows[-1][-5] == (0, 0, 0):
                break
            assert time.monotonic() < deadline, "the viewport did not follow"
            time.sleep(0.1)
        assert rows[0][0] == (255, 255, 255)
        display.close()
        checked(server)
        stop_cleanly(server)
    finally:
        stop_server(server)
