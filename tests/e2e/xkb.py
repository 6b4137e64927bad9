"""XKEYBOARD requests and events for the tests, built with python3-xlib's rq
module (the library has no module for them).  Later requests add their
classes here."""

from Xlib.protocol import rq

from conftest import ErrorCatcher, roundtrip

CORE_KBD = 0x100
# Event sub-types.
NEW_KEYBOARD, MAP, STATE, CONTROLS = 0, 1, 2, 3
INDICATOR_STATE, INDICATOR_MAP, NAMES, COMPAT_MAP = 4, 5, 6, 7
BELL, ACTION_MESSAGE, ACCESS_X, EXTENSION_DEVICE = 8, 9, 10, 11
# Per-client flags.
DETECTABLE_AUTO_REPEAT, GRABS_USE_XKB_STATE, AUTO_RESET_CONTROLS = 0x1, 0x2, 0x4
# Boolean controls.
MOUSE_KEYS = 1 << 4


def _req(minor, *fields):
    return rq.Struct(rq.Card8("opcode"), rq.Opcode(minor), rq.RequestLength(), *fields)


def _reply(data, *fields):
    return rq.Struct(rq.ReplyCode(), data, rq.Card16("sequence_number"), rq.ReplyLength(),
                     *fields)


class UseExtension(rq.ReplyRequest):
    _request = _req(0, rq.Card16("wanted_major"), rq.Card16("wanted_minor"))
    _reply = _reply(rq.Card8("supported"), rq.Card16("server_major"), rq.Card16("server_minor"),
                    rq.Pad(20))


class SelectEvents(rq.Request):
    """details: the detail items' bytes, already in the client's order."""
    _request = _req(1, rq.Card16("device_spec"), rq.Card16("affect_which"), rq.Card16("clear"),
                    rq.Card16("select_all"), rq.Card16("affect_map"), rq.Card16("map"),
                    rq.Binary("details"))


class PerClientFlags(rq.ReplyRequest):
    _request = _req(21, rq.Card16("device_spec"), rq.Pad(2), rq.Card32("change"),
                    rq.Card32("value"), rq.Card32("ctrls_to_change"), rq.Card32("auto_ctrls"),
                    rq.Card32("auto_values"))
    _reply = _reply(rq.Card8("device_id"), rq.Card32("supported"), rq.Card32("value"),
                    rq.Card32("auto_ctrls"), rq.Card32("auto_values"), rq.Pad(8))


class Bell(rq.Request):
    _request = _req(3, rq.Card16("device_spec"), rq.Card16("bell_class"), rq.Card16("bell_id"),
                    rq.Int8("percent"), rq.Card8("force_sound"), rq.Card8("event_only"),
                    rq.Pad(1), rq.Int16("pitch"), rq.Int16("duration"), rq.Pad(2),
                    rq.Card32("name"), rq.Card32("window"))


class GetState(rq.ReplyRequest):
    _request = _req(4, rq.Card16("device_spec"), rq.Pad(2))
    _reply = _reply(rq.Card8("device_id"), rq.Card8("mods"), rq.Card8("base_mods"),
                    rq.Card8("latched_mods"), rq.Card8("locked_mods"), rq.Card8("group"),
                    rq.Card8("locked_group"), rq.Int16("base_group"), rq.Int16("latched_group"),
                    rq.Card8("compat_state"), rq.Card8("grab_mods"),
                    rq.Card8("compat_grab_mods"), rq.Card8("lookup_mods"),
                    rq.Card8("compat_lookup_mods"), rq.Pad(1), rq.Card16("ptr_buttons"),
                    rq.Pad(6))


class LatchLockState(rq.Request):
    _request = _req(5, rq.Card16("device_spec"), rq.Card8("affect_mod_locks"),
                    rq.Card8("mod_locks"), rq.Card8("lock_group"), rq.Card8("group_lock"),
                    rq.Card8("affect_mod_latches"), rq.Card8("mod_latches"), rq.Pad(1),
                    rq.Card8("latch_group"), rq.Int16("group_latch"))


