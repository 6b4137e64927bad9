"""Colours and colormaps through python3-xlib on the server's TrueColor
screen: allocating by value and by name, looking names up, querying
pixels, making and freeing colormaps, writable cells where a dynamic
visual exists, and the errors for other clients' pixels and bad ones."""

import pytest
import Xlib.error
from Xlib import X

from conftest import ErrorCatcher, roundtrip


def rounded(v):
    """A 16-bit intensity as the 8-bit channels keep it."""
    return (v >> 8) * 257


@pytest.mark.parametrize("rgb", [(0, 0, 0), (0x1234, 0x8000, 0xffff), (0xffff, 0x00ff, 0x0100)])
def test_alloc_color_rounds_and_gives_the_pixel(display, rgb):
    cmap = display.screen().default_colormap
    reply = cmap.alloc_color(*rgb)
    assert (reply.red, reply.green, reply.blue) == tuple(rounded(v) for v in rgb)
    r, g, b = (v >> 8 for v in rgb)
    assert reply.pixel == (r << 16) | (g << 8) | b


def test_alloc_named_color(display):
    cmap = display.screen().default_colormap
    red = cmap.alloc_named_color("red")
    assert red.pixel == 0xff0000
    assert (red.exact_red, red.exact_green, red.exact_blue) == (0xffff, 0, 0)
    assert (red.screen_red, red.screen_green, red.screen_blue) == (0xffff, 0, 0)
    gray = cmap.alloc_named_color("Gray50")
    assert gray.pixel == 0x808080
    assert gray.exact_red == gray.screen_blue == 0x8080
    # python-xlib answers an unknown name (a Name error) with None.
    assert cmap.alloc_named_color("no such colour") is None


def test_lookup_color(display):
    cmap = display.screen().default_colormap
    navy = cmap.lookup_color("navy")
    assert (navy.exact_red, navy.exact_green, navy.exact_blue) == (0, 0, 0x8080)
    assert (navy.screen_red, navy.screen_green, navy.screen_blue) == (0, 0, 0x8080)
    with pytest.raises(Xlib.error.BadName):
        cmap.lookup_color("not-a-colour")


def test_query_colors(display):
    cmap = display.screen().default_colormap
    colors = cmap.query_colors([0, 0xffffff, 0x123456])
    assert [(c.red, c.green, c.blue) for c in colors] == [
        (0, 0, 0), (0xffff, 0xffff, 0xffff), (0x1212, 0x3434, 0x5656)]
    assert cmap.query_colors([]) == []
    with pytest.raises(Xlib.error.BadValue):
        cmap.query_colors([0x1000000])


def test_create_and_free_colormap(display):
    screen = display.screen()
    cmap = screen.root.create_colormap(screen.root_visual, X.AllocNone)
    assert cmap.alloc_color(0x8000, 0, 0).pixel == 0x800000
    cmap.install_colormap()
    assert [m.id for m in screen.root.list_installed_colormaps()] == [cmap.id]
    cmap.free()
    roundtrip(display)
    assert [m.id for m in screen.root.list_installed_colormaps()] == [screen.default_colormap.id]
    with pytest.raises(Xlib.error.BadColor):
        cmap.alloc_color(0, 0, 0)


def test_default_colormap_is_kept(display):
    screen = display.screen()
    catcher = ErrorCatcher()
    screen.default_colormap.free(onerror=catcher)
    screen.default_colormap.uninstall_colormap(onerror=catcher)
    roundtrip(display)
    assert catcher.errors == []
    assert screen.default_colormap.alloc_color(0, 0xffff, 0).pixel == 0x00ff00


def test_create_colormap_errors(display):
    screen = display.screen()
    catcher = ErrorCatcher()
    display.set_error_handler(catcher)
    # All cells of a TrueColor map cannot go to one client.
    screen.root.create_colormap(screen.root_visual, X.AllocAll)
    screen.root.create_colormap(0x7777, X.AllocNone)
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadMatch, Xlib.error.BadValue]
    assert catcher.errors[1].resource_id == 0x7777


