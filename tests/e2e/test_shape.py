"""SHAPE through python3-xlib: the version and registration, default
extents, the operations' edge cases as one table, root windows, errors,
ShapeNotify to several clients, and the pixels of shaped windows."""

import struct

import pytest
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.ext import shape
from Xlib.protocol import rq

from conftest import ErrorCatcher, roundtrip

SO, SK = shape.SO, shape.SK
RED, BLUE = 0xff0000, 0x0000ff


def rects_of(window, kind=SK.Bounding):
    return [(r.x, r.y, r.width, r.height) for r in window.shape_get_rectangles(kind).rectangles]


def send(display, cls, onerror=None, **fields):
    """One SHAPE request of the class (its own error handler when given)."""
    cls(display=display.display, onerror=onerror, opcode=display.display.get_extension_major("SHAPE"),
        **fields)


def events(display):
    roundtrip(display)
    got = []
    while display.pending_events():
        got.append(display.next_event())
    return got


def pixels24(image, width, height):
    data = image.data
    assert len(data) == width * height * 4
    return [list(struct.unpack_from(f"<{width}I", data, row * width * 4)) for row in range(height)]


@pytest.fixture
def window(display):
    root = display.screen().root
    win = root.create_window(5, 5, 10, 20, 2, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    return win


def test_registered_first_with_version_1_0(display):
    ext = display.query_extension("SHAPE")
    assert (ext.major_opcode, ext.first_event, ext.first_error) == (128, 64, 0)
    version = display.shape_query_version()
    assert (version.major_version, version.minor_version) == (1, 0)


def test_unshaped_window_reports_its_default_shapes(window):
    e = window.shape_query_extents()
    assert (e.bounding_shaped, e.clip_shaped) == (0, 0)
    assert (e.bounding_shape_extents_x, e.bounding_shape_extents_y, e.bounding_shape_extents_width,
            e.bounding_shape_extents_height) == (-2, -2, 14, 24)
    assert (e.clip_shape_extents_x, e.clip_shape_extents_y, e.clip_shape_extents_width,
            e.clip_shape_extents_height) == (0, 0, 10, 20)
    assert rects_of(window) == [(-2, -2, 14, 24)]
    assert rects_of(window, SK.Clip) == [(0, 0, 10, 20)]


SHAPED = [(0, 0, 4, 4)]
DEFAULT = [(-2, -2, 14, 24)]


# Each case: whether the window is shaped first (with SHAPED), the request
# (mask with None, or rectangles), and what its bounding shape then is:
# None for unshaped (the default reported), else its rectangles.
@pytest.mark.parametrize("shaped_first, change, want", [
    (False, ("rects", SO.Set, []), []),
    (True, ("mask", SO.Set), None),
    (True, ("mask", SO.Union), SHAPED),
    (True, ("mask", SO.Subtract), SHAPED),
    (True, ("mask", SO.Invert), SHAPED),
    (True, ("mask", SO.Intersect), None),
    (False, ("mask", SO.Invert), []),
    (False, ("rects", SO.Invert, [(0, 0, 3, 3)]), []),
    (False, ("mask", SO.Union), None),
    (False, ("rects", SO.Union, [(0, 0, 3, 3)]), None),
    (False, ("rects", SO.Intersect, [(1, 1, 3, 3)]), [(1, 1, 3, 3)]),
    (False, ("rects", SO.Subtract, [(-2, -2, 14, 12)]), [(-2, 10, 14, 12)]),
    (True, ("rects", SO.Union, [(4, 0, 2, 4)]), [(0, 0, 6, 4)]),
    (True, ("rects", SO.Invert, [(0, 0, 6, 2)]), [(4, 0, 2, 2)]),
])
def test_operations(window, shaped_first, change, want):
    if shaped_first:
        window.shape_rectangles(SO.Set, SK.Bounding, X.Unsorted, 0, 0, SHAPED)
    if change[0] == "mask":
        window.shape_mask(change[1], SK.Bounding, 0, 0, X.NONE)
    else:
        window.shape_rectangles(change[1], SK.Bounding, X.Unsorted, 0, 0, change[2])
    extents = window.shape_query_extents()
    assert extents.bounding_shaped == (want is not None)
    assert rects_of(window) == (DEFAULT if want is None else want)


def test_empty_shapes_hide_or_stop_drawing(display):
    root = display.screen().root
    parent = root.create_window(0, 0, 40, 40, 0, X.CopyFromParent, background_pixel=RED)
    hidden = parent.create_window(0, 0, 20, 20, 0, X.CopyFromParent, background_pixel=BLUE)
    clipped = parent.create_window(20, 0, 20, 20, 0, X.CopyFromParent, background_pixel=BLUE)
    hidden.shape_rectangles(SO.Set, SK.Bounding, X.Unsorted, 0, 0, [])
    clipped.shape_rectangles(SO.Set, SK.Clip, X.Unsorted, 0, 0, [])
    parent.map()
    parent.map_sub_windows()
    before = pixels24(parent.get_image(0, 0, 40, 20, X.ZPixmap, 0xffffff), 40, 20)
    clipped.fill_rectangle(clipped.create_gc(foreground=0x00ff00), 0, 0, 20, 20)
    got = pixels24(parent.get_image(0, 0, 40, 20, X.ZPixmap, 0xffffff), 40, 20)
    # The bounding shape lets the parent show; the clip shape leaves the
    # child's area undrawable: neither its background nor the fill reach it.
    assert all(got[y][x] == RED for y in range(20) for x in range(20))
    assert all(got[y][x] not in (BLUE, 0x00ff00) for y in range(20) for x in range(20, 40))
    assert got == before


def test_root_window_keeps_its_shape_and_only_offset_notifies(display):
    root = display.screen().root
    base = display.query_extension("SHAPE").first_event
    root.shape_select_input(1)
    other = root.create_window(0, 0, 5, 5, 0, X.CopyFromParent)
    root.shape_rectangles(SO.Set, SK.Bounding, X.Unsorted, 0, 0, [(0, 0, 1, 1)])
    root.shape_mask(SO.Invert, SK.Clip, 0, 0, X.NONE)
    send(display, shape.Combine, operation=SO.Set, destination_kind=SK.Bounding,
         source_kind=SK.Bounding, destination_window=root, x_offset=0, y_offset=0,
         source_window=other)
    assert events(display) == []
    root.shape_offset(SK.Bounding, 3, 3)
    got = events(display)
    assert [e.type for e in got] == [base]
    assert (got[0].shape_kind, got[0].affected_window, got[0].shaped) == (SK.Bounding, root, 0)
    e = root.shape_query_extents()
    assert (e.bounding_shaped, e.clip_shaped) == (0, 0)


class RaggedRectangles(rq.Request):
    """ShapeRectangles with a word after its rectangles."""
    _request = rq.Struct(
        rq.Card8("opcode"), rq.Opcode(1), rq.RequestLength(),
        rq.Card8("operation"), rq.Card8("kind"), rq.Card8("ordering"), rq.Pad(1),
        rq.Window("window"), rq.Int16("x"), rq.Int16("y"),
        rq.List("words", rq.Card32Obj))


def test_errors_and_selections(display, window):
    catch = ErrorCatcher()
    send(display, shape.Rectangles, catch, operation=SO.Set, destination_kind=SK.Bounding,
         ordering=X.YXSorted, destination_window=window, x_offset=0, y_offset=0,
         rectangles=[(5, 0, 1, 1), (0, 0, 1, 1)])
    send(display, RaggedRectangles, catch, operation=0, kind=0, ordering=0, window=window, x=0,
         y=0, words=[0, 0, 0])
    send(display, shape.Mask, catch, operation=7, destination_kind=SK.Bounding,
         destination_window=window, x_offset=0, y_offset=0, source_bitmap=X.NONE)
    send(display, shape.Offset, catch, destination_kind=2, destination_window=window, x_offset=0,
         y_offset=0)
    roundtrip(display)
    assert [type(e) for e in catch.errors] == [Xlib.error.BadMatch, Xlib.error.BadLength,
                                               Xlib.error.BadValue, Xlib.error.BadValue]
    assert [e.resource_id for e in catch.errors[2:]] == [7, 2]
    assert window.shape_query_extents().bounding_shaped == 0

    # Deselecting without a selection succeeds; selecting twice leaves one.
    window.shape_select_input(0)
    assert window.shape_input_selected().enabled == 0
    window.shape_select_input(1)
    window.shape_select_input(1)
    assert window.shape_input_selected().enabled == 1
    window.shape_offset(SK.Clip, 1, 1)
    assert len(events(display)) == 1
    window.shape_select_input(0)
    window.shape_offset(SK.Clip, 1, 1)
    assert events(display) == []


def test_shape_notify_reaches_every_selecting_client(xserver, display, window):
    roundtrip(display)
    others = [Xlib.display.Display(xserver.DISPLAY) for _ in range(2)]
    try:
        for d in others:
            d.create_resource_object("window", window.id).shape_select_input(1)
            roundtrip(d)
        window.shape_select_input(1)
        # The clients' sequence numbers differ.
        for _ in range(3):
            others[1].screen().root.shape_query_extents()
        base = display.query_extension("SHAPE").first_event
        window.shape_rectangles(SO.Set, SK.Bounding, X.YXBanded, 1, 2, [(0, 0, 4, 3), (0, 3, 6, 1)])
        roundtrip(display)
        # Each event carries the sequence number of its client's last
        # request when it was sent: the shaping request for its sender, the
        # extents query or round trip before it for the others.
        for d, back in ((display, 3), (others[0], 2), (others[1], 2)):
            got = events(d)
            assert len(got) == 1, (back, got)
            e = got[0]
            assert e.type == base
            assert e.sequence_number == (d.display.request_serial - back) & 0xffff
            assert (e.shape_kind, e.affected_window.id, e.shaped) == (SK.Bounding, window.id, 1)
            assert (e.extents_x, e.extents_y, e.extents_width, e.extents_height) == (1, 2, 6, 4)
        # A client that goes, and then the window, free their selections.
        others[0].close()
        others.pop(0)
        window.destroy()
        roundtrip(display)
    finally:
        for d in others:
            d.close()
    assert xserver.proc.poll() is None
    assert "Sanitizer" not in xserver.stderr()


def test_shaped_child_shows_its_parent_where_cut_away(display):
    root = display.screen().root
    parent = root.create_window(0, 0, 30, 30, 0, X.CopyFromParent, background_pixel=RED)
    child = parent.create_window(5, 5, 15, 15, 0, X.CopyFromParent, background_pixel=BLUE)
    cross = [(5, 0, 5, 5), (0, 5, 15, 5), (5, 10, 5, 5)]
    child.shape_rectangles(SO.Set, SK.Bounding, X.YXBanded, 0, 0, cross)
    parent.map()
    child.map()

    def expect(dx, dy):
        got = pixels24(parent.get_image(0, 0, 30, 30, X.ZPixmap, 0xffffff), 30, 30)
        for y in range(30):
            for x in range(30):
                cx, cy = x - 5 - dx, y - 5 - dy
                # The shape is cut by the child's own rectangle.
                inside = 0 <= x - 5 < 15 and 0 <= y - 5 < 15 and any(
                    rx <= cx < rx + w and ry <= cy < ry + h for rx, ry, w, h in cross)
                assert got[y][x] == (BLUE if inside else RED), (x, y)

    expect(0, 0)
    child.shape_offset(SK.Bounding, 3, 2)
    expect(3, 2)


def test_mask_takes_the_set_bits_of_a_bitmap(display, window):
    bitmap = window.create_pixmap(8, 8, 1)
    gc = bitmap.create_gc(foreground=0)
    bitmap.fill_rectangle(gc, 0, 0, 8, 8)
    gc.change(foreground=1)
    bitmap.fill_rectangle(gc, 1, 1, 3, 2)
    bitmap.fill_rectangle(gc, 5, 4, 2, 3)
    window.shape_mask(SO.Set, SK.Clip, 2, 0, bitmap)
    assert rects_of(window, SK.Clip) == [(3, 1, 3, 2), (7, 4, 2, 3)]
    catch = ErrorCatcher()
    deep = window.create_pixmap(8, 8, display.screen().root_depth)
    send(display, shape.Mask, catch, operation=SO.Set, destination_kind=SK.Clip,
         destination_window=window, x_offset=0, y_offset=0, source_bitmap=deep)
    roundtrip(display)
    assert [type(e) for e in catch.errors] == [Xlib.error.BadMatch]
