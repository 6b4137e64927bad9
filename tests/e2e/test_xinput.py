"""XInputExtension 1.3 as a client sees it, with requests built from
python3-xlib's rq module (the library's own XInput module speaks only
version 2): registration and codes, version, event selections on the test
extension device, do-not-propagate lists, and SendExtensionEvent."""
import struct
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib.protocol import rq

from conftest import ErrorCatcher, ServerStartError, roundtrip, start_server, stop_server

BAD_REQUEST, BAD_VALUE, BAD_WINDOW, BAD_ACCESS = 1, 2, 3, 10
TEST_DEVICE = 2  # after the core keyboard (0) and pointer (1)
KEY_PRESS_OFFSET, STATE_NOTIFY_OFFSET = 1, 10
BUTTON_GRAB, NO_EVENT = 7, 9
BAD_DEVICE_OFFSET, BAD_CLASS_OFFSET = 0, 4


def _req(minor, *fields):
    return rq.Struct(rq.Card8("opcode"), rq.Opcode(minor), rq.RequestLength(), *fields)


def _reply(*fields):
    return rq.Struct(rq.ReplyCode(), rq.Card8("minor"), rq.Card16("sequence_number"),
                     rq.ReplyLength(), *fields)


class GetExtensionVersion(rq.ReplyRequest):
    _request = _req(1, rq.LengthOf("name", 2), rq.Pad(2), rq.String8("name"))
    _reply = _reply(rq.Card16("major"), rq.Card16("minor_version"), rq.Card8("present"),
                    rq.Pad(19))


class Minor(rq.Request):
    """Any minor opcode, with one word of data."""
    _request = rq.Struct(rq.Card8("opcode"), rq.Card8("minor"), rq.RequestLength(),
                         rq.Card32("word"))


class SelectExtensionEvent(rq.Request):
    _request = _req(6, rq.Card32("window"), rq.LengthOf("classes", 2), rq.Pad(2),
                    rq.List("classes", rq.Card32Obj))


class GetSelectedExtensionEvents(rq.ReplyRequest):
    _request = _req(7, rq.Card32("window"))
    _reply = _reply(rq.Card16("this_count"), rq.Card16("all_count"), rq.Pad(20),
                    rq.List("classes", rq.Card32Obj))


class ChangeDeviceDontPropagateList(rq.Request):
    _request = _req(8, rq.Card32("window"), rq.LengthOf("classes", 2), rq.Card8("mode"),
                    rq.Pad(1), rq.List("classes", rq.Card32Obj))


class GetDeviceDontPropagateList(rq.ReplyRequest):
    _request = _req(9, rq.Card32("window"))
    _reply = _reply(rq.Card16("count"), rq.Pad(22), rq.List("classes", rq.Card32Obj))


class SendExtensionEvent(rq.Request):
    # The events and then the classes, as 32-bit words.
    _request = _req(31, rq.Card32("destination"), rq.Card8("deviceid"), rq.Card8("propagate"),
                    rq.Card16("count"), rq.Card8("num_events"), rq.Pad(3),
                    rq.List("data", rq.Card32Obj))


class DeviceKeyEvent(rq.Event):
    _code = None
    _fields = rq.Struct(rq.Card8("type"), rq.Card8("detail"), rq.Card16("sequence_number"),
                        rq.Card32("time"), rq.Card32("root"), rq.Card32("window"),
                        rq.Card32("child"), rq.Int16("root_x"), rq.Int16("root_y"),
                        rq.Int16("event_x"), rq.Int16("event_y"), rq.Card16("state"),
                        rq.Card8("same_screen"), rq.Card8("deviceid"))