DYNAMIC_CLASSES = (X.GrayScale, X.PseudoColor, X.DirectColor)
ALL_CHANNELS = X.DoRed | X.DoGreen | X.DoBlue


def visuals_of(screen):
    return [v for d in screen.allowed_depths for v in d.visuals]


def dynamic_visual(screen):
    return next((v for v in visuals_of(screen) if v.visual_class in DYNAMIC_CLASSES), None)


def test_writable_cells_on_a_dynamic_visual(display):
    screen = display.screen()
    visual = dynamic_visual(screen)
    if visual is None:
        pytest.skip("the screen offers no dynamic visual")
    cmap = screen.root.create_colormap(visual.visual_id, X.AllocNone)
    cells = cmap.alloc_color_cells(False, 2, 1)
    assert len(cells.pixels) == 2 and len(cells.masks) == 1
    mask = cells.masks[0]
    assert mask != 0 and all(p & mask == 0 for p in cells.pixels)
    pixels = [p | s for p in cells.pixels for s in (0, mask)]
    colours = [(0xffff, 0, 0xffff), (0, 0xffff, 0), (0xffff, 0xffff, 0xffff), (0, 0, 0)]
    cmap.store_colors([(p, *rgb, ALL_CHANNELS) for p, rgb in zip(pixels, colours)])
    # Only green of the last cell changes.
    cmap.store_named_color("white", pixels[3], X.DoGreen)
    got = [(c.red, c.green, c.blue) for c in cmap.query_colors(pixels)]
    assert got == colours[:3] + [(0, 0xffff, 0)]
    cmap.free_colors(pixels[:1], mask)
    catcher = ErrorCatcher()
    # Freed cells are no longer writable.
    cmap.store_colors([(pixels[0], 0, 0, 0, ALL_CHANNELS)], onerror=catcher)
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadAccess]
    assert catcher.errors[0].resource_id == pixels[0]
    cmap.free()


def test_static_visuals_have_no_writable_cells(display):
    screen = display.screen()
    if dynamic_visual(screen) is not None:
        pytest.skip("the screen offers a dynamic visual")
    cmap = screen.default_colormap
    with pytest.raises(Xlib.error.BadAlloc):
        cmap.alloc_color_cells(False, 1, 0)
    with pytest.raises(Xlib.error.BadAlloc):
        cmap.alloc_color_planes(False, 1, 1, 1, 1)
    pixel = cmap.alloc_color(0, 0, 0).pixel
    catcher = ErrorCatcher()
    cmap.store_colors([(pixel, 0xffff, 0xffff, 0xffff, ALL_CHANNELS)], onerror=catcher)
    cmap.store_named_color("red", pixel, ALL_CHANNELS, onerror=catcher)
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadAccess] * 2
    assert cmap.query_colors([pixel])[0].red == 0


def test_foreign_and_bad_pixels(two):
    a, b = two
    mine = a.screen().default_colormap
    theirs = b.screen().default_colormap
    pixel = mine.alloc_color(0x2000, 0x3000, 0x4000).pixel
    catcher = ErrorCatcher()
    # b never allocated it; then pixels outside the visual's masks.
    theirs.free_colors([pixel], 0, onerror=catcher)
    theirs.free_colors([0x1000000], 0, onerror=catcher)
    theirs.free_colors([pixel], 0x3000000, onerror=catcher)
    roundtrip(b)
    assert [(type(e), e.resource_id) for e in catcher.errors] == [
        (Xlib.error.BadAccess, pixel),
        (Xlib.error.BadValue, 0x1000000),
        (Xlib.error.BadValue, pixel | 0x3000000)]
    with pytest.raises(Xlib.error.BadValue):
        theirs.query_colors([0, 0xff000000])
    # The owner still holds it, once.
    catcher = ErrorCatcher()
    mine.free_colors([pixel], 0, onerror=catcher)
    roundtrip(a)
    assert catcher.errors == []
    mine.free_colors([pixel], 0, onerror=catcher)
    roundtrip(a)
    assert [(type(e), e.resource_id) for e in catcher.errors] == [(Xlib.error.BadAccess, pixel)]