# GetControls' and SetControls' shared fields after their first ones.
_DELAYS = ("repeat_delay", "repeat_interval", "slow_keys_delay", "debounce_delay",
           "mk_delay", "mk_interval", "mk_time_to_max", "mk_max_speed")


class GetControls(rq.ReplyRequest):
    _request = _req(6, rq.Card16("device_spec"), rq.Pad(2))
    _reply = _reply(rq.Card8("device_id"), rq.Card8("mk_dflt_btn"), rq.Card8("num_groups"),
                    rq.Card8("groups_wrap"), rq.Card8("internal_mask"),
                    rq.Card8("ignore_lock_mask"), rq.Card8("internal_real"),
                    rq.Card8("ignore_lock_real"), rq.Pad(1), rq.Card16("internal_vmods"),
                    rq.Card16("ignore_lock_vmods"), *[rq.Card16(n) for n in _DELAYS],
                    rq.Int16("mk_curve"), rq.Card16("ax_options"), rq.Card16("ax_timeout"),
                    rq.Card16("ax_timeout_opts_mask"), rq.Card16("ax_timeout_opts_values"),
                    rq.Pad(2), rq.Card32("ax_timeout_mask"), rq.Card32("ax_timeout_values"),
                    rq.Card32("enabled_ctrls"), rq.FixedBinary("per_key_repeat", 32))


class SetControls(rq.Request):
    _request = _req(7, rq.Card16("device_spec"), rq.Card8("affect_internal_real"),
                    rq.Card8("internal_real"), rq.Card8("affect_ignore_lock_real"),
                    rq.Card8("ignore_lock_real"), rq.Card16("affect_internal_vmods"),
                    rq.Card16("internal_vmods"), rq.Card16("affect_ignore_lock_vmods"),
                    rq.Card16("ignore_lock_vmods"), rq.Card8("mk_dflt_btn"),
                    rq.Card8("groups_wrap"), rq.Card16("ax_options"), rq.Pad(2),
                    rq.Card32("affect_enabled_ctrls"), rq.Card32("enabled_ctrls"),
                    rq.Card32("change_ctrls"), *[rq.Card16(n) for n in _DELAYS],
                    rq.Int16("mk_curve"), rq.Card16("ax_timeout"), rq.Card32("ax_timeout_mask"),
                    rq.Card32("ax_timeout_values"), rq.Card16("ax_timeout_opts_mask"),
                    rq.Card16("ax_timeout_opts_values"), rq.FixedBinary("per_key_repeat", 32))


class SetDebuggingFlags(rq.ReplyRequest):
    _request = _req(101, rq.Card16("msg_length"), rq.Pad(2), rq.Card32("affect_flags"),
                    rq.Card32("flags"), rq.Card32("affect_ctrls"), rq.Card32("ctrls"),
                    rq.Binary("message"))
    _reply = _reply(rq.Pad(1), rq.Card32("current_flags"), rq.Card32("current_ctrls"),
                    rq.Card32("supported_flags"), rq.Card32("supported_ctrls"), rq.Pad(8))


# GetMap's and SetMap's per-key ranges, in their order in both requests.
_RANGES = ("behaviors", "explicit", "mod_map", "vmod_map")


