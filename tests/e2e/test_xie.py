"""The image extension as a python3-xlib client sees it, with its two
query requests built from the rq module: the version and its constants,
the technique lists and the errors of a bad selector or length."""

import pytest
from Xlib import error
from Xlib.protocol import rq

from conftest import roundtrip


def _req(minor, *fields):
    return rq.Struct(rq.Card8("opcode"), rq.Opcode(minor), rq.RequestLength(), *fields)


def _reply(*fields):
    return rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                     rq.ReplyLength(), *fields)


class QueryImageExtension(rq.ReplyRequest):
    _request = _req(1, rq.Card16("major"), rq.Card16("minor"))
    _reply = _reply(rq.Card16("major"), rq.Card16("minor"), rq.Card8("service_class"),
                    rq.Card8("alignment"), rq.Card16("mantissa"), rq.Int32("max_exponent"),
                    rq.Int32("min_exponent"), rq.Pad(8), rq.List("levels", rq.Card32Obj))


class QueryTechniques(rq.ReplyRequest):
    _request = _req(2, rq.Card8("selector"), rq.Pad(3))
    _reply = _reply(rq.Card16("count"), rq.Pad(22), rq.Binary("data"))


class BadLengthQuery(rq.Request):
    _request = _req(1, rq.Card16("major"), rq.Card16("minor"), rq.Card32("extra"))


def techniques(data, count):
    """The (needs, group, number, name) of each record of the reply data."""
    out, at = [], 0
    for _ in range(count):
        needs, group = data[at], data[at + 1]
        number = int.from_bytes(data[at + 2:at + 4], "little")
        length = data[at + 5]
        out.append((needs, group, number, data[at + 8:at + 8 + length].decode()))
        at += 4 * ((length + 11) // 4)
    assert at == len(data)
    return out


@pytest.fixture
def xie(display):
    ext = display.query_extension("XIE")
    assert ext is not None and ext.present
    assert ext.first_event > 0
    return display, ext.major_opcode


def test_query_image_extension_answers_version_five(xie):
    d, major = xie
    r = QueryImageExtension(display=d.display, opcode=major, major=4, minor=0)
    assert (r.major, r.minor) == (5, 0)
    assert (r.service_class, r.alignment, r.mantissa) == (1, 2, 24)
    assert (r.max_exponent, r.min_exponent) == (128, -126)
    assert r.levels == [2, 256, 65536, 16777216]


def test_query_techniques(xie):
    d, major = xie
    defaults = QueryTechniques(display=d.display, opcode=major, selector=0)
    assert [(g, n) for _, g, n, _ in techniques(defaults.data, defaults.count)] == \
        [(2, 2), (10, 2), (14, 2), (18, 1), (20, 12), (24, 1)]
    everything = QueryTechniques(display=d.display, opcode=major, selector=1)
    assert everything.count == 41
    listed = techniques(everything.data, everything.count)
    assert listed[0] == (1, 2, 2, "ALLOC-ALL")
    decode = QueryTechniques(display=d.display, opcode=major, selector=12)
    names = [name for _, _, _, name in techniques(decode.data, decode.count)]
    assert names[0] == "UNCOMPRESSED-SINGLE" and len(names) == 8
    assert [t for t in listed if t[1] == 12] == techniques(decode.data, decode.count)


def test_errors(xie):
    d, major = xie
    with pytest.raises(error.BadValue):
        QueryTechniques(display=d.display, opcode=major, selector=3)
    caught = []
    BadLengthQuery(display=d.display, opcode=major, major=5, minor=0, extra=0,
                   onerror=lambda e, *_: caught.append(e))
    roundtrip(d)
    assert len(caught) == 1 and isinstance(caught[0], error.BadLength)


class CreatePhotospace(rq.Request):
    _request = _req(14, rq.Card32("space"))


class ExecuteImmediate(rq.Request):
    _request = _req(16, rq.Card32("space"), rq.Card32("number"), rq.Card16("count"),
                    rq.Card8("notify"), rq.Pad(1))


class CreatePhotoflo(rq.Request):
    _request = _req(17, rq.Card32("flo"), rq.Card16("count"), rq.Pad(2))


class PutClientData(rq.Request):
    _request = _req(22, rq.Card32("space"), rq.Card32("flo"), rq.Card16("tag"),
                    rq.Card8("final"), rq.Card8("band"), rq.Card32("count"), rq.Binary("data"))


class QueryPhotoflo(rq.ReplyRequest):
    _request = _req(24, rq.Card32("space"), rq.Card32("flo"))
    _reply = rq.Struct(rq.ReplyCode(), rq.Card8("state"), rq.Card16("sequence_number"),
                       rq.ReplyLength(), rq.Card16("expected"), rq.Card16("available"),
                       rq.Pad(20), rq.Binary("tags"))


def test_an_empty_immediate_flo_is_done_at_once(xie):
    d, major = xie
    first_event = d.query_extension("XIE").first_event
    space = d.display.allocate_resource_id()
    CreatePhotospace(display=d.display, opcode=major, space=space)
    ExecuteImmediate(display=d.display, opcode=major, space=space, number=9, count=0, notify=1)
    roundtrip(d)
    done = []
    while d.pending_events():
        e = d.next_event()
        if e.type == first_event + 4:
            done.append(e)
    assert len(done) == 1
    assert done[0].detail == 1
    assert int.from_bytes(done[0].data[4:8], "little") == space
    assert int.from_bytes(done[0].data[8:12], "little") == 9
    r = QueryPhotoflo(display=d.display, opcode=major, space=space, flo=9)
    assert (r.state, r.expected, r.available, r.tags) == (3, 0, 0, b"")


def test_client_data_for_an_inactive_flo_is_refused(xie):
    d, major = xie
    first_error = d.query_extension("XIE").first_error
    flo = d.display.allocate_resource_id()
    CreatePhotoflo(display=d.display, opcode=major, flo=flo, count=0)
    assert QueryPhotoflo(display=d.display, opcode=major, space=0, flo=flo).state == 1
    caught = []
    PutClientData(display=d.display, opcode=major, space=0, flo=flo, tag=1, final=1, band=0,
                  count=4, data=b"\0\1\2\3", onerror=lambda e, *_: caught.append(e))
    roundtrip(d)
    assert len(caught) == 1
    assert caught[0].code == first_error + 6