class XInput:
    """One client's view of the extension: its codes, every request with
    its errors caught."""

    def __init__(self, d):
        self.d = d
        ext = d.query_extension("XInputExtension")
        assert ext is not None and ext.present
        self.major, self.event_base, self.error_base = \
            ext.major_opcode, ext.first_event, ext.first_error
        d.extension_add_event(self.event_base + KEY_PRESS_OFFSET, DeviceKeyEvent)
        self.errors = ErrorCatcher()

    def ask(self, cls, **fields):
        return cls(display=self.d.display, opcode=self.major, **fields)

    def error_after(self, cls, **fields):
        """The one error the request caused, None when it succeeded."""
        self.errors.errors.clear()
        cls(display=self.d.display, onerror=self.errors, opcode=self.major, **fields)
        roundtrip(self.d)
        assert len(self.errors.errors) <= 1, self.errors.errors
        return self.errors.errors[0] if self.errors.errors else None

    def cls(self, offset, device=TEST_DEVICE):
        return device << 8 | (self.event_base + offset)

    def select(self, window, classes):
        return self.error_after(SelectExtensionEvent, window=window, classes=classes)

    def selected(self, window):
        r = self.ask(GetSelectedExtensionEvents, window=window)
        return list(r.classes[:r.this_count]), list(r.classes[r.this_count:])

    def key_event(self, window, type_offset=KEY_PRESS_OFFSET):
        return struct.pack("=BBHIIIIhhhhHBB", self.event_base + type_offset, 38, 0, 0,
                           self.d.screen().root.id, window, 0, 1, 2, 3, 4, 0, 1, TEST_DEVICE)

    def send(self, destination, events, classes, propagate=0, device=TEST_DEVICE):
        data = b"".join(events)
        words = list(struct.unpack(f"={len(data) // 4}I", data)) + classes
        return self.error_after(SendExtensionEvent, destination=destination, deviceid=device,
                                propagate=propagate, count=len(classes),
                                num_events=len(events), data=words)

    def device_events(self, timeout=1.0):
        deadline = time.monotonic() + timeout
        found = []
        while time.monotonic() < deadline:
            roundtrip(self.d)
            while self.d.pending_events():
                e = self.d.next_event()
                if type(e).__name__ == DeviceKeyEvent.__name__:
                    found.append(e)
            if found:
                return found
            time.sleep(0.02)
        return found


def window(d, parent=None, x=10, y=10):
    w = (parent or d.screen().root).create_window(x, y, 100, 100, 0, 0)
    w.map()
    d.sync()
    return w


def check_error(error, code, xi):
    assert error is not None
    assert error.code == code
    assert error.major_opcode == xi.major
    # The extension's errors carry no bad value.
    assert getattr(error.resource_id, "id", error.resource_id) == 0


@pytest.fixture
def device_server(tmp_path):
    """A server with the test extension device."""
    try:
        server = start_server(tmp_path, env={"XCORVANE_TEST_DEVICE": "1"})
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    yield server
    assert server.proc.poll() is None, server.stderr()
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    stop_server(server)


@pytest.fixture
def clients(device_server):
    ds = [Xlib.display.Display(device_server.DISPLAY) for _ in range(3)]
    yield [XInput(d) for d in ds]
    for d in ds:
        try:
            d.close()
        except Exception:
            pass


def test_codes_follow_the_earlier_extensions_and_version_is_1_3(display):
    xi = XInput(display)
    assert xi.major == 131  # after SHAPE, MIT-SHM and X3D-PEX
    # The next extension with events and errors takes them right after ours.
    saver = display.query_extension("MIT-SCREEN-SAVER")
    xie = display.query_extension("XIE")
    assert saver.first_event == xi.event_base + 15
    assert xie.first_error == xi.error_base + 5
    for name in (b"XInputExtension", b"anything"):
        r = xi.ask(GetExtensionVersion, name=name)
        assert (r.major, r.minor_version, r.present, r.minor) == (1, 3, 1, 1)
    for minor in (0, 36):
        error = xi.error_after(Minor, minor=minor, word=0)
        check_error(error, BAD_REQUEST, xi)
        assert error.minor_opcode == minor


def test_version_2_requests_get_one_bad_request(display):
    with pytest.raises(Xlib.error.BadRequest):
        display.xinput_query_version()
    roundtrip(display)
    assert display.pending_events() == 0


