"""Selections and the server grab as a client library sees them: owning,
losing and converting a selection, and a grabbed server holding another
client back."""

import threading
import time

import pytest
import Xlib.display
import Xlib.error
from Xlib import X, Xatom
from Xlib.protocol import request

from conftest import ErrorCatcher, roundtrip


def owner(display, selection):
    """The owner window's ID, X.NONE for none."""
    w = display.get_selection_owner(selection)
    return getattr(w, "id", w)


def events_of(display, kind):
    roundtrip(display)
    found = []
    while display.pending_events():
        e = display.next_event()
        if e.type == kind:
            found.append(e)
    return found


def test_atoms_round_trip(two):
    a, b = two
    atom = a.intern_atom("XC_E2E_ATOM")
    assert atom > Xatom.LAST_PREDEFINED
    assert b.intern_atom("XC_E2E_ATOM", only_if_exists=True) == atom
    assert b.get_atom_name(atom) == "XC_E2E_ATOM"
    assert a.get_atom_name(Xatom.PRIMARY) == "PRIMARY"
    assert a.intern_atom("XC_E2E_NEVER_MADE", only_if_exists=True) == X.NONE
    with pytest.raises(Xlib.error.BadAtom):
        a.get_atom_name(0x0fffffff)


def test_ownership_round_trip(two):
    a, b = two
    sel = a.intern_atom("XC_E2E_SELECTION")
    root_a, root_b = a.screen().root, b.screen().root
    assert owner(b, sel) == X.NONE

    root_a.set_selection_owner(sel, X.CurrentTime)
    roundtrip(a)
    assert owner(b, sel) == root_a.id

    # b asks for the contents: the owner is asked, b is not answered yet.
    prop = b.intern_atom("XC_E2E_PROPERTY")
    root_b.convert_selection(sel, Xatom.STRING, prop, X.CurrentTime)
    roundtrip(b)
    requests = events_of(a, X.SelectionRequest)
    assert len(requests) == 1
    r = requests[0]
    assert (r.owner.id, r.requestor.id, r.selection, r.target, r.property) == \
        (root_a.id, root_b.id, sel, Xatom.STRING, prop)
    assert events_of(b, X.SelectionNotify) == []

    # b takes it over: a hears it has lost it.
    root_b.set_selection_owner(sel, X.CurrentTime)
    roundtrip(b)
    clears = events_of(a, X.SelectionClear)
    assert len(clears) == 1
    assert (clears[0].window.id, clears[0].atom) == (root_a.id, sel)

    # Given up: a conversion is answered at once with no property.
    request.SetSelectionOwner(display=b.display, window=X.NONE, selection=sel, time=X.CurrentTime)
    roundtrip(b)
    assert len(events_of(b, X.SelectionClear)) == 1
    assert owner(a, sel) == X.NONE
    root_a.convert_selection(sel, Xatom.STRING, prop, X.CurrentTime)
    notes = events_of(a, X.SelectionNotify)
    assert len(notes) == 1
    assert (notes[0].requestor.id, notes[0].selection, notes[0].target, notes[0].property) == \
        (root_a.id, sel, Xatom.STRING, X.NONE)


def test_owner_leaving_drops_the_selection(xserver):
    a = Xlib.display.Display(xserver.DISPLAY)
    b = Xlib.display.Display(xserver.DISPLAY)
    try:
        sel = a.intern_atom("XC_E2E_LEAVING")
        a.screen().root.set_selection_owner(sel, X.CurrentTime)
        roundtrip(a)
        assert owner(b, sel) == a.screen().root.id
        a.close()
        deadline = time.monotonic() + 5
        while owner(b, sel) != X.NONE and time.monotonic() < deadline:
            time.sleep(0.02)
        assert owner(b, sel) == X.NONE
    finally:
        b.close()


def test_never_owned_selection_is_answered_with_no_property(two):
    a, _ = two
    sel = a.intern_atom("XC_E2E_NEVER_OWNED")
    prop = a.intern_atom("XC_E2E_NEVER_OWNED_PROP")
    a.screen().root.convert_selection(sel, Xatom.STRING, prop, 4321)
    notes = events_of(a, X.SelectionNotify)
    assert len(notes) == 1
    n = notes[0]
    assert (n.time, n.requestor.id, n.selection, n.target, n.property) == \
        (4321, a.screen().root.id, sel, Xatom.STRING, X.NONE)
    assert owner(a, sel) == X.NONE


@pytest.mark.parametrize("selection, target, prop, bad", [
    (Xatom.PRIMARY, 0x0ffffff3, X.NONE, 0x0ffffff3),
    (0x0ffffff4, Xatom.STRING, X.NONE, 0x0ffffff4),
    (Xatom.PRIMARY, Xatom.STRING, 0x0ffffff5, 0x0ffffff5),
])
def test_bad_atoms_in_selection_requests(two, selection, target, prop, bad):
    """The error names the atom that is wrong."""
    a, _ = two
    catcher = ErrorCatcher()
    a.screen().root.convert_selection(selection, target, prop, X.CurrentTime, onerror=catcher)
    roundtrip(a)
    assert len(catcher.errors) == 1
    assert isinstance(catcher.errors[0], Xlib.error.BadAtom)
    assert catcher.errors[0].resource_id == bad
    assert events_of(a, X.SelectionNotify) == []
    with pytest.raises(Xlib.error.BadAtom):
        a.get_selection_owner(0x0ffffff3)


def test_grab_holds_the_other_client_until_ungrab(two):
    a, b = two
    a.grab_server()
    roundtrip(a)
    answer = {}

    def ask():
        answer["atom"] = b.intern_atom("PRIMARY", only_if_exists=True)

    t = threading.Thread(target=ask, daemon=True)
    t.start()
    t.join(0.5)
    assert t.is_alive(), "served during another client's grab"
    # The grabbing client itself goes on being served.
    assert a.intern_atom("STRING", only_if_exists=True) == Xatom.STRING
    a.ungrab_server()
    roundtrip(a)
    t.join(5)
    assert not t.is_alive()
    assert answer["atom"] == Xatom.PRIMARY


def test_grab_ends_when_its_holder_leaves(xserver):
    a = Xlib.display.Display(xserver.DISPLAY)
    b = Xlib.display.Display(xserver.DISPLAY)
    try:
        a.grab_server()
        roundtrip(a)
        answer = {}
        t = threading.Thread(target=lambda: answer.setdefault("atom", b.get_atom_name(Xatom.STRING)),
                             daemon=True)
        t.start()
        t.join(0.5)
        assert t.is_alive()
        a.close()
        t.join(5)
        assert not t.is_alive()
        assert answer["atom"] == "STRING"
    finally:
        b.close()
    assert xserver.proc.poll() is None
