"""Backing store: a covered window's pixels come back without Expose when
the server keeps them, and Expose events come as usual when it does not."""

import os
import pathlib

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


# --- on every screen and pixel size ------------------------------------------

# Screens the kept pixels are checked on: the accelerated board at each
# pixel size, the same board drawing in software, and the screen in memory.
SCREENS = [
    ("glint", 8), ("glint", 16), ("glint", 24), ("glint", 32),
    ("noaccel", 32),
    ("memory", 8), ("memory", 16), ("memory", 32),
]


@pytest.fixture(scope="module", params=SCREENS, ids=[f"{s}-bpp{b}" for s, b in SCREENS])
def any_screen(request, tmp_path_factory, memory_screen_config):
    kind, bpp = request.param
    tmp = tmp_path_factory.mktemp(f"bs-{kind}{bpp}")
    env = None
    if kind == "memory":
        env = {"CVNCONFIG": str(memory_screen_config)}
    elif kind == "noaccel":
        staged = pathlib.Path(os.environ["X11ROOT"]) / "Corvane/lib/X11/CVNConfig"
        text = staged.read_text()
        assert '    # Option     "noaccel"' in text
        config = tmp / "CVNConfig"
        config.write_text(text.replace('    # Option     "noaccel"', '    Option     "noaccel"', 1))
        env = {"CVNCONFIG": str(config)}
    srv = start_server(tmp, ["-bpp", str(bpp)], env=env)
    d = Xlib.display.Display(srv.DISPLAY)
    yield d
    d.close()
    err = srv.stderr()
    status = stop_server(srv)
    assert status == 0, err
    assert "Sanitizer" not in err and "runtime error" not in err, err


def colours(d):
    """A few pixel values that differ from each other and from black and
    white at the screen's depth."""
    mask = (1 << d.screen().root_depth) - 1
    return [v & mask for v in (0x9a3c1f, 0x3355cc, 0x5a5a5a, 0x17e0a4)]


def window_at(d, x, y, w=SIZE, h=SIZE, **attrs):
    screen = d.screen()
    win = screen.root.create_window(x, y, w, h, 0, screen.root_depth, **attrs)
    win.map()
    return win


def stripes(d, win):
    """Draws a pattern in which every shift or lost part shows."""
    c = colours(d)
    gcs = [win.create_gc(foreground=p) for p in c]
    for i in range(0, SIZE, 3):
        win.fill_rectangle(gcs[i % 4], i, 0, 2, SIZE)
        win.fill_rectangle(gcs[(i + 1) % 4], 0, i, SIZE, 1)
    win.fill_rectangle(gcs[0], 7, 11, 23, 17)


def covered_pixels(events):
    """The set of points the (type, x, y, w, h) GraphicsExpose events name."""
    points = set()
    for e in events:
        assert e[0] == X.GraphicsExpose, events
        points |= {(x, y) for x in range(e[1], e[1] + e[3]) for y in range(e[2], e[2] + e[4])}
    return points


# The two covers, in window coordinates of the covered window: parts of its
# left and its right, so that either one going shrinks what is kept on two
# sides.
COVERS = {"left": (-10, -10, 20, 35), "right": (25, 10, 30, 40)}


@pytest.mark.parametrize("first", ["left", "right"])
def test_restoring_one_part_keeps_the_rest(any_screen, first):
    """A window under two covers, drawn into: uncovering one part restores
    it, and the part still covered keeps its pixels until its cover goes
    too, without an Expose."""
    d = any_screen
    screen = d.screen()
    win = window_at(d, 20, 20, background_pixel=screen.white_pixel, backing_store=X.Always,
                    event_mask=X.ExposureMask)
    ref = window_at(d, 100, 20, background_pixel=screen.white_pixel)
    covers = {name: window_at(d, 20 + x, 20 + y, w, h, background_pixel=screen.black_pixel)
              for name, (x, y, w, h) in COVERS.items()}
    copy_events(d)
    for w in (win, ref):
        stripes(d, w)
    assert copy_events(d) == []
    want = pixels(ref)
    assert pixels(win) == want
    second = "right" if first == "left" else "left"
    for name in (first, second):
        covers[name].unmap()
        assert copy_events(d) == [], f"uncovering the {name} part"
        assert pixels(win) == want, f"after uncovering the {name} part"
    for w in (win, ref, *covers.values()):
        w.destroy()
    copy_events(d)


# (source, source x, y, width, height, destination x, y): the source a
# 20x20 pixmap, a 20x20 window, or the destination itself, read partly
# outside its area so that what has no source lands in part or wholly on
# the covered half of the destination.
COPY_SOURCES = [
    ("pixmap", 0, 0, SIZE, SIZE, 0, 0),
    ("pixmap", -12, -5, SIZE, SIZE, 8, 3),
    ("window", 0, 0, SIZE, SIZE, 0, 0),
    ("self", -SIZE // 2, 0, SIZE, SIZE, SIZE // 2, 0),
]


@pytest.mark.parametrize("source,sx,sy,w,h,dx,dy", COPY_SOURCES,
                         ids=["pixmap", "pixmap-shifted", "window", "self"])
def test_copy_without_source_clears_the_kept_part_too(any_screen, source, sx, sy, w, h, dx, dy):
    """CopyArea onto a half-covered window from a source partly outside its
    drawable: the parts without a source get the background and a
    GraphicsExpose on the covered half as on the visible one, as on a window
    never covered; once uncovered the window shows no stale pixels and gets
    no Expose."""
    d = any_screen
    screen = d.screen()
    c = colours(d)
    win = window_at(d, 20, 20, background_pixel=c[2], backing_store=X.Always,
                    event_mask=X.ExposureMask)
    ref = window_at(d, 100, 20, background_pixel=c[2])
    src_win = window_at(d, 180, 20, SIZE // 2, SIZE // 2, background_pixel=c[1])
    pix = screen.root.create_pixmap(SIZE // 2, SIZE // 2, screen.root_depth)
    pix.fill_rectangle(pix.create_gc(foreground=c[1]), 0, 0, SIZE // 2, SIZE // 2)
    cover = window_at(d, 20 + SIZE // 2, 10, SIZE, SIZE + 20, background_pixel=screen.black_pixel)
    copy_events(d)
    got = {}
    for target in (win, ref):
        stripes(d, target)
        gc = target.create_gc(graphics_exposures=True)
        src = {"pixmap": pix, "window": src_win, "self": target}[source]
        target.copy_area(gc, src, sx, sy, w, h, dx, dy)
        got[target] = copy_events(d)
    want = pixels(ref)
    assert got[ref] != [(X.NoExpose,)]
    assert covered_pixels(got[win]) == covered_pixels(got[ref])
    assert pixels(win) == want
    cover.destroy()
    assert copy_events(d) == []
    assert pixels(win) == want
    for gone in (win, ref, src_win):
        gone.destroy()
    pix.free()
    copy_events(d)
