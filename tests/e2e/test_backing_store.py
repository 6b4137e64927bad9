"""Backing store: a covered window's pixels come back without Expose when
the server keeps them, and Expose events come as usual when it does not."""

import pytest
from Xlib import X
import Xlib.display

from conftest import roundtrip, start_server, stop_server

SIZE = 40


@pytest.fixture(scope="module", params=[(), ("-bs",), ("-su",)],
                ids=["default", "bs-off", "su-off"])
def server(request, tmp_path_factory):
    srv = start_server(tmp_path_factory.mktemp("bs"), list(request.param))
    srv.bs_off = "-bs" in request.param
    srv.su_off = "-su" in request.param or srv.bs_off
    yield srv
    err = srv.stderr()
    status = stop_server(srv)
    assert status == 0, err
    assert "Sanitizer" not in err and "runtime error" not in err, err


@pytest.fixture(scope="module")
def display(server):
    d = Xlib.display.Display(server.DISPLAY)
    yield d
    d.close()


def expose_boxes(d):
    """The Expose rectangles that have come, as (x, y, w, h)."""
    roundtrip(d)
    boxes = []
    while d.pending_events():
        e = d.next_event()
        if e.type == X.Expose:
            boxes.append((e.x, e.y, e.width, e.height))
    return boxes


def pixels(win):
    return win.get_image(0, 0, SIZE, SIZE, X.ZPixmap, 0xFFFFFFFF).data


def drawn_window(d, backing_store):
    """A mapped window with a black square drawn in its white background."""
    screen = d.screen()
    win = screen.root.create_window(20, 20, SIZE, SIZE, 0, screen.root_depth,
                                    background_pixel=screen.white_pixel,
                                    backing_store=backing_store,
                                    event_mask=X.ExposureMask)
    win.map()
    expose_boxes(d)
    gc = win.create_gc(foreground=screen.black_pixel)
    win.fill_rectangle(gc, 5, 5, 20, 20)
    roundtrip(d)
    return win


def cover_and_uncover(d, x, y):
    screen = d.screen()
    cover = screen.root.create_window(x, y, SIZE, SIZE, 0, screen.root_depth,
                                      background_pixel=screen.black_pixel)
    cover.map()
    roundtrip(d)
    cover.destroy()
    roundtrip(d)


# (backing-store attribute, whether the pixels are kept when the server has
# backing store)
CASES = [
    (X.Always, True),
    (X.WhenMapped, True),
    (X.NotUseful, False),
]


@pytest.mark.parametrize("backing_store,kept", CASES, ids=["Always", "WhenMapped", "NotUseful"])
def test_uncovered_window(server, display, backing_store, kept):
    win = drawn_window(display, backing_store)
    before = pixels(win)
    cover_and_uncover(display, 30, 30)
    boxes = expose_boxes(display)
    if kept and not server.bs_off:
        assert boxes == []
        assert pixels(win) == before
    else:
        assert boxes, "an uncovered window without backing store is exposed"
        covered = sum(w * h for (_, _, w, h) in boxes)
        assert covered == (SIZE - 10) * (SIZE - 10)
    win.destroy()


def test_drawing_while_covered_is_kept(server, display):
    """Drawing on the covered part reaches the kept pixels; without backing
    store the part is exposed again."""
    screen = display.screen()
    win = drawn_window(display, X.Always)
    cover = screen.root.create_window(30, 30, SIZE, SIZE, 0, screen.root_depth,
                                      background_pixel=screen.black_pixel)
    cover.map()
    roundtrip(display)
    expose_boxes(display)
    gc = win.create_gc(foreground=screen.black_pixel)
    win.fill_rectangle(gc, 0, 0, SIZE, SIZE)
    cover.destroy()
    boxes = expose_boxes(display)
    if server.bs_off:
        assert sum(w * h for (_, _, w, h) in boxes) == (SIZE - 10) * (SIZE - 10)
    else:
        assert boxes == []
        black = screen.root.create_window(100, 0, SIZE, SIZE, 0, screen.root_depth,
                                          background_pixel=screen.black_pixel)
        black.map()
        roundtrip(display)
        assert pixels(win) == pixels(black)
        black.destroy()
    win.destroy()


