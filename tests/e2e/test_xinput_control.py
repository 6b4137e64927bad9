"""An extension device's focus, mappings, feedbacks and bell end to end:
rq clients against the test device, whose feedback procedures log what
they were given."""
import struct

import pytest
from Xlib.protocol import rq

from conftest import ServerStartError, roundtrip, start_server, stop_server
from test_xinput import _reply, _req
from test_xinput_devices import Device, events_of, kind

TEST_DEVICE = 2
BAD_VALUE = 2
MAPPING_NOTIFY = 11
FOCUS_IN = 6


class GetDeviceFocus(rq.ReplyRequest):
    _request = _req(20, rq.Card8("deviceid"), rq.Pad(3))
    _reply = _reply(rq.Card32("focus"), rq.Card32("time"), rq.Card8("revert_to"), rq.Pad(15))


class SetDeviceFocus(rq.Request):
    _request = _req(21, rq.Card32("focus"), rq.Card32("time"), rq.Card8("revert_to"),
                    rq.Card8("deviceid"), rq.Pad(2))


class GetFeedbackControl(rq.ReplyRequest):
    _request = _req(22, rq.Card8("deviceid"), rq.Pad(3))
    _reply = _reply(rq.Card16("count"), rq.Pad(22), rq.Binary("data"))


class ChangeFeedbackControl(rq.Request):
    _request = _req(23, rq.Card32("mask"), rq.Card8("deviceid"), rq.Card8("feedback_class"),
                    rq.Pad(2), rq.Binary("control"))


class ChangeDeviceKeyMapping(rq.Request):
    _request = _req(25, rq.Card8("deviceid"), rq.Card8("first"), rq.Card8("per_key"),
                    rq.Card8("count"), rq.List("syms", rq.Card32Obj))


class DeviceBell(rq.Request):
    _request = _req(32, rq.Card8("deviceid"), rq.Card8("feedback_id"),
                    rq.Card8("feedback_class"), rq.Int8("percent"))


@pytest.fixture
def device(tmp_path):
    """A server whose test device has a bell and a keyboard feedback."""
    log = tmp_path / "feedbacks.log"
    path = tmp_path / "input.sock"
    try:
        server = start_server(tmp_path, env={"XCORVANE_TEST_DEVICE": "feedbacks=bk",
                                             "XCORVANE_TEST_INPUT": str(path),
                                             "XCORVANE_TEST_DEVICE_LOG": str(log)})
    except ServerStartError as e:
        pytest.fail(str(e), pytrace=False)
    dev = Device(server, path)
    dev.log = log
    yield dev
    dev.close()
    assert server.proc.poll() is None, server.stderr()
    err = server.stderr()
    assert "Sanitizer" not in err and "runtime error" not in err, err
    stop_server(server)


def heard(dev):
    return dev.log.read_text().splitlines() if dev.log.exists() else []


def test_bell_volumes_follow_the_bell_percent(device):
    xi = device.client()
    control = struct.pack("=BBHbxxxhh", 5, 0, 12, 40, -1, -1)
    assert xi.error_after(ChangeFeedbackControl, mask=0x02, deviceid=TEST_DEVICE,
                          feedback_class=5, control=control) is None
    for percent in (50, -50):
        assert xi.error_after(DeviceBell, deviceid=TEST_DEVICE, feedback_id=0,
                              feedback_class=5, percent=percent) is None
    assert heard(device)[-2:] == ["bell 70 class 5", "bell 20 class 5"]
    error = xi.error_after(DeviceBell, deviceid=TEST_DEVICE, feedback_id=0, feedback_class=5,
                           percent=101)
    assert error is not None and error.code == BAD_VALUE

    r = xi.ask(GetFeedbackControl, deviceid=TEST_DEVICE)
    data = bytes(r.data)
    assert r.count == 2 and len(data) == 64
    assert (data[0], data[52], data[52 + 4]) == (0, 5, 40)


def test_focus_and_key_mapping_reach_the_selecting_client(device):
    xi = device.client()
    other = device.client()
    root = other.d.screen().root.id
    assert other.select(root, [other.cls(MAPPING_NOTIFY), other.cls(FOCUS_IN)]) is None
    assert xi.error_after(SetDeviceFocus, focus=root, time=0, revert_to=2,
                          deviceid=TEST_DEVICE) is None
    r = xi.ask(GetDeviceFocus, deviceid=TEST_DEVICE)
    assert (r.focus, r.revert_to) == (root, 2)
    assert xi.error_after(ChangeDeviceKeyMapping, deviceid=TEST_DEVICE, first=30, per_key=1,
                          count=3, syms=[0x61, 0x62, 0x63]) is None
    roundtrip(xi.d)
    got = events_of(other, 2)
    kinds = [kind(other, e) for e in got]
    assert FOCUS_IN in kinds and MAPPING_NOTIFY in kinds
    note = got[kinds.index(MAPPING_NOTIFY)]
    assert (note[1], note[4], note[5], note[6]) == (TEST_DEVICE, 1, 30, 3)
