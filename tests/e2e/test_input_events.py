"""Device events end to end: keys, buttons and motion injected through the
server's test input channel (its input queue), delivered with their
coordinates, state and crossing events, the implicit grab of a press, do-not-
propagate masks, and SetModifierMapping refusing while a modifier is down."""

import socket
import struct
import time

import pytest
import Xlib.display
from Xlib import X

from conftest import ServerStartError, start_server, stop_server

WAIT = 5.0


@pytest.fixture(params=["-kb", "+kb"])
def injected(tmp_path, request):
    """A server, without and with the keyboard extension, with its test
    input channel, a python3-xlib connection and an injector:
    inject(type, detail, x, y)."""
    path = tmp_path / "input.sock"
    try:
        server = start_server(tmp_path, [request.param], env={"XCORVANE_TEST_INPUT": str(path)})
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    display = Xlib.display.Display(server.DISPLAY)

    def inject(kind, detail=0, x=0, y=0):
        sender.sendto(struct.pack("=BBxxhh", kind, detail, x, y), str(path))

    yield display, inject
    display.close()
    sender.close()
    assert server.proc.poll() is None, server.stderr()
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    stop_server(server)


def window(parent, x, y, w, h, mask=0, **attrs):
    win = parent.create_window(x, y, w, h, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent,
                               event_mask=mask, **attrs)
    win.map()
    return win


def wait_events(display, count, kinds=None):
    """The next count events (of the given types), waiting for the server
    to take the injected input."""
    out = []
    deadline = time.monotonic() + WAIT
    while len(out) < count and time.monotonic() < deadline:
        display.sync()
        while display.pending_events():
            e = display.next_event()
            if kinds is None or e.type in kinds:
                out.append(e)
        if len(out) < count:
            time.sleep(0.02)
    return out


def moved(display, inject, x, y):
    """Moves the pointer and waits until the server has taken the move."""
    inject(X.MotionNotify, 0, x, y)
    root = display.screen().root
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        p = root.query_pointer()
        if (p.root_x, p.root_y) == (x, y):
            return
        time.sleep(0.02)
    pytest.fail(f"the pointer did not reach {x}, {y}")


def drain(display, kinds):
    display.sync()
    out = []
    while display.pending_events():
        e = display.next_event()
        if e.type in kinds:
            out.append(e)
    return out


def wid(value):
    return getattr(value, "id", value)


CROSSING = (X.EnterNotify, X.LeaveNotify)


def test_motion_crossings_and_motion_coordinates(injected):
    d, inject = injected
    root = d.screen().root
    mask = X.EnterWindowMask | X.LeaveWindowMask | X.PointerMotionMask
    top = window(root, 10, 10, 100, 100, mask)
    child = window(top, 20, 20, 30, 30, mask)
    moved(d, inject, 5, 5)
    drain(d, CROSSING + (X.MotionNotify,))
    # Root into the child: Virtual on the top window, Ancestor on the child.
    inject(X.MotionNotify, 0, 40, 45)
    seen = wait_events(d, 2, CROSSING + (X.MotionNotify,))
    assert [(e.type, wid(e.window), e.detail, wid(e.child)) for e in seen] == [
        (X.EnterNotify, top.id, X.NotifyVirtual, child.id),
        (X.EnterNotify, child.id, X.NotifyAncestor, X.NONE),
    ]
    assert (seen[1].event_x, seen[1].event_y, seen[1].root_x, seen[1].root_y) == (10, 15, 40, 45)
    # Out to the parent: Ancestor leave on the child, Inferior enter on top.
    inject(X.MotionNotify, 0, 80, 80)
    seen = wait_events(d, 2, CROSSING + (X.MotionNotify,))
    assert [(e.type, wid(e.window), e.detail) for e in seen] == [
        (X.LeaveNotify, child.id, X.NotifyAncestor),
        (X.EnterNotify, top.id, X.NotifyInferior),
    ]
    # Motion inside one window is MotionNotify with window coordinates.
    inject(X.MotionNotify, 0, 81, 83)
    seen = wait_events(d, 1, (X.MotionNotify,))
    assert [(wid(e.window), e.event_x, e.event_y, e.detail) for e in seen] == [
        (top.id, 71, 73, X.NotifyNormal)]
    pointer = root.query_pointer()
    assert (pointer.root_x, pointer.root_y, wid(pointer.child)) == (81, 83, top.id)


