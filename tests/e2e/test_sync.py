"""SYNC as a client sees it, with requests built from python3-xlib's rq
module (the library has no SYNC module): counters and their arithmetic,
SERVERTIME, awaits waking on another client's change, alarms and their
events, and client priorities."""

import time

import pytest
import Xlib.display
from Xlib import X
from Xlib.protocol import rq, request

from conftest import ErrorCatcher, roundtrip

BAD_VALUE, BAD_MATCH, BAD_ACCESS = 2, 8, 10
POSITIVE_TRANSITION, POSITIVE_COMPARISON, NEGATIVE_COMPARISON = 0, 2, 3
ABSOLUTE, RELATIVE = 0, 1
CA_COUNTER, CA_VALUE_TYPE, CA_VALUE, CA_TEST_TYPE, CA_DELTA, CA_EVENTS = 1, 2, 4, 8, 16, 32
ACTIVE, INACTIVE, DESTROYED = 0, 1, 2


def _req(minor, *fields):
    return rq.Struct(rq.Card8("opcode"), rq.Opcode(minor), rq.RequestLength(), *fields)


def _reply(*fields):
    return rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                     rq.ReplyLength(), *fields)


class Initialize(rq.ReplyRequest):
    _request = _req(0, rq.Card8("major"), rq.Card8("minor"), rq.Pad(2))
    _reply = _reply(rq.Card8("major"), rq.Card8("minor"), rq.Pad(22))


class ListSystemCounters(rq.ReplyRequest):
    _request = _req(1)
    _reply = _reply(rq.Card32("count"), rq.Pad(20),
                    rq.Binary("data"))


class CreateCounter(rq.Request):
    _request = _req(2, rq.Card32("counter"), rq.Int32("hi"), rq.Card32("lo"))


class SetCounter(rq.Request):
    _request = _req(3, rq.Card32("counter"), rq.Int32("hi"), rq.Card32("lo"))


class ChangeCounter(rq.Request):
    _request = _req(4, rq.Card32("counter"), rq.Int32("hi"), rq.Card32("lo"))


class QueryCounter(rq.ReplyRequest):
    _request = _req(5, rq.Card32("counter"))
    _reply = _reply(rq.Int32("hi"), rq.Card32("lo"), rq.Pad(16))


class DestroyCounter(rq.Request):
    _request = _req(6, rq.Card32("counter"))


class Await(rq.Request):
    _request = _req(7, rq.List("conditions", rq.Card32Obj))


class CreateAlarm(rq.Request):
    _request = _req(8, rq.Card32("alarm"), rq.Card32("mask"),
                    rq.List("values", rq.Card32Obj))


class ChangeAlarm(rq.Request):
    _request = _req(9, rq.Card32("alarm"), rq.Card32("mask"),
                    rq.List("values", rq.Card32Obj))


class QueryAlarm(rq.ReplyRequest):
    _request = _req(10, rq.Card32("alarm"))
    _reply = _reply(rq.Card32("counter"), rq.Card32("value_type"), rq.Int32("hi"),
                    rq.Card32("lo"), rq.Card32("test_type"), rq.Int32("delta_hi"),
                    rq.Card32("delta_lo"), rq.Card8("events"), rq.Card8("state"), rq.Pad(2))


class DestroyAlarm(rq.Request):
    _request = _req(11, rq.Card32("alarm"))


class SetPriority(rq.Request):
    _request = _req(12, rq.Card32("id"), rq.Int32("priority"))


class GetPriority(rq.ReplyRequest):
    _request = _req(13, rq.Card32("id"))
    _reply = _reply(rq.Int32("priority"), rq.Pad(20))


class CounterNotify(rq.Event):
    _code = None
    _fields = rq.Struct(rq.Card8("type"), rq.Card8("kind"), rq.Card16("sequence_number"),
                        rq.Card32("counter"), rq.Int32("wait_hi"), rq.Card32("wait_lo"),
                        rq.Int32("value_hi"), rq.Card32("value_lo"), rq.Card32("time"),
                        rq.Card16("count"), rq.Card8("destroyed"), rq.Pad(1))


class AlarmNotify(rq.Event):
    _code = None
    _fields = rq.Struct(rq.Card8("type"), rq.Card8("kind"), rq.Card16("sequence_number"),
                        rq.Card32("alarm"), rq.Int32("counter_hi"), rq.Card32("counter_lo"),
                        rq.Int32("alarm_hi"), rq.Card32("alarm_lo"), rq.Card32("time"),
                        rq.Card8("state"), rq.Pad(3))


def split(value):
    """A signed 64-bit value as its unsigned high and low words."""
    return (value >> 32) & 0xFFFFFFFF, value & 0xFFFFFFFF