class GetMap(rq.ReplyRequest):
    """The reply's sections stay bytes: sections holds them."""
    _request = _req(8, rq.Card16("device_spec"), rq.Card16("full"), rq.Card16("partial"),
                    rq.Card8("first_type"), rq.Card8("n_types"), rq.Card8("first_sym"),
                    rq.Card8("n_syms"), rq.Card8("first_act"), rq.Card8("n_acts"),
                    rq.Card8("first_behaviors"), rq.Card8("n_behaviors"),
                    rq.Card16("virtual_mods"), *[rq.Card8(f"{k}_{n}") for n in _RANGES[1:]
                                                 for k in ("first", "n")], rq.Pad(2))
    _reply = _reply(rq.Card8("device_id"), rq.Pad(2), rq.Card8("min_key_code"),
                    rq.Card8("max_key_code"), rq.Card16("present"), rq.Card8("first_type"),
                    rq.Card8("n_types"), rq.Card8("total_types"), rq.Card8("first_sym"),
                    rq.Card16("total_syms"), rq.Card8("n_syms"), rq.Card8("first_act"),
                    rq.Card16("total_acts"), rq.Card8("n_acts"),
                    *[rq.Card8(f"{k}_{n}") for n in _RANGES for k in ("first", "n", "total")],
                    rq.Pad(1), rq.Card16("virtual_mods"), rq.Binary("sections"))


class SetMap(rq.Request):
    """sections: the parts' bytes, already in the client's order."""
    _request = _req(9, rq.Card16("device_spec"), rq.Card16("present"), rq.Card16("flags"),
                    rq.Card8("min_key_code"), rq.Card8("max_key_code"), rq.Card8("first_type"),
                    rq.Card8("n_types"), rq.Card8("first_sym"), rq.Card8("n_syms"),
                    rq.Card16("total_syms"), rq.Card8("first_act"), rq.Card8("n_acts"),
                    rq.Card16("total_acts"),
                    *[rq.Card8(f"{k}_{n}") for n in _RANGES for k in ("first", "n", "total")],
                    rq.Card16("virtual_mods"), rq.Binary("sections"))


def _event(*fields):
    return rq.Struct(rq.Card8("type"), rq.Card8("xkb_type"), rq.Card16("sequence_number"),
                     rq.Card32("time"), rq.Card8("device_id"), *fields)


class StateNotify(rq.Event):
    _code = None
    _fields = _event(rq.Card8("mods"), rq.Card8("base_mods"), rq.Card8("latched_mods"),
                     rq.Card8("locked_mods"), rq.Card8("group"), rq.Int16("base_group"),
                     rq.Int16("latched_group"), rq.Card8("locked_group"),
                     rq.Card8("compat_state"), rq.Card8("grab_mods"),
                     rq.Card8("compat_grab_mods"), rq.Card8("lookup_mods"),
                     rq.Card8("compat_lookup_mods"), rq.Card16("ptr_buttons"),
                     rq.Card16("changed"), rq.Card8("keycode"), rq.Card8("event_type"),
                     rq.Card8("request_major"), rq.Card8("request_minor"))


class ControlsNotify(rq.Event):
    _code = None
    _fields = _event(rq.Card8("num_groups"), rq.Pad(2), rq.Card32("changed_controls"),
                     rq.Card32("enabled_controls"), rq.Card32("enabled_control_changes"),
                     rq.Card8("keycode"), rq.Card8("event_type"), rq.Card8("request_major"),
                     rq.Card8("request_minor"), rq.Pad(4))


class OtherNotify(rq.Event):
    """A sub-type without a class of its own: its bytes."""
    _code = None
    _fields = _event(rq.Binary("rest", 23))


