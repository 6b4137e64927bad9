"""Colours and colormaps through python3-xlib on the server's TrueColor
screen: allocating by value and by name, looking names up, querying
pixels, and making and freeing colormaps."""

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