def signed_hi(hi):
    return hi - (1 << 32) if hi & 0x80000000 else hi


class Sync:
    """One client's view of SYNC: the codes from QueryExtension, the events
    registered, every request with its errors caught."""

    def __init__(self, d):
        self.d = d
        ext = d.query_extension("SYNC")
        assert ext is not None and ext.present
        self.major, self.event_base, self.error_base = \
            ext.major_opcode, ext.first_event, ext.first_error
        d.extension_add_event(self.event_base, CounterNotify)
        d.extension_add_event(self.event_base + 1, AlarmNotify)
        self.errors = ErrorCatcher()

    def do(self, cls, **fields):
        cls(display=self.d.display, onerror=self.errors, opcode=self.major, **fields)

    def ask(self, cls, **fields):
        return cls(display=self.d.display, opcode=self.major, **fields)

    def error_after(self, cls, **fields):
        """The one error the request caused, None when it succeeded."""
        self.errors.errors.clear()
        self.do(cls, **fields)
        roundtrip(self.d)
        assert len(self.errors.errors) <= 1
        return self.errors.errors[0] if self.errors.errors else None

    def counter(self, value=0):
        cid = self.d.display.allocate_resource_id()
        hi, lo = split(value)
        assert self.error_after(CreateCounter, counter=cid, hi=signed_hi(hi), lo=lo) is None
        return cid

    def value(self, cid):
        r = self.ask(QueryCounter, counter=cid)
        return (r.hi << 32) | r.lo

    def set(self, cid, value):
        hi, lo = split(value)
        return self.error_after(SetCounter, counter=cid, hi=signed_hi(hi), lo=lo)

    def system_counters(self):
        r = self.ask(ListSystemCounters)
        data, found = bytes(r.data), []
        for _ in range(r.count):
            cid, rhi, rlo = rq.struct.unpack("=LlL", data[:12])
            n = rq.struct.unpack("=H", data[12:14])[0]
            found.append((cid, rhi, rlo, data[14:14 + n].decode()))
            data = data[(14 + n + 3) & ~3:]
        assert data == b""
        return found

    def events(self, cls, timeout=5.0):
        """Events of one class that arrive within the time-out (at least one
        is waited for)."""
        deadline = time.monotonic() + timeout
        found = []
        while time.monotonic() < deadline:
            roundtrip(self.d)
            while self.d.pending_events():
                e = self.d.next_event()
                # The library registers a copy of the class: tell by name.
                if type(e).__name__ == cls.__name__:
                    found.append(e)
            if found:
                return found
            time.sleep(0.02)
        return found


def condition(counter, value, test=POSITIVE_COMPARISON, threshold=0, value_type=ABSOLUTE):
    hi, lo = split(value)
    thi, tlo = split(threshold)
    return [counter, value_type, hi, lo, test, thi, tlo]


@pytest.fixture
def sync(two):
    a, b = two
    return Sync(a), Sync(b)


def test_initialize_and_system_counters(sync):
    a, _ = sync
    r = a.ask(Initialize, major=3, minor=0)
    assert (r.major, r.minor) == (3, 0)
    counters = a.system_counters()
    assert [(c[1], c[2], c[3]) for c in counters] == [(0, 4, "SERVERTIME")]
    servertime = counters[0][0]
    first = a.value(servertime)
    assert a.value(servertime) >= first > 0


@pytest.mark.parametrize("start, amount, result, error", [
    ((0 << 32) | 0xFFFFFFFF, 1, 1 << 32, None),
    ((0x7FFFFFFF << 32) | 0xFFFFFFFF, 1, None, (BAD_VALUE, 0)),
    (-1, 1, 0, None),
    (5, -7, -2, None),
    (-(1 << 63), -1, None, (BAD_VALUE, 0xFFFFFFFF)),
])
def test_change_counter(sync, start, amount, result, error):
    a, _ = sync
    cid = a.counter(start)
    hi, lo = split(amount)
    e = a.error_after(ChangeCounter, counter=cid, hi=signed_hi(hi), lo=lo)
    got = a.value(cid)
    if error is None:
        assert e is None and got == result
    else:
        assert (e.code, e.resource_id) == error
        assert got == start


def test_servertime_is_the_servers(sync):
    a, _ = sync
    st = a.system_counters()[0][0]
    for cls in (SetCounter, ChangeCounter):
        e = a.error_after(cls, counter=st, hi=0, lo=1)
        assert (e.code, e.resource_id) == (BAD_ACCESS, st)
    e = a.error_after(DestroyCounter, counter=st)
    assert (e.code, e.resource_id) == (BAD_ACCESS, st)
    e = a.error_after(SetCounter, counter=0x12345, hi=0, lo=1)
    assert (e.code, e.resource_id) == (a.error_base, 0x12345)


