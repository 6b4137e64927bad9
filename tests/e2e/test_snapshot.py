"""The memory screen at every pixel size (-bpp) and its PNG snapshot
(-snapshot, written on SIGUSR2): window backgrounds and borders are painted
into the framebuffer, and the PNG, decoded here, shows them."""

import os
import signal
import struct
import subprocess
import time
import zlib

import pytest
from Xlib import X

from conftest import kill_left_running, run_refused, start_server, stop_cleanly

# bits per pixel -> (root depth, default visual class, red mask)
SIZES = {
    8: (8, X.PseudoColor, 0),
    16: (16, X.TrueColor, 0xF800),
    24: (24, X.TrueColor, 0xFF0000),
    32: (24, X.TrueColor, 0xFF0000),
}


def decode_png(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, bit_depth, colour_type, _, _, interlace = header
    assert (bit_depth, colour_type, interlace) == (8, 2, 0)
    raw = zlib.decompress(idat)
    stride, bpp = width * 3, 3
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 0xFF
            else:
                assert kind == 0
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def snapshot(server, path):
    if path.exists():
        path.unlink()
    server.proc.send_signal(signal.SIGUSR2)
    deadline = time.monotonic() + 20
    while not path.exists():
        assert time.monotonic() < deadline, server.stderr()
        time.sleep(0.05)
    return decode_png(path.read_bytes())


@pytest.mark.parametrize("bpp", sorted(SIZES))
def test_screen_and_snapshot(tmp_path, bpp):
    import Xlib.display
    png = tmp_path / "screen.png"
    server = start_server(tmp_path, ["-bpp", str(bpp), "-snapshot", str(png)])
    try:
        d = Xlib.display.Display(server.DISPLAY)
        screen = d.screen()
        depth, visual_class, red_mask = SIZES[bpp]
        assert screen.root_depth == depth
        formats = {f.depth: f.bits_per_pixel for f in d.display.info.pixmap_formats}
        assert formats == {1: 1, depth: bpp}
        visual = next(v for dep in screen.allowed_depths for v in dep.visuals
                      if v.visual_id == screen.root_visual)
        assert visual.visual_class == visual_class
        assert visual.red_mask == red_mask
        cmap = screen.default_colormap
        red = cmap.alloc_color(0xFFFF, 0, 0).pixel
        blue = cmap.alloc_color(0, 0, 0xFFFF).pixel
        green = cmap.alloc_color(0, 0xFFFF, 0).pixel
        win = screen.root.create_window(40, 30, 50, 20, 3, depth, background_pixel=red,
                                        border_pixel=blue, event_mask=X.ExposureMask)
        win.map()
        # A child painted over part of its parent.
        child = win.create_window(5, 4, 10, 6, 0, depth, background_pixel=green)
        child.map()
        d.sync()
        width, height, rows = snapshot(server, png)
        assert (width, height) == (screen.width_in_pixels, screen.height_in_pixels)
        # The root is painted with its black and white background pattern.
        corner = {rows[y][x] for y in range(16) for x in range(16)}
        assert corner == {(0, 0, 0), (255, 255, 255)}
        # The border is 3 wide around the 50x20 inside, at 40, 30 on the root.
        for x, y in [(40, 30), (42, 40), (94, 55), (60, 32)]:
            assert rows[y][x] == (0, 0, 255), (x, y)
        for x, y in [(43, 33), (92, 52), (60, 45)]:
            assert rows[y][x] == (255, 0, 0), (x, y)
        for x, y in [(48, 37), (57, 42)]:
            assert rows[y][x] == (0, 255, 0), (x, y)
        # Moving the window off repaints what it covered; the snapshot tool
        # finds the server by its display's lock file.
        win.configure(x=300, y=200)
        d.sync()
        tool = os.environ.get("XCSNAPSHOT")
        if tool:
            done = subprocess.run([tool, f":{server.display}", str(png)],
                                  env={**os.environ, "TMP": str(tmp_path)}, timeout=30)
            assert done.returncode == 0, server.stderr()
            _, _, rows = decode_png(png.read_bytes())
        else:
            _, _, rows = snapshot(server, png)
        assert rows[200 + 3 + 10][300 + 3 + 20] == (255, 0, 0)
        assert rows[40][60] != (255, 0, 0)
        d.close()
        stop_cleanly(server)
    finally:
        kill_left_running(server)


@pytest.mark.parametrize("args", [["-bpp", "12"], ["-bpp"], ["-snapshot"]])
def test_bad_arguments_are_refused(tmp_path, args):
    run, _ = run_refused(args, tmp_path)
    assert run.status != 0
    assert "-bpp n" in run.stderr


def test_no_snapshot_file_means_the_signal_is_ignored(tmp_path, xserver):
    """Without -snapshot the tool says so and the signal does not end the
    server, which goes on serving."""
    import Xlib.display
    tool = os.environ.get("XCSNAPSHOT")
    if tool:
        done = subprocess.run([tool, f":{xserver.display}", str(tmp_path / "x.png")],
                              env={**os.environ, "TMP": str(tmp_path)}, timeout=30,
                              capture_output=True, text=True)
        assert done.returncode == 1
        assert "takes no snapshots" in done.stderr
    xserver.proc.send_signal(signal.SIGUSR2)
    time.sleep(0.2)
    d = Xlib.display.Display(xserver.DISPLAY)
    d.get_input_focus()
    d.close()
    assert not (tmp_path / "x.png").exists()
    assert xserver.proc.poll() is None, xserver.stderr()
