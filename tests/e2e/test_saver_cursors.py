"""The screen saver, cursors, the font path and close-down modes through
python3-xlib, as a desktop's tools use them."""

import time

import Xlib.display
import Xlib.error
from Xlib import X

from conftest import ErrorCatcher, roundtrip


def children(display):
    return [w.id for w in display.screen().root.query_tree().children]


def corner(display):
    """The top-left 64 x 64 pixels of the screen."""
    root = display.screen().root
    return root.get_image(0, 0, 64, 64, X.ZPixmap, 0xffffffff).data


def test_saver_covers_the_screen_after_its_timeout_until_forced_off(display):
    screen = display.screen()
    w = screen.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0,
                                  X.CopyFromParent, background_pixel=screen.white_pixel)
    w.map()
    display.sync()
    white = corner(display)
    assert len({white[i:i + 4] for i in range(0, len(white), 4)}) == 1
    display.set_screen_saver(1, 0, X.DontPreferBlanking, X.AllowExposures)
    saver = display.get_screen_saver()
    assert (saver.timeout, saver.interval) == (1, 0)
    assert (saver.prefer_blanking, saver.allow_exposures) == (X.DontPreferBlanking,
                                                              X.AllowExposures)
    covered = white
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and covered == white:
        time.sleep(0.2)
        covered = corner(display)
    # The root's tile (and the logo) over the white window, which clients
    # still see as the root's only child.
    assert covered != white
    assert children(display) == [w.id]
    display.set_screen_saver(0, 0, X.DontPreferBlanking, X.AllowExposures)
    display.force_screen_saver(X.ScreenSaverReset)
    display.sync()
    assert corner(display) == white


def test_cursors_from_the_cursor_font_and_from_bitmaps(display):
    root = display.screen().root
    font = display.open_font("cursor")
    arrow = font.create_glyph_cursor(font, 68, 69, (0, 0, 0), (0xffff, 0xffff, 0xffff))
    source = root.create_pixmap(16, 16, 1)
    cursor = source.create_cursor(X.NONE, (0, 0, 0), (0xffff, 0xffff, 0xffff), 16, 16)
    w = root.create_window(0, 0, 20, 20, 0, X.CopyFromParent, cursor=arrow)
    w.change_attributes(cursor=cursor)
    best = root.query_best_size(X.CursorShape, 32, 32)
    assert best.width > 0 and best.height > 0
    catcher = ErrorCatcher()
    display.set_error_handler(catcher)
    source.create_cursor(X.NONE, (0, 0, 0), (0, 0, 0), 17, 0)
    arrow.free()
    cursor.free()
    cursor.free()
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadMatch, Xlib.error.BadCursor]


def test_font_path_round_trip_and_a_bad_directory_keeps_it(display):
    path = display.get_font_path()
    assert path
    display.set_font_path(path[:1])
    assert display.get_font_path() == path[:1]
    catcher = ErrorCatcher()
    display.set_font_path(path[:1] + ["/no/such/fonts/"], onerror=catcher)
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadValue]
    assert display.get_font_path() == path[:1]
    display.set_font_path(path)
    assert display.get_font_path() == path


def test_retained_windows_outlive_their_client_until_killed(xserver, display):
    owner = Xlib.display.Display(xserver.DISPLAY)
    w = owner.screen().root.create_window(0, 0, 5, 5, 0, X.CopyFromParent)
    owner.set_close_down_mode(X.RetainTemporary)
    owner.close()
    time.sleep(0.2)
    assert w.id in children(display)
    display.create_resource_object("window", X.AllTemporary).kill_client()
    roundtrip(display)
    assert w.id not in children(display)
