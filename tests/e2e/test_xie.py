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