def test_relative_trigger_without_counter(sync):
    a, _ = sync
    alarm = a.d.display.allocate_resource_id()
    e = a.error_after(CreateAlarm, alarm=alarm, mask=CA_VALUE_TYPE | CA_VALUE,
                      values=[RELATIVE, 0, 5])
    assert e.code == BAD_MATCH


def test_await_wakes_on_another_clients_change(sync):
    a, b = sync
    cid = b.counter(0)
    a.do(Await, conditions=condition(cid, 10, threshold=0) + condition(cid, 20, threshold=5))
    a.d.flush()
    time.sleep(0.1)
    assert a.d.pending_events() == 0
    assert b.set(cid, 12) is None
    got = a.events(CounterNotify)
    # Only the first condition's difference reaches its threshold.
    assert len(got) == 1
    e = got[0]
    assert (e.counter, e.wait_lo, e.value_lo, e.count, e.destroyed) == (cid, 10, 12, 0, 0)
    # Awake again: its requests are answered.
    assert a.value(cid) == 12


def test_await_batch_counts_down(sync):
    a, b = sync
    c1, c2 = b.counter(0), b.counter(100)
    # The second is not met, but its difference (100 - 50) is within its
    # threshold, so it reports in the batch as well.
    a.do(Await, conditions=condition(c1, 5) + condition(c2, 50, NEGATIVE_COMPARISON, 60))
    a.d.flush()
    time.sleep(0.2)
    assert b.set(c1, 5) is None
    got = a.events(CounterNotify)
    assert [(e.counter, e.count) for e in got] == [(c1, 1), (c2, 0)]


def test_await_already_met_returns_at_once(sync):
    a, b = sync
    cid = b.counter(7)
    a.do(Await, conditions=condition(cid, 3))
    got = a.events(CounterNotify, timeout=2)
    assert [(e.counter, e.value_lo) for e in got] == [(cid, 7)]


def test_two_conditions_met_by_one_change_fire_once(sync):
    a, b = sync
    cid = b.counter(0)
    a.do(Await, conditions=condition(cid, 1, POSITIVE_TRANSITION) +
         condition(cid, 2, POSITIVE_TRANSITION))
    a.d.flush()
    time.sleep(0.2)
    assert b.set(cid, 5) is None
    got = a.events(CounterNotify)
    assert sorted(e.wait_lo for e in got) == [1, 2]
    assert sorted(e.count for e in got) == [0, 1]
    # A later change finds no trigger left.
    assert b.set(cid, 0) is None and b.set(cid, 9) is None
    time.sleep(0.1)
    roundtrip(a.d)
    assert a.d.pending_events() == 0


def test_destroyed_counter_wakes_the_await(sync):
    a, b = sync
    cid = b.counter(0)
    a.do(Await, conditions=condition(cid, 100))
    a.d.flush()
    time.sleep(0.2)
    assert b.error_after(DestroyCounter, counter=cid) is None
    got = a.events(CounterNotify)
    assert [(e.counter, e.destroyed) for e in got] == [(cid, 1)]


def alarm_values(counter, value, test, delta):
    hi, lo = split(value)
    dhi, dlo = split(delta)
    return (CA_COUNTER | CA_VALUE_TYPE | CA_VALUE | CA_TEST_TYPE | CA_DELTA,
            [counter, ABSOLUTE, hi, lo, test, dhi, dlo])


def test_alarm_steps_by_delta(sync):
    a, _ = sync
    cid = a.counter(135)
    alarm = a.d.display.allocate_resource_id()
    mask, values = alarm_values(cid, 100, POSITIVE_COMPARISON, 10)
    assert a.error_after(CreateAlarm, alarm=alarm, mask=mask, values=values) is None
    got = a.events(AlarmNotify)
    assert [(e.alarm, e.counter_lo, e.alarm_lo, e.state) for e in got] == \
        [(alarm, 135, 100, ACTIVE)]
    q = a.ask(QueryAlarm, alarm=alarm)
    assert (q.counter, q.lo, q.test_type, q.delta_lo, q.events, q.state) == \
        (cid, 140, POSITIVE_COMPARISON, 10, 1, ACTIVE)


