"""The software cursor on the frame buffer: it is drawn where the pointer
is, leaves no trail when it moves, never shows in GetImage, and drawing
done under it is intact once it has moved away."""

import socket
import struct
import time

import pytest
import Xlib.display
from Xlib import X

from conftest import kill_left_running, start_server, stop_cleanly
from test_snapshot import snapshot

WAIT = 5.0
RED = (255, 0, 0)
BLUE = (0, 0, 255)


@pytest.fixture
def cursor_server(tmp_path):
    png = tmp_path / "screen.png"
    path = tmp_path / "input.sock"
    server = start_server(tmp_path, ["-bpp", "32", "-snapshot", str(png)],
                          env={"XCORVANE_TEST_INPUT": str(path)})
    sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    d = Xlib.display.Display(server.DISPLAY)

    def move(x, y):
        sender.sendto(struct.pack("=BBxxhh", X.MotionNotify, 0, x, y), str(path))
        deadline = time.monotonic() + WAIT
        while True:
            p = d.screen().root.query_pointer()
            if (p.root_x, p.root_y) == (x, y):
                return
            assert time.monotonic() < deadline, server.stderr()
            time.sleep(0.02)

    try:
        yield d, move, lambda: snapshot(server, png)[2]
        d.close()
        err = server.stderr()
        assert "Sanitizer" not in err and "runtime error" not in err, err
        stop_cleanly(server)
    finally:
        sender.close()
        kill_left_running(server)


def around(rows, x, y, r=12):
    return {rows[j][i] for j in range(y - r, y + r) for i in range(x - r, x + r)}


def test_cursor_is_drawn_moves_cleanly_and_hides_from_reads(cursor_server):
    d, move, shoot = cursor_server
    screen = d.screen()
    cmap = screen.default_colormap
    red = cmap.alloc_color(0xFFFF, 0, 0).pixel
    blue = cmap.alloc_color(0, 0, 0xFFFF).pixel
    win = screen.root.create_window(100, 100, 300, 300, 0, screen.root_depth,
                                    background_pixel=red)
    win.map()
    d.sync()

    move(150, 150)
    rows = shoot()
    assert around(rows, 150, 150) - {RED}, "no cursor drawn"
    # Reads under the cursor see the window, not the cursor.
    image = win.get_image(30, 30, 40, 40, X.ZPixmap, 0xFFFFFFFF)
    assert set(struct.iter_unpack("<I", image.data)) == {(red,)}

    # Drawing under the cursor, then moving it away by small and large steps.
    gc = win.create_gc(foreground=blue)
    win.fill_rectangle(gc, 40, 40, 20, 20)
    d.sync()
    for x, y in [(153, 152), (160, 170), (300, 320)]:
        move(x, y)
    rows = shoot()
    assert around(rows, 300, 320) - {RED}, "the cursor did not follow"
    assert {rows[y][x] for y in range(140, 160) for x in range(140, 160)} == {BLUE}
    # No trail: everything near the old positions is the window again.
    trail = {rows[y][x] for y in range(125, 200) for x in range(125, 200)
             if not (140 <= x < 160 and 140 <= y < 160)}
    assert trail == {RED}