def test_always_window_keeps_pixels_across_unmap(server, display):
    win = drawn_window(display, X.Always)
    before = pixels(win)
    win.unmap()
    roundtrip(display)
    win.map()
    boxes = expose_boxes(display)
    if server.bs_off:
        assert boxes
    else:
        assert boxes == []
        assert pixels(win) == before
    win.destroy()


def test_save_under_spares_the_window_below(server, display):
    screen = display.screen()
    win = drawn_window(display, X.NotUseful)
    before = pixels(win)
    menu = screen.root.create_window(30, 30, SIZE, SIZE, 0, screen.root_depth,
                                     background_pixel=screen.black_pixel, save_under=True)
    menu.map()
    roundtrip(display)
    menu.unmap()
    boxes = expose_boxes(display)
    if server.su_off:
        assert sum(w * h for (_, _, w, h) in boxes) == (SIZE - 10) * (SIZE - 10)
    else:
        assert boxes == []
        assert pixels(win) == before
    menu.destroy()
    win.destroy()


def test_image_of_covered_window_comes_from_backing_store(server, display):
    screen = display.screen()
    win = drawn_window(display, X.Always)
    before = pixels(win)
    cover = screen.root.create_window(30, 30, SIZE, SIZE, 0, screen.root_depth,
                                      background_pixel=screen.black_pixel)
    cover.map()
    roundtrip(display)
    if not server.bs_off:
        assert pixels(win) == before
    cover.destroy()
    win.destroy()
    expose_boxes(display)


def copy_events(d):
    """(type, x, y, w, h) of the Expose, GraphicsExpose and NoExpose events
    that have come."""
    roundtrip(d)
    got = []
    while d.pending_events():
        e = d.next_event()
        if e.type in (X.Expose, X.GraphicsExpose):
            got.append((e.type, e.x, e.y, e.width, e.height))
        elif e.type == X.NoExpose:
            got.append((e.type,))
    return got


# (source x, y, width, height, destination x, y): the held half onto the
# visible one, overlapping, and a visible part onto the held half.
COPIES = [(10, 2, 28, 30, 2, 8), (0, 0, 15, 40, 22, 3)]


def test_copy_within_covered_window_reads_held_parts(server, display):
    """A copy within a window whose right half is covered takes that half
    from what the server keeps: no GraphicsExpose for it, and once uncovered
    the window shows what the same copies give on a window never covered."""
    screen = display.screen()
    win = drawn_window(display, X.Always)
    ref = screen.root.create_window(100, 20, SIZE, SIZE, 0, screen.root_depth,
                                    background_pixel=screen.white_pixel)
    ref.map()
    for w in (win, ref):
        gc = w.create_gc(foreground=screen.black_pixel)
        w.fill_rectangle(gc, 5, 5, 20, 20)
        w.fill_rectangle(gc, 28, 2, 6, 30)
        w.fill_rectangle(gc, 22, 30, 15, 4)
    cover = screen.root.create_window(20 + SIZE // 2, 20, SIZE, SIZE, 0, screen.root_depth,
                                      background_pixel=screen.black_pixel)
    cover.map()
    copy_events(display)
    for w in (win, ref):
        gc = w.create_gc(graphics_exposures=True)
        for (sx, sy, cw, ch, dx, dy) in COPIES:
            w.copy_area(gc, w, sx, sy, cw, ch, dx, dy)
    events = copy_events(display)
    cover.destroy()
    after = copy_events(display)
    if server.bs_off:
        assert any(e[0] == X.GraphicsExpose for e in events)
    else:
        assert events == [(X.NoExpose,)] * (2 * len(COPIES))
        assert after == []
        assert pixels(win) == pixels(ref)
    ref.destroy()
    win.destroy()
    copy_events(display)
