"""Input requests through python3-xlib: the round trips client libraries
sync with, the focus and its FocusIn/FocusOut sequences, the pointer's
position, and the mapping and control requests with their MappingNotify
to every client."""

import time

import pytest
import Xlib.error
from Xlib import X

from conftest import ErrorCatcher, roundtrip


def wid(value):
    """A window field's ID (python3-xlib gives none as 0)."""
    return getattr(value, "id", value)


def events_of(display, kinds):
    roundtrip(display)
    out = []
    while display.pending_events():
        e = display.next_event()
        if e.type in kinds:
            out.append(e)
    return out


def test_sync_and_open_font_work(display):
    display.sync()
    font = display.open_font("fixed")
    assert font is not None
    display.sync()
    focus = display.get_input_focus()
    assert wid(focus.focus) == X.PointerRoot
    assert focus.revert_to == X.RevertToNone
    control = display.get_pointer_control()
    assert (control.accel_num, control.accel_denom, control.threshold) == (2, 1, 4)


def test_query_pointer_reports_position_and_child(display):
    screen = display.screen()
    root = screen.root
    cx, cy = screen.width_in_pixels // 2, screen.height_in_pixels // 2
    win = root.create_window(cx - 20, cy - 10, 50, 40, 0, X.CopyFromParent, X.InputOutput,
                             X.CopyFromParent)
    win.map()
    reply = root.query_pointer()
    assert reply.same_screen
    assert (reply.root_x, reply.root_y) == (cx, cy)
    assert (reply.win_x, reply.win_y) == (cx, cy)
    assert wid(reply.child) == win.id
    inner = win.query_pointer()
    assert (inner.win_x, inner.win_y) == (20, 10)
    assert wid(inner.child) == X.NONE
    win.unmap()
    assert wid(root.query_pointer().child) == X.NONE


