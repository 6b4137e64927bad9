"""A keymap loaded by name with GetKbdByName on a "+kb" server that started
with the built-in keymap: our own components compiled by our compiler, the
new keymap installed, and keys typed on the console processed by it."""

import struct
import time

from Xlib import X
from Xlib.protocol import rq

from test_console import private  # noqa: F401
from test_console_keys import focused, key, tap
from test_xkb_requests import builtin_server  # noqa: F401
from test_xkb_keys import states
import xkb

SHIFT, A = 42, 30
OUR_NAMES = (b"", b"corvane(pc)", b"corvane", b"corvane", b"pc+us", b"corvane(pc104)")


class GetKbdByName(rq.ReplyRequest):
    _request = xkb._req(23, rq.Card16("device_spec"), rq.Card16("need"), rq.Card16("want"),
                        rq.Card8("load"), rq.Pad(1), rq.Binary("specs"))
    _reply = xkb._reply(rq.Card8("device_id"), rq.Card8("min_key_code"),
                        rq.Card8("max_key_code"), rq.Card8("loaded"), rq.Card8("new_keyboard"),
                        rq.Card16("found"), rq.Card16("reported"), rq.Pad(16), rq.Binary("data"))


def shifted_a(server, display):
    key(server, SHIFT, True)
    tap(server, A)
    key(server, SHIFT, False)
    return [state for kind, detail, state in states(display)
            if (kind, detail) == (X.KeyPress, A + 8)]


def test_a_loaded_keymap_drives_the_keys_typed_afterwards(builtin_server):
    server = builtin_server
    display, win = focused(server)
    # Shift made an ordinary key of the old keymap.
    display.set_modifier_mapping([[] for _ in range(8)])
    display.change_keyboard_mapping(SHIFT + 8, [(0x62,)])
    display.sync()
    time.sleep(0.3)
    assert shifted_a(server, display) == [0]

    ext = xkb.Xkb(display)
    assert ext.use() == 1
    specs = b"".join(bytes([len(n)]) + n for n in OUR_NAMES)
    reply = ext.ask(GetKbdByName, device_spec=xkb.CORE_KBD, need=0, want=0, load=1, specs=specs)
    assert reply.loaded == 1
    assert reply.found == 0x7f
    assert reply.reported == 0xff
    # The first embedded reply is the keyboard map's, for the new keys.
    kind, _, _, length = struct.unpack("=BBHI", reply.data[:8])
    assert kind == 1 and 32 + 4 * length <= len(reply.data)
    time.sleep(0.3)
    # Our keymap's Shift sets the Shift modifier again.
    assert shifted_a(server, display) == [X.ShiftMask]
    display.close()