def test_button_press_starts_implicit_grab(injected):
    d, inject = injected
    root = d.screen().root
    w = window(root, 100, 100, 50, 50,
               X.ButtonPressMask | X.ButtonReleaseMask | X.ButtonMotionMask)
    moved(d, inject, 110, 120)
    inject(X.ButtonPress, 1)
    press = wait_events(d, 1, (X.ButtonPress,))
    assert len(press) == 1
    e = press[0]
    assert (e.detail, wid(e.window), e.event_x, e.event_y, e.root_x, e.root_y) == (
        1, w.id, 10, 20, 110, 120)
    assert e.state == 0
    # Outside the window the grab still sends motion to it, with the button
    # in the state (the move that leaves it is a crossing, not a motion).
    moved(d, inject, 20, 30)
    inject(X.MotionNotify, 0, 22, 33)
    motion = wait_events(d, 1, (X.MotionNotify,))
    assert [(wid(m.window), m.event_x, m.event_y, m.state & X.Button1Mask) for m in motion] == [
        (w.id, -78, -67, X.Button1Mask)]
    inject(X.ButtonRelease, 1)
    release = wait_events(d, 1, (X.ButtonRelease,))
    assert [(r.detail, wid(r.window), r.state & X.Button1Mask) for r in release] == [
        (1, w.id, X.Button1Mask)]
    # The grab has ended: further motion outside goes nowhere.
    inject(X.MotionNotify, 0, 25, 35)
    time.sleep(0.2)
    assert drain(d, (X.MotionNotify,)) == []


def test_do_not_propagate_stops_a_press(injected):
    d, inject = injected
    root = d.screen().root
    parent = window(root, 0, 0, 200, 200, X.ButtonPressMask | X.ButtonReleaseMask)
    open_child = window(parent, 10, 10, 40, 40)
    shut_child = window(parent, 100, 10, 40, 40, do_not_propagate_mask=X.ButtonPressMask)
    moved(d, inject, 20, 25)
    inject(X.ButtonPress, 1)
    inject(X.ButtonRelease, 1)
    seen = wait_events(d, 2, (X.ButtonPress, X.ButtonRelease))
    assert [(e.type, wid(e.window), wid(e.child), e.event_x) for e in seen] == [
        (X.ButtonPress, parent.id, open_child.id, 20),
        (X.ButtonRelease, parent.id, open_child.id, 20),
    ]
    moved(d, inject, 110, 25)
    inject(X.ButtonPress, 1)
    inject(X.ButtonRelease, 1)
    time.sleep(0.2)
    seen = drain(d, (X.ButtonPress, X.ButtonRelease))
    # The press stops at the child; the release is not in its mask.
    assert [(e.type, wid(e.child)) for e in seen] == [(X.ButtonRelease, shut_child.id)]


