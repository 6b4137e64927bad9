"""Properties as a client library sees them: values in the three formats,
the modes, partial reads, listing, rotation, deletion and PropertyNotify."""

import pytest
import Xlib.error
from Xlib import X, Xatom

from conftest import ErrorCatcher, roundtrip


def root_of(display):
    return display.screen().root


def value_of(display, name, type_=X.AnyPropertyType, offset=0, length=1000, delete=False):
    return root_of(display).get_property(name, type_, offset, length, delete)


@pytest.mark.parametrize("fmt,first,more", [
    (8, b"hello", b"!"),
    (16, [0x1234, 0xabcd, 1], [0xfffe]),
    (32, [0x11223344, 0xdeadbeef], [7, 0x80000001]),
])
def test_formats_and_modes_round_trip(two, fmt, first, more):
    a, b = two
    name = a.intern_atom(f"XC_E2E_PROP_{fmt}")
    ra = root_of(a)
    ra.change_property(name, Xatom.STRING, fmt, first)
    ra.change_property(name, Xatom.STRING, fmt, more, X.PropModeAppend)
    ra.change_property(name, Xatom.STRING, fmt, more, X.PropModePrepend)
    roundtrip(a)
    got = value_of(b, name)
    assert got.property_type == Xatom.STRING
    assert got.format == fmt
    assert got.bytes_after == 0
    expect = more + first + more
    assert (bytes(got.value) if fmt == 8 else list(got.value)) == \
        (bytes(expect) if fmt == 8 else list(expect))


def test_partial_reads_type_mismatch_and_delete(two):
    a, b = two
    name = a.intern_atom("XC_E2E_PARTIAL")
    root_of(a).change_property(name, Xatom.CARDINAL, 32, [1, 2, 3])
    roundtrip(a)
    mismatch = value_of(b, name, Xatom.STRING, delete=True)
    assert mismatch.property_type == Xatom.CARDINAL
    assert mismatch.format == 32
    assert mismatch.bytes_after == 12
    assert len(mismatch.value) == 0
    part = value_of(b, name, offset=1, length=1)
    assert list(part.value) == [2]
    assert part.bytes_after == 4
    with pytest.raises(Xlib.error.BadValue):
        value_of(b, name, offset=4)
    gone = value_of(b, name, offset=3, delete=True)
    assert len(gone.value) == 0 and gone.bytes_after == 0
    assert value_of(b, name) is None


def test_list_rotate_and_delete(two):
    a, _ = two
    root = root_of(a)
    names = [a.intern_atom(f"XC_E2E_ROT_{i}") for i in range(3)]
    for i, n in enumerate(names):
        root.change_property(n, Xatom.INTEGER, 32, [i])
    listed = root.list_properties()
    assert listed[:3] == names[::-1]
    root.rotate_properties(names, 1)
    roundtrip(a)
    # The record of names[i] is now called names[i + 1].
    assert [list(value_of(a, n).value) for n in names] == [[2], [0], [1]]
    catcher = ErrorCatcher()
    root.rotate_properties([names[0], names[0]], 1, onerror=catcher)
    roundtrip(a)
    assert [type(e) for e in catcher.errors] == [Xlib.error.BadMatch]
    for n in names:
        root.delete_property(n)
    roundtrip(a)
    assert not set(names) & set(root.list_properties())


def test_property_notify_states(two):
    a, b = two
    catcher = ErrorCatcher()
    root_of(b).change_attributes(event_mask=X.PropertyChangeMask, onerror=catcher)
    roundtrip(b)
    if any(isinstance(e, Xlib.error.BadRequest) for e in catcher.errors):
        pytest.skip("no ChangeWindowAttributes yet")
    assert not catcher.errors
    name = a.intern_atom("XC_E2E_NOTIFY")
    root = root_of(a)
    root.change_property(name, Xatom.STRING, 8, b"x")
    root.change_property(name, Xatom.STRING, 8, b"", X.PropModeAppend)
    root.delete_property(name)
    root.delete_property(name)  # already gone: no event
    root.change_property(name, Xatom.STRING, 8, b"y")
    roundtrip(a)
    value_of(a, name, delete=True)
    roundtrip(b)
    seen = []
    while b.pending_events():
        e = b.next_event()
        if e.type == X.PropertyNotify:
            assert e.window.id == root.id
            assert e.atom == name
            seen.append(e.state)
    assert seen == [X.PropertyNewValue, X.PropertyNewValue, X.PropertyDelete,
                    X.PropertyNewValue, X.PropertyDelete]


def test_offsets_and_lengths_do_not_wrap(two):
    a, _ = two
    name = a.intern_atom("XC_E2E_WRAP")
    root_of(a).change_property(name, Xatom.STRING, 8, b"0123456789")
    roundtrip(a)
    # Four times these lengths wraps in 32 bits; the whole value comes back.
    for length in (0x40000000, 0x40000001, 0xffffffff):
        got = value_of(a, name, length=length)
        assert bytes(got.value) == b"0123456789" and got.bytes_after == 0, hex(length)
    # Four times these offsets wraps to a small number; they lie past the end.
    for offset in (3, 0x40000001, 0xffffffff):
        with pytest.raises(Xlib.error.BadValue) as caught:
            value_of(a, name, offset=offset)
        assert caught.value.resource_id == offset


@pytest.mark.parametrize("delta,moves", [
    (7, True), (-5, True), (32767, True), (-32768, True), (-3, False), (32766, False),
])
def test_rotate_by_more_than_the_count(two, delta, moves):
    a, _ = two
    root = root_of(a)
    names = [a.intern_atom(f"XC_E2E_BIGROT_{i}") for i in range(3)]
    for i, n in enumerate(names):
        root.change_property(n, Xatom.INTEGER, 32, [i])
    root.rotate_properties(names, delta)
    roundtrip(a)
    values = [list(value_of(a, n).value) for n in names]
    assert values == ([[2], [0], [1]] if moves else [[0], [1], [2]])
