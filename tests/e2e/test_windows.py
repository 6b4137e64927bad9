"""Windows through python3-xlib: a small tree made, queried and measured,
coordinates translated, windows mapped with the events that follow, and
configured; CreateWindow's errors in their order; what a second client
hears."""

import pytest
import Xlib.error
from Xlib import X
from Xlib.protocol import rq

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


class CreateWindowRaw(rq.Request):
    """CreateWindow with its value mask and value list given apart, so that
    they can disagree."""
    _request = rq.Struct(
        rq.Opcode(1),
        rq.Card8('depth'),
        rq.RequestLength(),
        rq.Card32('wid'),
        rq.Card32('parent'),
        rq.Int16('x'),
        rq.Int16('y'),
        rq.Card16('width'),
        rq.Card16('height'),
        rq.Card16('border_width'),
        rq.Card16('window_class'),
        rq.Card32('visual'),
        rq.Card32('mask'),
        rq.List('values', rq.Card32Obj),
    )


def create_raw(display, onerror, wid, parent, width, mask, values):
    CreateWindowRaw(display=display.display, onerror=onerror, depth=0, wid=wid, parent=parent,
                    x=0, y=0, width=width, height=10, border_width=0,
                    window_class=X.InputOutput, visual=X.CopyFromParent, mask=mask,
                    values=values)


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


def test_create_window_checks_id_parent_length_size_in_order(display):
    root = display.screen().root
    missing = display.display.allocate_resource_id()  # never made
    two_bits = X.CWBackPixel | X.CWEventMask
    catcher = ErrorCatcher()
    # Each request is wrong in every later check too: zero width, one value
    # for a mask of two bits.
    create_raw(display, catcher, root.id, missing, 0, two_bits, [0])  # the root's ID
    create_raw(display, catcher, display.display.allocate_resource_id(), missing, 0, two_bits, [0])
    create_raw(display, catcher, display.display.allocate_resource_id(), root.id, 0, two_bits, [0])
    create_raw(display, catcher, display.display.allocate_resource_id(), root.id, 0, X.CWBackPixel, [0])
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [
        Xlib.error.BadIDChoice, Xlib.error.BadWindow, Xlib.error.BadLength, Xlib.error.BadValue]
    # Window and ID errors carry the value as a resource object.
    values = [getattr(e.resource_id, "id", e.resource_id) for e in catcher.errors]
    assert [values[i] for i in (0, 1, 3)] == [root.id, missing, 0]
    assert {e.major_opcode for e in catcher.errors} == {1}


def test_geometry_of_pixmaps(display):
    root = display.screen().root
    for depth in (1, 24):
        pixmap = root.create_pixmap(17, 19, depth)
        g = pixmap.get_geometry()
        assert (g.x, g.y, g.width, g.height, g.border_width, g.depth) == (0, 0, 17, 19, 0, depth)
        assert g.root.id == root.id
        pixmap.free()


def test_map_events_reach_the_clients_that_selected_them(two):
    a, b = two
    top = a.screen().root.create_window(40, 50, 120, 100, 0, X.CopyFromParent, X.InputOutput,
                                        X.CopyFromParent)
    top.map()
    w = top.create_window(5, 6, 40, 30, 1, X.CopyFromParent, X.InputOutput, X.CopyFromParent,
                          event_mask=X.StructureNotifyMask)
    roundtrip(a)
    # b hears Expose on w and the map under top; a only the map on w.
    b.create_resource_object("window", w.id).change_attributes(event_mask=X.ExposureMask)
    b.create_resource_object("window", top.id).change_attributes(
        event_mask=X.SubstructureNotifyMask)
    roundtrip(b)
    assert next_events(a, 10) == [] and next_events(b, 10) == []
    w.map()
    events = next_events(a, 10)
    assert [(e.type, e.event.id, e.window.id) for e in events] == [(X.MapNotify, w.id, w.id)]
    events = next_events(b, 10)
    assert [e.type for e in events] == [X.MapNotify, X.Expose]
    assert (events[0].event.id, events[0].window.id, events[0].override) == (top.id, w.id, 0)
    e = events[1]
    assert (e.window.id, e.x, e.y, e.width, e.height, e.count) == (w.id, 0, 0, 40, 30, 0)


def test_second_client_sees_create_notify(two):
    a, b = two
    parent = a.screen().root.create_window(0, 0, 100, 100, 0, X.CopyFromParent, X.InputOutput,
                                           X.CopyFromParent)
    roundtrip(a)
    b.create_resource_object("window", parent.id).change_attributes(
        event_mask=X.SubstructureNotifyMask)
    roundtrip(b)
    child = parent.create_window(-3, 4, 10, 11, 2, X.CopyFromParent, X.InputOutput,
                                 X.CopyFromParent, override_redirect=1)
    roundtrip(a)
    events = next_events(b, 10)
    assert len(events) == 1
    e = events[0]
    assert e.type == X.CreateNotify
    assert (e.parent.id, e.window.id) == (parent.id, child.id)
    assert (e.x, e.y, e.width, e.height, e.border_width, e.override) == (-3, 4, 10, 11, 2, 1)
    # The creator selected nothing.
    assert next_events(a, 10) == []