def test_alarm_attribute_errors(sync):
    a, _ = sync
    cid = a.counter(0)
    alarm = a.d.display.allocate_resource_id()
    mask, values = alarm_values(cid, 100, POSITIVE_COMPARISON, -1)
    assert a.error_after(CreateAlarm, alarm=alarm, mask=mask, values=values).code == BAD_MATCH
    mask, values = alarm_values(cid, 100, POSITIVE_COMPARISON, 1)
    assert a.error_after(CreateAlarm, alarm=alarm, mask=mask, values=values) is None
    e = a.error_after(ChangeAlarm, alarm=alarm, mask=0x40, values=[0])
    assert (e.code, e.resource_id) == (BAD_VALUE, 0)
    e = a.error_after(DestroyAlarm, alarm=alarm + 1)
    assert (e.code, e.resource_id) == (a.error_base + 1, alarm + 1)


def test_destroy_alarm_notifies_selecting_clients(xserver, sync):
    a, b = sync
    c = Sync(Xlib.display.Display(xserver.DISPLAY))
    gone = Sync(Xlib.display.Display(xserver.DISPLAY))
    cid = a.counter(0)
    alarm = a.d.display.allocate_resource_id()
    mask, values = alarm_values(cid, 1000, POSITIVE_COMPARISON, 1)
    assert a.error_after(CreateAlarm, alarm=alarm, mask=mask, values=values) is None
    for other in (b, c, gone):
        assert other.error_after(ChangeAlarm, alarm=alarm, mask=CA_EVENTS, values=[1]) is None
    gone.d.close()
    time.sleep(0.1)
    assert a.error_after(DestroyAlarm, alarm=alarm) is None
    for client in (a, b, c):
        got = client.events(AlarmNotify)
        assert [(e.alarm, e.state) for e in got] == [(alarm, DESTROYED)]
    c.d.close()


def test_destroyed_counter_makes_alarm_inactive(sync):
    a, b = sync
    cid = b.counter(0)
    alarm = a.d.display.allocate_resource_id()
    mask, values = alarm_values(cid, 10, POSITIVE_COMPARISON, 1)
    assert a.error_after(CreateAlarm, alarm=alarm, mask=mask, values=values) is None
    assert b.error_after(DestroyCounter, counter=cid) is None
    got = a.events(AlarmNotify)
    assert [(e.alarm, e.state) for e in got] == [(alarm, INACTIVE)]
    q = a.ask(QueryAlarm, alarm=alarm)
    assert (q.counter, q.state) == (X.NONE, INACTIVE)


def test_servertime_alarm_fires_when_due(sync):
    a, _ = sync
    st = a.system_counters()[0][0]
    now = a.value(st)
    alarm = a.d.display.allocate_resource_id()
    mask, values = alarm_values(st, now + 300, POSITIVE_COMPARISON, 0)
    assert a.error_after(CreateAlarm, alarm=alarm, mask=mask, values=values) is None
    got = a.events(AlarmNotify, timeout=5)
    assert len(got) == 1 and got[0].state == INACTIVE
    fired = (got[0].counter_hi << 32) | got[0].counter_lo
    assert fired >= now + 300


def test_priorities(sync):
    a, b = sync
    assert a.ask(GetPriority, id=X.NONE).priority == 0
    assert a.error_after(SetPriority, id=X.NONE, priority=10) is None
    assert a.ask(GetPriority, id=X.NONE).priority == 10
    # Another client's priority, named by one of its resources.
    window = b.d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    roundtrip(b.d)
    assert a.error_after(SetPriority, id=window.id, priority=-3) is None
    assert b.ask(GetPriority, id=X.NONE).priority == -3
    st = a.system_counters()[0][0]
    for bad in (st, 0x7F00001):
        e = a.error_after(SetPriority, id=bad, priority=1)
        assert (e.code, e.resource_id) == (BAD_MATCH, bad)


def test_higher_priority_is_served_first(xserver, sync):
    """Two clients with requests queued at the same moment (held back by a
    third client's server grab): the one with the higher priority has all
    of its requests served before the other's."""
    a, b = sync
    holder = Xlib.display.Display(xserver.DISPLAY)
    root = holder.screen().root
    prop = holder.intern_atom("XC_E2E_SYNC_ORDER")
    string = holder.intern_atom("STRING")
    for first, second in ((a, b), (b, a)):
        root.delete_property(prop)
        assert first.error_after(SetPriority, id=X.NONE, priority=10) is None
        assert second.error_after(SetPriority, id=X.NONE, priority=0) is None
        holder.grab_server()
        roundtrip(holder)
        for client, mark in ((second, b"s"), (first, b"f")):
            r = client.d.screen().root
            for _ in range(40):
                r.change_property(prop, string, 8, mark, mode=X.PropModeAppend)
            client.d.flush()
        time.sleep(0.3)
        holder.ungrab_server()
        holder.flush()
        roundtrip(first.d)
        roundtrip(second.d)
        value = root.get_full_property(prop, string).value
        assert value == b"f" * 40 + b"s" * 40
    holder.close()
