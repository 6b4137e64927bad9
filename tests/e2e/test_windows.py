"""Windows through python3-xlib: a small tree made, queried and measured,
coordinates translated, windows mapped with the events that follow, and
configured."""

import pytest
import Xlib.error
from Xlib import X

from conftest import ErrorCatcher, roundtrip


@pytest.fixture
def tree(display):
    """A top window at (10, 20) with border 2 holding two children, the
    second made last and so stacked on top."""
    root = display.screen().root
    top = root.create_window(10, 20, 200, 150, 2, X.CopyFromParent, X.InputOutput,
                             X.CopyFromParent)
    a = top.create_window(5, 6, 50, 40, 1, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    b = top.create_window(30, 30, 60, 60, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    return root, top, a, b


def next_events(display, count):
    roundtrip(display)
    events = []
    while display.pending_events() and len(events) < count:
        events.append(display.next_event())
    return events


def test_query_tree_lists_bottom_to_top(display, tree):
    root, top, a, b = tree
    reply = top.query_tree()
    assert reply.root.id == root.id
    assert reply.parent.id == root.id
    assert [w.id for w in reply.children] == [a.id, b.id]
    assert a.query_tree().children == []
    assert top.id in [w.id for w in root.query_tree().children]


def test_root_has_no_parent(display):
    root = display.screen().root
    reply = root.query_tree()
    assert reply.parent == 0 or reply.parent.id == 0


def test_geometry_of_root_and_children(display, tree):
    root, top, a, _ = tree
    g = root.get_geometry()
    assert (g.x, g.y, g.width, g.height, g.border_width, g.depth) == (0, 0, 1024, 768, 0, 24)
    g = top.get_geometry()
    assert (g.x, g.y, g.width, g.height, g.border_width) == (10, 20, 200, 150, 2)
    assert g.root.id == root.id
    g = a.get_geometry()
    assert (g.x, g.y, g.width, g.height, g.border_width) == (5, 6, 50, 40, 1)


def test_geometry_of_input_only_window(display, tree):
    _, top, _, _ = tree
    w = top.create_window(7, 8, 9, 10, 0, 0, X.InputOnly, X.CopyFromParent)
    g = w.get_geometry()
    assert (g.x, g.y, g.width, g.height, g.border_width, g.depth) == (7, 8, 9, 10, 0, 0)


def test_translate_coordinates(display, tree):
    root, top, a, b = tree
    # The inside corner of top is at (12, 22) on the root; python-xlib
    # translates from the argument window into the one it is called on.
    r = root.translate_coords(top, 0, 0)
    assert (r.x, r.y, r.same_screen) == (12, 22, 1)
    # top is not mapped yet, so it is no child containing the point.
    assert r.child == 0 or r.child.id == 0
    r = top.translate_coords(root, 12, 22)
    assert (r.x, r.y) == (0, 0)
    assert r.child == 0 or r.child.id == 0
    top.map()
    top.map_sub_windows()
    roundtrip(display)
    assert root.translate_coords(top, 0, 0).child.id == top.id
    # (40, 40) inside top lies in b, which is on top of a.
    r = top.translate_coords(root, 52, 62)
    assert r.child.id == b.id
    assert (r.x, r.y) == (40, 40)
    # (5, 6) in top is the top-left pixel of a's border.
    r = top.translate_coords(root, 17, 28)
    assert r.child.id == a.id
    r = top.translate_coords(root, 16, 28)
    assert r.child == 0 or r.child.id == 0


def test_map_sends_map_notify_and_expose(display, tree):
    _, top, _, _ = tree
    top.change_attributes(event_mask=X.StructureNotifyMask | X.ExposureMask)
    roundtrip(display)
    top.map()
    events = next_events(display, 2)
    kinds = [e.type for e in events]
    assert kinds == [X.MapNotify, X.Expose]
    assert events[0].window.id == top.id
    assert (events[1].x, events[1].y, events[1].width, events[1].height) == (0, 0, 200, 150)
    assert top.get_attributes().map_state == X.IsViewable


def test_configure_moves_and_resizes(display, tree):
    _, top, a, b = tree
    a.change_attributes(event_mask=X.StructureNotifyMask)
    roundtrip(display)
    a.configure(x=15, y=16, width=70, height=71, border_width=3, stack_mode=X.Above)
    events = next_events(display, 1)
    assert len(events) == 1
    e = events[0]
    assert e.type == X.ConfigureNotify
    assert (e.x, e.y, e.width, e.height, e.border_width) == (15, 16, 70, 71, 3)
    assert e.above_sibling.id == b.id
    g = a.get_geometry()
    assert (g.x, g.y, g.width, g.height, g.border_width) == (15, 16, 70, 71, 3)
    assert [w.id for w in top.query_tree().children] == [b.id, a.id]


def test_destroy_and_reparent(display, tree):
    root, top, a, b = tree
    a.reparent(root, 3, 4)
    roundtrip(display)
    assert [w.id for w in top.query_tree().children] == [b.id]
    assert a.query_tree().parent.id == root.id
    g = a.get_geometry()
    assert (g.x, g.y) == (3, 4)
    top.destroy_sub_windows()
    roundtrip(display)
    assert top.query_tree().children == []
    catcher = ErrorCatcher()
    display.set_error_handler(catcher)
    b.map()
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadWindow]


def test_create_window_errors(display, tree):
    _, top, _, _ = tree
    catcher = ErrorCatcher()
    display.set_error_handler(catcher)
    top.create_window(0, 0, 0, 10, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    top.create_window(0, 0, 10, 10, 1, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadValue, Xlib.error.BadMatch]