def test_keys_reach_the_focus_with_modifier_state(injected):
    d, inject = injected
    root = d.screen().root
    w = window(root, 300, 300, 20, 20, X.KeyPressMask | X.KeyReleaseMask)
    moved(d, inject, 5, 5)
    d.set_input_focus(w, X.RevertToParent, X.CurrentTime)
    d.sync()
    shift = d.get_modifier_mapping()[0][0]
    assert shift
    key = d.display.info.min_keycode + 30
    inject(X.KeyPress, shift)
    inject(X.KeyPress, key)
    inject(X.KeyRelease, key)
    seen = wait_events(d, 3, (X.KeyPress, X.KeyRelease))
    assert [(e.type, e.detail, e.state, wid(e.window)) for e in seen] == [
        (X.KeyPress, shift, 0, w.id),
        (X.KeyPress, key, X.ShiftMask, w.id),
        (X.KeyRelease, key, X.ShiftMask, w.id),
    ]
    assert seen[0].time <= seen[1].time <= seen[2].time
    assert d.query_keymap()[shift // 8] & (1 << (shift % 8))
    # A held modifier may not leave its row.
    mods = d.get_modifier_mapping()
    without = [list(row) for row in mods]
    without[0] = [0] * len(without[0])
    assert d.set_modifier_mapping(without) == X.MappingBusy
    inject(X.KeyRelease, shift)
    assert wait_events(d, 1, (X.KeyRelease,))
    assert d.set_modifier_mapping(without) == X.MappingSuccess


@pytest.fixture
def injected_two(injected, tmp_path):
    """A second connection to the injected server."""
    d, inject = injected
    other = Xlib.display.Display(d.get_display_name())
    yield d, other, inject
    try:
        other.close()
    except Exception:
        pass  # a test may have closed it


def test_passive_button_grab_freezes_and_replays(injected_two):
    a, b, inject = injected_two
    root = a.screen().root
    top = window(root, 0, 0, 100, 100)
    a.sync()
    inner = b.create_resource_object("window", top.id)
    child = inner.create_window(10, 10, 30, 30, 0, X.CopyFromParent, X.InputOutput,
                                X.CopyFromParent, event_mask=X.ButtonPressMask | X.ButtonReleaseMask)
    child.map()
    b.sync()
    top.grab_button(1, X.AnyModifier, False, X.ButtonPressMask | X.ButtonReleaseMask,
                    X.GrabModeSync, X.GrabModeAsync, X.NONE, X.NONE)
    a.sync()
    moved(a, inject, 20, 20)
    inject(X.ButtonPress, 1)
    press = wait_events(a, 1, (X.ButtonPress,))
    assert [(wid(e.window), wid(e.child)) for e in press] == [(top.id, child.id)]
    # Frozen: the pointer's motion waits in the queue.
    inject(X.MotionNotify, 0, 25, 26)
    time.sleep(0.2)
    p = root.query_pointer()
    assert (p.root_x, p.root_y) == (20, 20)
    assert drain(b, (X.ButtonPress,)) == []
    # Replay: the press goes on as if the grab had not been there.
    a.allow_events(X.ReplayPointer, X.CurrentTime)
    a.sync()
    replayed = wait_events(b, 1, (X.ButtonPress,))
    assert [(wid(e.window), e.event_x, e.event_y) for e in replayed] == [(child.id, 10, 10)]
    moved(a, inject, 25, 26)
    inject(X.ButtonRelease, 1)
    assert [wid(e.window) for e in wait_events(b, 1, (X.ButtonRelease,))] == [child.id]
    assert drain(a, (X.ButtonRelease,)) == []


def test_key_grab_on_modifier_and_thaw_when_grabber_leaves(injected_two):
    a, b, inject = injected_two
    root = a.screen().root
    target = window(root, 200, 200, 20, 20, X.KeyPressMask)
    a.sync()
    b.set_input_focus(b.create_resource_object("window", target.id), X.RevertToParent,
                      X.CurrentTime)
    b.sync()
    control = a.get_modifier_mapping()[2][0]
    key = a.display.info.min_keycode + 20
    root.grab_key(key, X.ControlMask, False, X.GrabModeAsync, X.GrabModeAsync)
    a.sync()
    inject(X.KeyPress, key)
    inject(X.KeyRelease, key)
    assert [(e.detail, wid(e.window)) for e in wait_events(a, 1, (X.KeyPress,))] == [
        (key, target.id)]
    inject(X.KeyPress, control)
    inject(X.KeyPress, key)
    grabbed = wait_events(a, 2, (X.KeyPress,))
    assert [(e.detail, wid(e.window), e.state) for e in grabbed] == [
        (control, target.id, 0), (key, root.id, X.ControlMask)]
    inject(X.KeyRelease, key)
    inject(X.KeyRelease, control)
    wait_events(a, 1, (X.KeyRelease,))
    # A synchronous pointer grab of b freezes the pointer; b leaving thaws it.
    status = b.screen().root.grab_pointer(False, X.ButtonPressMask, X.GrabModeSync,
                                          X.GrabModeAsync, X.NONE, X.NONE, X.CurrentTime)
    assert status == X.GrabSuccess
    inject(X.MotionNotify, 0, 7, 9)
    time.sleep(0.2)
    assert (root.query_pointer().root_x, root.query_pointer().root_y) != (7, 9)
    b.close()
    moved(a, inject, 7, 9)


def test_ungrab_of_one_modifier_splits_an_any_modifier_grab(injected_two):
    a, b, inject = injected_two
    root = a.screen().root
    w = window(root, 0, 0, 60, 60)
    w.grab_button(1, X.AnyModifier, False, X.ButtonPressMask | X.ButtonReleaseMask,
                  X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE)
    w.ungrab_button(1, X.ShiftMask)
    a.sync()
    moved(a, inject, 20, 20)
    shift = a.get_modifier_mapping()[0][0]
    lock = a.get_modifier_mapping()[1][0]
    broot = b.screen().root

    def press_grabs(*keys):
        for k in keys:
            inject(X.KeyPress, k)
        inject(X.ButtonPress, 1)
        moved(a, inject, 21, 21)
        status = broot.grab_pointer(False, 0, X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE,
                                    X.CurrentTime)
        if status == X.GrabSuccess:
            b.ungrab_pointer(X.CurrentTime)
            b.sync()
        inject(X.ButtonRelease, 1)
        for k in reversed(keys):
            inject(X.KeyRelease, k)
        moved(a, inject, 20, 20)
        return status == X.AlreadyGrabbed

    assert press_grabs()
    assert not press_grabs(shift)
    assert press_grabs(shift, lock)
    assert [e.state & (X.ShiftMask | X.LockMask)
            for e in drain(a, (X.ButtonPress,))] == [0, X.ShiftMask | X.LockMask]


def test_sync_pointer_releases_one_event_at_a_time(injected):
    d, inject = injected
    root = d.screen().root
    moved(d, inject, 30, 30)
    status = root.grab_pointer(False, X.ButtonPressMask | X.ButtonReleaseMask, X.GrabModeSync,
                               X.GrabModeAsync, X.NONE, X.NONE, X.CurrentTime)
    assert status == X.GrabSuccess
    inject(X.ButtonPress, 1)
    inject(X.ButtonRelease, 1)
    time.sleep(0.2)
    assert drain(d, (X.ButtonPress, X.ButtonRelease)) == []
    d.allow_events(X.SyncPointer, X.CurrentTime)
    assert [e.type for e in wait_events(d, 1, (X.ButtonPress, X.ButtonRelease))] == [
        X.ButtonPress]
    time.sleep(0.2)
    assert drain(d, (X.ButtonPress, X.ButtonRelease)) == []
    d.allow_events(X.AsyncPointer, X.CurrentTime)
    assert [e.type for e in wait_events(d, 1, (X.ButtonRelease,))] == [X.ButtonRelease]
    d.ungrab_pointer(X.CurrentTime)
    moved(d, inject, 31, 31)