def test_bad_device_is_the_first_error_in_every_generation(xserver):
    bases = []
    for _ in range(2):
        d = Xlib.display.Display(xserver.DISPLAY)
        xi = XInput(d)
        bases.append(xi.error_base)
        # The core devices' ids and an unknown one name no extension device.
        for device in (0, 1, 200):
            error = xi.send(window(d).id, [xi.key_event(0)], [], device=device)
            check_error(error, xi.error_base + BAD_DEVICE_OFFSET, xi)
        d.close()
        time.sleep(0.2)  # the last client gone: the server resets
    assert bases[0] == bases[1]


def test_selections_round_trip_and_exclusive_button_grab(clients):
    a, b, _ = clients
    w = window(a.d).id
    key, grab = a.cls(KEY_PRESS_OFFSET), TEST_DEVICE << 8 | BUTTON_GRAB
    assert a.select(w, [key, grab]) is None
    # Highest mask bit first: the grab class before the key press.
    assert a.selected(w) == ([grab, key], [grab, key])
    check_error(b.select(w, [grab]), BAD_ACCESS, b)
    assert a.select(w, [grab]) is None
    assert b.select(w, [key]) is None
    mine, every = b.selected(w)
    assert mine == [key] and sorted(every) == sorted([key, grab])
    # The class type of no event removes that device's selection.
    assert a.select(w, [TEST_DEVICE << 8 | NO_EVENT]) is None
    assert a.selected(w) == ([], [key])


def test_bad_classes(clients):
    a = clients[0]
    w = window(a.d).id
    for classes in ([0x10000], [a.cls(KEY_PRESS_OFFSET, device=0)], [a.cls(0, device=7)]):
        check_error(a.select(w, classes), a.error_base + BAD_CLASS_OFFSET, a)
    check_error(a.error_after(ChangeDeviceDontPropagateList, window=w, mode=0,
                              classes=[a.cls(STATE_NOTIFY_OFFSET)]),
                a.error_base + BAD_CLASS_OFFSET, a)
    check_error(a.select(0x7fffff, []), BAD_WINDOW, a)


def test_departed_clients_masks_go_and_do_not_propagate_list_stays(clients):
    a, b, c = clients
    w = window(c.d).id
    key, motion = a.cls(KEY_PRESS_OFFSET), a.cls(5)
    assert a.select(w, [motion]) is None
    assert b.select(w, [key]) is None
    a.d.close()
    time.sleep(0.2)
    assert c.selected(w) == ([], [key])
    assert b.error_after(ChangeDeviceDontPropagateList, window=w, mode=0, classes=[key]) is None
    b.d.close()
    time.sleep(0.2)
    r = c.ask(GetDeviceDontPropagateList, window=w)
    assert list(r.classes) == [key]
    # The server keeps the list and selects nothing itself.
    assert c.selected(w) == ([], [])


def test_send_stops_at_the_first_ancestor_that_took_it(clients):
    a, b, c = clients
    top = window(a.d)
    middle = window(a.d, top)
    inner = window(a.d, middle).id
    top, middle = top.id, middle.id
    key = a.cls(KEY_PRESS_OFFSET)
    assert c.select(top, [key]) is None
    assert b.select(middle, [key]) is None
    assert a.send(inner, [a.key_event(inner)], [key], propagate=1) is None
    got = b.device_events()
    assert len(got) == 1 and got[0].send_event and got[0].deviceid == TEST_DEVICE
    assert c.device_events(0.3) == []
    check_error(a.send(inner, [a.key_event(inner)], [key], propagate=2), BAD_VALUE, a)


def test_send_with_a_core_event_type_is_refused_whole(clients):
    a, b, _ = clients
    w = window(a.d).id
    key = a.cls(KEY_PRESS_OFFSET)
    assert b.select(w, [key]) is None
    core = struct.pack("=BB30x", 2, 38)
    check_error(a.send(w, [a.key_event(w), core], [key]), BAD_VALUE, a)
    assert b.device_events(0.3) == []