class Xkb:
    """The extension on one display: its codes, its requests with errors
    caught, and its events decoded by sub-type."""

    def __init__(self, d):
        self.d = d
        ext = d.query_extension("XKEYBOARD")
        assert ext.present, "no XKEYBOARD"
        self.major, self.event_base, self.error_base = \
            ext.major_opcode, ext.first_event, ext.first_error
        classes = {STATE: StateNotify, CONTROLS: ControlsNotify}
        for sub in range(12):
            d.display.add_extension_event(self.event_base, classes.get(sub, OtherNotify), sub)
        self.errors = ErrorCatcher()

    def do(self, cls, **fields):
        cls(display=self.d.display, onerror=self.errors, opcode=self.major, **fields)
        roundtrip(self.d)

    def ask(self, cls, **fields):
        return cls(display=self.d.display, opcode=self.major, **fields)

    def use(self, major=1, minor=0):
        return self.ask(UseExtension, wanted_major=major, wanted_minor=minor).supported

    def select(self, affect_which, clear=0, select_all=0, affect_map=0, map=0, details=b"",
               device=CORE_KBD):
        self.do(SelectEvents, device_spec=device, affect_which=affect_which, clear=clear,
                select_all=select_all, affect_map=affect_map, map=map, details=details)

    def flags(self, change, value, ctrls=0, auto_ctrls=0, auto_values=0, device=CORE_KBD):
        return self.ask(PerClientFlags, device_spec=device, change=change, value=value,
                        ctrls_to_change=ctrls, auto_ctrls=auto_ctrls, auto_values=auto_values)

    def bell(self, percent, bell_class=0x300, bell_id=0x400, force=0, event_only=0, pitch=0,
             duration=0, name=0, window=0, device=CORE_KBD):
        self.do(Bell, device_spec=device, bell_class=bell_class, bell_id=bell_id,
                percent=percent, force_sound=force, event_only=event_only, pitch=pitch,
                duration=duration, name=name, window=window)

    def state(self, device=CORE_KBD):
        return self.ask(GetState, device_spec=device)

    def latch_lock(self, affect_locks=0, locks=0, affect_latches=0, latches=0, device=CORE_KBD):
        self.do(LatchLockState, device_spec=device, affect_mod_locks=affect_locks,
                mod_locks=locks, lock_group=0, group_lock=0, affect_mod_latches=affect_latches,
                mod_latches=latches, latch_group=0, group_latch=0)

    def controls(self, device=CORE_KBD):
        return self.ask(GetControls, device_spec=device)

    def set_controls(self, current, device=CORE_KBD, **changes):
        """SetControls with the fields of a GetControls reply, some replaced."""
        fields = dict(
            affect_internal_real=0, internal_real=0, affect_ignore_lock_real=0,
            ignore_lock_real=0, affect_internal_vmods=0, internal_vmods=0,
            affect_ignore_lock_vmods=0, ignore_lock_vmods=0, mk_dflt_btn=current.mk_dflt_btn,
            groups_wrap=current.groups_wrap, ax_options=current.ax_options,
            affect_enabled_ctrls=0, enabled_ctrls=0, change_ctrls=0,
            mk_curve=current.mk_curve, ax_timeout=current.ax_timeout,
            ax_timeout_mask=current.ax_timeout_mask,
            ax_timeout_values=current.ax_timeout_values,
            ax_timeout_opts_mask=current.ax_timeout_opts_mask,
            ax_timeout_opts_values=current.ax_timeout_opts_values,
            per_key_repeat=current.per_key_repeat,
            **{n: getattr(current, n) for n in _DELAYS})
        fields.update(changes)
        self.do(SetControls, device_spec=device, **fields)

    def get_map(self, device=CORE_KBD, **fields):
        """GetMap with the given fields, the others 0."""
        names = [f.name for f in GetMap._request.static_fields if f.name]
        values = {n: 0 for n in names if n not in ("opcode", "device_spec")}
        values.update(fields)
        return self.ask(GetMap, device_spec=device, **values)

    def set_map(self, device=CORE_KBD, sections=b"", **fields):
        """SetMap of the keyboard's own keycode range with the given fields,
        the others 0."""
        names = [f.name for f in SetMap._request.static_fields if f.name]
        values = {n: 0 for n in names if n not in ("opcode", "device_spec")}
        values.update(min_key_code=self.d.display.info.min_keycode,
                      max_key_code=self.d.display.info.max_keycode)
        values.update(fields)
        self.do(SetMap, device_spec=device, sections=sections, **values)

    def take_errors(self):
        got, self.errors.errors = self.errors.errors, []
        return got

    def events(self, sub=None):
        """The extension events queued so far (of one sub-type)."""
        roundtrip(self.d)
        out = []
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == self.event_base and (sub is None or e.xkb_type == sub):
                out.append(e)
        return out