def test_focus_events_between_sibling_subtrees(two):
    a, b = two
    root = a.screen().root
    # Two top windows, each with a child; the pointer is at the centre,
    # outside both.
    top1 = root.create_window(0, 0, 40, 40, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    top2 = root.create_window(50, 0, 40, 40, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    c1 = top1.create_window(1, 1, 10, 10, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    c2 = top2.create_window(1, 1, 10, 10, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent)
    for w in (top1, top2, c1, c2):
        w.change_attributes(event_mask=X.FocusChangeMask)
        w.map()
    a.set_input_focus(c1, X.RevertToParent, X.CurrentTime)
    events_of(a, (X.FocusIn, X.FocusOut))
    a.set_input_focus(c2, X.RevertToParent, X.CurrentTime)
    seen = [(e.type, e.window.id, e.detail) for e in events_of(a, (X.FocusIn, X.FocusOut))]
    assert seen == [
        (X.FocusOut, c1.id, X.NotifyNonlinear),
        (X.FocusOut, top1.id, X.NotifyNonlinearVirtual),
        (X.FocusIn, top2.id, X.NotifyNonlinearVirtual),
        (X.FocusIn, c2.id, X.NotifyNonlinear),
    ]
    focus = b.get_input_focus()
    assert wid(focus.focus) == c2.id
    assert focus.revert_to == X.RevertToParent
    # To the parent: ancestor and inferior.
    a.set_input_focus(top2, X.RevertToNone, X.CurrentTime)
    seen = [(e.type, e.window.id, e.detail) for e in events_of(a, (X.FocusIn, X.FocusOut))]
    assert seen == [(X.FocusOut, c2.id, X.NotifyAncestor), (X.FocusIn, top2.id, X.NotifyInferior)]
    # A dying focus window reverts to none.
    top2.destroy()
    a.sync()
    assert wid(b.get_input_focus().focus) == X.NONE


def test_set_input_focus_errors(display):
    root = display.screen().root
    unmapped = root.create_window(0, 0, 5, 5, 0, X.CopyFromParent, X.InputOutput,
                                  X.CopyFromParent)
    catcher = ErrorCatcher()
    unmapped.set_input_focus(X.RevertToNone, X.CurrentTime, onerror=catcher)
    display.set_input_focus(0x7fff00, X.RevertToNone, X.CurrentTime, onerror=catcher)
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [
        Xlib.error.BadMatch, Xlib.error.BadWindow]
    # A time in the future is ignored without an error.
    display.set_input_focus(X.NONE, X.RevertToNone, 0x7fffffff)
    assert wid(display.get_input_focus().focus) == X.PointerRoot


def test_pointer_and_keyboard_control(display):
    display.change_pointer_control(accel=(3, 2), threshold=7)
    c = display.get_pointer_control()
    assert (c.accel_num, c.accel_denom, c.threshold) == (3, 2, 7)
    display.change_pointer_control(accel=(-1, -1), threshold=-1)
    c = display.get_pointer_control()
    assert (c.accel_num, c.accel_denom, c.threshold) == (2, 1, 4)
    display.change_keyboard_control(bell_percent=30, bell_pitch=500, led=3, led_mode=X.LedModeOn)
    k = display.get_keyboard_control()
    assert (k.bell_percent, k.bell_pitch) == (30, 500)
    assert k.led_mask & 0x4
    catcher = ErrorCatcher()
    display.change_keyboard_control(bell_percent=101, onerror=catcher)
    display.change_keyboard_control(led=3, onerror=catcher)
    display.bell(101, onerror=catcher)
    roundtrip(display)
    assert [type(e) for e in catcher.errors] == [
        Xlib.error.BadValue, Xlib.error.BadMatch, Xlib.error.BadValue]
    assert display.get_keyboard_control().bell_percent == 30
    display.bell(-100)
    assert len(display.query_keymap()) == 32


def test_mapping_changes_notify_every_client(two):
    a, b = two
    mapping = a.get_pointer_mapping()
    assert list(mapping) == list(range(1, len(mapping) + 1))
    reversed_map = list(reversed(mapping))
    assert a.set_pointer_mapping(reversed_map) == X.MappingSuccess
    assert list(b.get_pointer_mapping()) == reversed_map
    with pytest.raises(Xlib.error.BadValue):
        a.set_pointer_mapping([1] * len(mapping))
    mods = a.get_modifier_mapping()
    assert a.set_modifier_mapping(mods) == X.MappingSuccess
    first = a.display.info.min_keycode
    syms = a.get_keyboard_mapping(first, 1)
    a.change_keyboard_mapping(first, [tuple(syms[0])])
    for d in (a, b):
        requests = [e.request for e in events_of(d, (X.MappingNotify,))]
        assert requests == [X.MappingPointer, X.MappingModifier, X.MappingKeyboard]


def test_grab_and_ungrab_crossings_and_focus_modes(display):
    d = display
    root = d.screen().root
    w = root.create_window(0, 0, 30, 30, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent,
                           event_mask=X.EnterWindowMask | X.LeaveWindowMask | X.FocusChangeMask)
    w.map()
    d.sync()
    status = w.grab_pointer(False, X.EnterWindowMask | X.LeaveWindowMask, X.GrabModeAsync,
                            X.GrabModeAsync, X.NONE, X.NONE, X.CurrentTime)
    assert status == X.GrabSuccess
    d.ungrab_pointer(X.CurrentTime)
    seen = [(e.type, wid(e.window), e.detail, e.mode)
            for e in events_of(d, (X.EnterNotify, X.LeaveNotify))]
    assert seen == [(X.EnterNotify, w.id, X.NotifyAncestor, X.NotifyGrab),
                    (X.LeaveNotify, w.id, X.NotifyAncestor, X.NotifyUngrab)]
    assert w.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime) == 0
    d.ungrab_keyboard(X.CurrentTime)
    seen = [(e.type, wid(e.window), e.detail, e.mode)
            for e in events_of(d, (X.FocusIn, X.FocusOut))]
    # From pointer root to the window and back, in grab modes.
    assert (X.FocusIn, w.id, X.NotifyNonlinear, X.NotifyGrab) in seen
    assert (X.FocusOut, w.id, X.NotifyNonlinear, X.NotifyUngrab) in seen


def test_warp_pointer_moves_it(display):
    root = display.screen().root
    win = root.create_window(50, 60, 10, 10, 0, X.CopyFromParent, X.InputOutput,
                             X.CopyFromParent)
    win.map()
    root.warp_pointer(100, 120)
    # Relative to a destination window, clamped to the screen.
    win.warp_pointer(5000, 3)
    expected = (display.screen().width_in_pixels - 1, 63)
    deadline = time.monotonic() + 5
    p = root.query_pointer()
    while (p.root_x, p.root_y) != expected and time.monotonic() < deadline:
        time.sleep(0.02)
        p = root.query_pointer()
    assert (p.root_x, p.root_y) == expected
