// An input device's feedbacks: reading them, changing one, and ringing a
// keyboard or bell feedback.
#include <cstdint>
#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/reply.h"
#include "core/dispatch/requestview.h"
#include "core/swap/swap.h"
#include "extensions/xinput/xinput.h"
#include "os/io.h"
#include "os/opaque.h"

namespace {

// Reports and changes the state of a device's feedbacks, which hang off the InputDevice as one
// linked list per class, and computes how loud a bell rings. A read walks the lists twice, to size
// the data and then to append one state record per feedback. A change selects the list by class,
// checks the request length, finds the feedback by id and passes the control record to that
// class's Change function, which swaps it in place and applies it, calling CtrlProc if there is
// one. Those functions do no bounds checks, so the length check must come first.
constexpr int X_GetFeedbackControl = 22;
constexpr int X_ChangeFeedbackControl = 23;
constexpr int X_DeviceBell = 32;

// These values stand first in each state record sent, and select the feedback list in change and
// bell requests.
constexpr CARD8 KbdClass = 0;
constexpr CARD8 PtrClass = 1;
constexpr CARD8 StringClass = 2;
constexpr CARD8 IntegerClass = 3;
constexpr CARD8 LedClass = 4;
constexpr CARD8 BellClass = 5;

// The bits are read per class, so values repeat: 0x01 is the key click for a keyboard but the
// acceleration numerator for a pointer, and 0x04 is a pitch or a threshold.
constexpr Mask DvKeyClickPercent = 0x01;
constexpr Mask DvPercent = 0x02;
constexpr Mask DvPitch = 0x04;
constexpr Mask DvDuration = 0x08;
constexpr Mask DvLed = 0x10;
constexpr Mask DvKey = 0x40;
constexpr Mask DvAutoRepeatMode = 0x80;
constexpr Mask DvAccelNum = 0x01;
constexpr Mask DvAccelDenom = 0x02;
constexpr Mask DvThreshold = 0x04;

// Sizes of the state records, head included: a keyboard's 52 is 4 of head, 2 + 2 for pitch and
// duration, 4 + 4 for the LED words, 3 single bytes, a pad and 32 bytes of key bits. Each must
// equal what the matching CopySwap function writes, because the reply buffer is sized from these
// numbers and the writer is given no end to stop at.
constexpr std::size_t KbdStateBytes = 52;
constexpr std::size_t PtrStateBytes = 12;
constexpr std::size_t IntegerStateBytes = 16;
constexpr std::size_t LedStateBytes = 12;
constexpr std::size_t BellStateBytes = 12;
// Request lengths in units: the 12-byte head and the control record.
constexpr CARD32 KbdControlUnits = 8;
constexpr CARD32 PtrControlUnits = 6;
// The fixed part only, 12 + 8 bytes; ProcXChangeFeedbackControl adds one unit per key sym.
constexpr CARD32 StringControlUnits = 5;
constexpr CARD32 IntegerControlUnits = 5;
constexpr CARD32 LedControlUnits = 6;
constexpr CARD32 BellControlUnits = 6;
// Offsets in the Change functions count from here, so the symbol count at record offset 6 is
// request byte 18.
constexpr std::size_t ControlAt = 12;

// Fields of a control record whose length has been checked.
struct ControlReader {
    const CARD8* at;
    CARD8 Card8(std::size_t off) const { return at[off]; }
    // The cast restores the sign: 0xFFFF becomes -1, the request for a default.
    INT16 Int16(std::size_t off) const { return static_cast<INT16>(LoadAt<CARD16>(at + off)); }
    CARD16 Card16(std::size_t off) const { return LoadAt<CARD16>(at + off); }
    CARD32 Card32(std::size_t off) const { return LoadAt<CARD32>(at + off); }
};

// 4 bytes of head, 2 + 2 for the two counts, then 4 per supported key sym: 3 symbols make 20
// bytes.
std::size_t StringStateBytes(const StringFeedbackClass* s) {
    return 8 + 4 * static_cast<std::size_t>(s->ctrl.num_symbols_supported);
}

// The length covers the whole record, these 4 bytes included, so a reader can step from one record
// to the next.
void Head(WireWriter& w, CARD8 cls, CARD8 id, std::size_t length) {
    w.Put8(cls);
    w.Put8(id);
    w.Put16(static_cast<CARD16>(length));
}

// Unlike the SendXIError calls, this reports the offending value. A negative one is converted, so
// -5 goes out as 0xFFFFFFFB.
int Refuse(Client* client, XID value, int error) {
    SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_ChangeFeedbackControl, value,
                      error);
    return error;
}

// A percent of -1 is the default, else 0 to 100.
bool TakePercent(int value, int fallback, int* out) {
    // The fallback passes the same range check, and *out is written only on success. With a
    // fallback of 50, -1 gives 50, while -2 and 101 fail.
    if (value == -1) value = fallback;
    if (value < 0 || value > 100) return false;
    *out = value;
    return true;
}

// A pitch or duration of -1 is the default; other negatives are refused.
bool TakeNonNegative(int value, int fallback, int* out) {
    if (value == -1) value = fallback;
    // Zero passes and there is no upper limit here; the callers read signed 16-bit fields, so
    // 32767 is the largest that arrives.
    if (value < 0) return false;
    *out = value;
    return true;
}

} // namespace

// Like the CopySwap functions below, writes one record at *buf in the client's byte order and
// moves *buf past it, so that calls can be chained over one buffer. The caller must have reserved
// the record's full size.
void CopySwapKbdFeedback(Client* client, KbdFeedbackClass* k, CARD8** buf) {
    WireWriter w{*buf, client->swapped != 0};
    Head(w, KbdClass, k->ctrl.id, KbdStateBytes);
    w.Put16(static_cast<CARD16>(k->ctrl.bell_pitch));
    w.Put16(static_cast<CARD16>(k->ctrl.bell_duration));
    w.Put32(static_cast<CARD32>(k->ctrl.leds));
    // The LEDs that are on: the same bits.
    w.Put32(static_cast<CARD32>(k->ctrl.leds));
    w.Put8(k->ctrl.autoRepeat ? 1 : 0);
    w.Put8(static_cast<CARD8>(k->ctrl.click));
    w.Put8(static_cast<CARD8>(k->ctrl.bell));
    // Pads the three single bytes so that the key bits start at offset 20.
    w.Skip(1);
    // One bit per key code, 32 * 8 = 256 of them; single bytes need no swapping.
    w.Bytes(k->ctrl.autoRepeats, 32);
    *buf = w.at;
}

void CopySwapPtrFeedback(Client* client, PtrFeedbackClass* p, CARD8** buf) {
    WireWriter w{*buf, client->swapped != 0};
    Head(w, PtrClass, p->ctrl.id, PtrStateBytes);
    // Two pad bytes bring 4 + 2 + 3 * 2 to the 12 of PtrStateBytes.
    w.Skip(2);
    w.Put16(static_cast<CARD16>(p->ctrl.num));
    w.Put16(static_cast<CARD16>(p->ctrl.den));
    w.Put16(static_cast<CARD16>(p->ctrl.threshold));
    *buf = w.at;
}

void CopySwapStringFeedback(Client* client, StringFeedbackClass* s, CARD8** buf) {
    WireWriter w{*buf, client->swapped != 0};
    Head(w, StringClass, s->ctrl.id, StringStateBytes(s));
    w.Put16(static_cast<CARD16>(s->ctrl.max_symbols));
    w.Put16(static_cast<CARD16>(s->ctrl.num_symbols_supported));
    // Runs to the same count StringStateBytes sized the record by; the two must stay in step. The
    // symbols on display are not part of the record.
    for (int i = 0; i < s->ctrl.num_symbols_supported; i++)
        w.Put32(s->ctrl.symbols_supported[i]);
    *buf = w.at;
}

void CopySwapIntegerFeedback(Client* client, IntegerFeedbackClass* i, CARD8** buf) {
    WireWriter w{*buf, client->swapped != 0};
    Head(w, IntegerClass, i->ctrl.id, IntegerStateBytes);
    w.Put32(static_cast<CARD32>(i->ctrl.resolution));
    w.Put32(static_cast<CARD32>(i->ctrl.min_value));
    w.Put32(static_cast<CARD32>(i->ctrl.max_value));
    *buf = w.at;
}

void CopySwapLedFeedback(Client* client, LedFeedbackClass* l, CARD8** buf) {
    WireWriter w{*buf, client->swapped != 0};
    Head(w, LedClass, l->ctrl.id, LedStateBytes);
    w.Put32(static_cast<CARD32>(l->ctrl.led_mask));
    w.Put32(static_cast<CARD32>(l->ctrl.led_values));
    *buf = w.at;
}

void CopySwapBellFeedback(Client* client, BellFeedbackClass* b, CARD8** buf) {
    WireWriter w{*buf, client->swapped != 0};
    Head(w, BellClass, b->ctrl.id, BellStateBytes);
    w.Put8(static_cast<CARD8>(b->ctrl.percent));
    // Puts pitch and duration at offsets 8 and 10, where ChangeBellFeedback reads them in a
    // control record.
    w.Skip(3);
    w.Put16(static_cast<CARD16>(b->ctrl.pitch));
    w.Put16(static_cast<CARD16>(b->ctrl.duration));
    *buf = w.at;
}

// Both passes must visit the same lists: a class added only to the second would write past the
// buffer. A device with one keyboard feedback and one bell gives a count of 2 and 52 + 12 = 64
// bytes.
int ProcXGetFeedbackControl(Client* client) {
    InputDevice* dev = XIRequestDevice(client, X_GetFeedbackControl, 4);
    if (!dev) return Success;
    std::size_t total = 0, count = 0;
    for (auto* k = dev->kbdfeed; k; k = k->next, count++)
        total += KbdStateBytes;
    for (auto* p = dev->ptrfeed; p; p = p->next, count++)
        total += PtrStateBytes;
    for (auto* s = dev->stringfeed; s; s = s->next, count++)
        total += StringStateBytes(s);
    for (auto* i = dev->intfeed; i; i = i->next, count++)
        total += IntegerStateBytes;
    for (auto* l = dev->leds; l; l = l->next, count++)
        total += LedStateBytes;
    for (auto* b = dev->bell; b; b = b->next, count++)
        total += BellStateBytes;
    // A device with no feedback of any class gets an error rather than an empty reply, which also
    // means the allocation below is never of zero bytes.
    if (count == 0) {
        SendXIError(client, X_GetFeedbackControl, BadMatch);
        return Success;
    }
    // The sizes above are all multiples of 4, so the rounding only matters if a record of another
    // size is added.
    XPtr<CARD8> data(XcallocArray<CARD8>((total + 3) / 4 * 4));
    if (!data) {
        SendXIError(client, X_GetFeedbackControl, BadAlloc);
        return Success;
    }
    CARD8* at = data.get();
    for (auto* k = dev->kbdfeed; k; k = k->next)
        CopySwapKbdFeedback(client, k, &at);
    for (auto* p = dev->ptrfeed; p; p = p->next)
        CopySwapPtrFeedback(client, p, &at);
    for (auto* s = dev->stringfeed; s; s = s->next)
        CopySwapStringFeedback(client, s, &at);
    for (auto* i = dev->intfeed; i; i = i->next)
        CopySwapIntegerFeedback(client, i, &at);
    for (auto* l = dev->leds; l; l = l->next)
        CopySwapLedFeedback(client, l, &at);
    for (auto* b = dev->bell; b; b = b->next)
        CopySwapBellFeedback(client, b, &at);
    CARD8 head[32];
    StartXIReply(client, head, 0);
    // The count is stored in the server's order, while the records in data are already in the
    // client's and must not be swapped again.
    StoreAt<CARD16>(head + 8, static_cast<CARD16>(count));
    WriteXIDataReply(client, xiFeedbackReplyLayout, head, data.get(), total);
    return Success;
}

// Changes are made on a copy and stored in one go after the last check, so a request refused at
// any field leaves the feedback as it was and CtrlProc uncalled. The swap alters the request
// buffer itself, so this may run only once per request.
int ChangeKbdFeedback(Client* client, InputDevice* dev, Mask mask, KbdFeedbackClass* k,
                      CARD8* control) {
    if (client->swapped) SwapFields16(control, 8, 10), SwapFields32(control, 12, 16);
    ControlReader req{control};
    KeyboardControl ctrl = k->ctrl;
    if (mask & DvKeyClickPercent) {
        // The byte is signed: 0xFF is -1 and asks for the default, 0xFE is -2 and is refused.
        int t = static_cast<INT8>(req.Card8(6));
        if (!TakePercent(t, defaultKeyboardControl.click, &ctrl.click))
            return Refuse(client, static_cast<XID>(t), BadValue);
    }
    if (mask & DvPercent) {
        int t = static_cast<INT8>(req.Card8(7));
        if (!TakePercent(t, defaultKeyboardControl.bell, &ctrl.bell))
            return Refuse(client, static_cast<XID>(t), BadValue);
    }
    if (mask & DvPitch) {
        int t = req.Int16(8);
        if (!TakeNonNegative(t, defaultKeyboardControl.bell_pitch, &ctrl.bell_pitch))
            return Refuse(client, static_cast<XID>(t), BadValue);
    }
    if (mask & DvDuration) {
        int t = req.Int16(10);
        if (!TakeNonNegative(t, defaultKeyboardControl.bell_duration, &ctrl.bell_duration))
            return Refuse(client, static_cast<XID>(t), BadValue);
    }
    if (mask & DvLed) {
        Mask ledMask = req.Card32(12), values = req.Card32(16);
        // Only the LEDs named in ledMask change: with leds 0101, ledMask 0110 and values 0010 the
        // result is 0001 | 0010 = 0011 in binary.
        ctrl.leds = (ctrl.leds & ~ledMask) | (ledMask & values);
    }
    // -1 means no key was given, a value no CARD8 can hold; the auto-repeat step then sets the
    // mode of the whole keyboard.
    int key = -1;
    if (mask & DvKey) {
        key = req.Card8(4);
        // Key codes start at 8 in the X protocol. The upper end needs no test, since 255 lands in
        // byte 31, the last of the 32.
        if (key < 8) return Refuse(client, static_cast<XID>(key), BadValue);
        // The key only says whose auto-repeat to set, so it is refused when no mode comes with it.
        if (!(mask & DvAutoRepeatMode)) return Refuse(client, static_cast<XID>(key), BadMatch);
    }
    if (mask & DvAutoRepeatMode) {
        unsigned mode = req.Card8(5);
        // 0 is off, 1 is on and 2 is the default.
        if (mode > 2) return Refuse(client, mode, BadValue);
        if (key == -1) {
            ctrl.autoRepeat = mode == 2 ? defaultKeyboardControl.autoRepeat : mode == 1;
        } else {
            // Key 38 is bit 38 & 7 = 6 of byte 38 >> 3 = 4, so mode 1 sets 0x40 there.
            CARD8 bit = static_cast<CARD8>(1u << (key & 7));
            CARD8& byte = ctrl.autoRepeats[key >> 3];
            // The default is no per-key bits.
            if (mode == 1)
                byte |= bit;
            else
                byte &= static_cast<CARD8>(~bit);
        }
    }
    // Nothing can be refused from here on. CtrlProc is given the stored state, so the store comes
    // first.
    k->ctrl = ctrl;
    if (k->CtrlProc) k->CtrlProc(dev, &k->ctrl);
    return Success;
}

int ChangePtrFeedback(Client* client, InputDevice* dev, Mask mask, PtrFeedbackClass* p,
                      CARD8* control) {
    if (client->swapped) SwapFields16(control, 6, 8, 10);
    ControlReader req{control};
    PointerControl ctrl = p->ctrl;
    if (mask & DvAccelNum) {
        int t = req.Int16(6);
        if (t == -1) t = defaultPointerControl.num;
        if (t < 0) return Refuse(client, static_cast<XID>(t), BadValue);
        ctrl.num = t;
    }
    if (mask & DvAccelDenom) {
        int t = req.Int16(8);
        if (t == -1) t = defaultPointerControl.den;
        // Zero is refused here, though num and threshold allow it, because den is the divisor of
        // the acceleration.
        if (t <= 0) return Refuse(client, static_cast<XID>(t), BadValue);
        ctrl.den = t;
    }
    if (mask & DvThreshold) {
        int t = req.Int16(10);
        if (t == -1) t = defaultPointerControl.threshold;
        if (t < 0) return Refuse(client, static_cast<XID>(t), BadValue);
        ctrl.threshold = t;
    }
    p->ctrl = ctrl;
    if (p->CtrlProc) p->CtrlProc(dev, &p->ctrl);
    return Success;
}

int ChangeIntegerFeedback(Client* client, InputDevice* dev, Mask, IntegerFeedbackClass* i,
                          CARD8* control) {
    if (client->swapped) SwapFields32(control, 4);
    // The mask is not consulted: the record's one value is stored on every call.
    i->ctrl.integer_displayed = static_cast<int>(ControlReader{control}.Card32(4));
    if (i->CtrlProc) i->CtrlProc(dev, &i->ctrl);
    return Success;
}

// The key sym count is already in the server's order.
int ChangeStringFeedback(Client* client, InputDevice* dev, Mask, StringFeedbackClass* s,
                         CARD8* control) {
    ControlReader req{control};
    unsigned n = req.Card16(6);
    // The symbols can be swapped before n is held against max_symbols because the length check has
    // tied n to the request: 3 symbols mean 5 + 3 = 8 units, and the last one sits at request
    // bytes 28 to 31.
    if (client->swapped)
        for (unsigned i = 0; i < n; i++)
            SwapFieldAt<CARD32>(control, 8 + 4 * std::size_t{i});
    // Bounds the copy into symbols_displayed below.
    if (n > static_cast<unsigned>(s->ctrl.max_symbols)) return Refuse(client, n, BadValue);
    for (unsigned i = 0; i < n; i++) {
        KeySym sym = req.Card32(8 + 4 * std::size_t{i});
        bool supported = false;
        for (int j = 0; j < s->ctrl.num_symbols_supported && !supported; j++)
            supported = s->ctrl.symbols_supported[j] == sym;
        if (!supported) return Refuse(client, sym, BadMatch);
    }
    // Copying waits for a second pass so that an unsupported symbol late in the list leaves the
    // display untouched. An n of zero skips both loops and empties the display.
    for (unsigned i = 0; i < n; i++)
        s->ctrl.symbols_displayed[i] = req.Card32(8 + 4 * std::size_t{i});
    s->ctrl.num_symbols_displayed = static_cast<int>(n);
    if (s->CtrlProc) s->CtrlProc(dev, &s->ctrl);
    return Success;
}

int ChangeLedFeedback(Client* client, InputDevice* dev, Mask mask, LedFeedbackClass* l,
                      CARD8* control) {
    if (client->swapped) SwapFields32(control, 4, 8);
    ControlReader req{control};
    // Bits outside the feedback's led_mask are dropped, not refused. With led_mask 0x07, a request
    // of mask 0x0C and values 0x04 becomes 0x04 and 0x04, and led_values 0x01 ends as 0x05.
    Mask ledMask = req.Card32(4) & l->ctrl.led_mask;
    Mask values = req.Card32(8) & l->ctrl.led_mask;
    if (!(mask & DvLed)) return Success;
    // The procedure hears which LEDs change and to what.
    LedControl change{values, ledMask, l->ctrl.id};
    // Unlike in the other classes, the procedure runs before the new state is stored. It is given
    // a local, so it must not keep the pointer.
    if (l->CtrlProc) l->CtrlProc(dev, &change);
    l->ctrl.led_values = (l->ctrl.led_values & ~ledMask) | (ledMask & values);
    return Success;
}

int ChangeBellFeedback(Client* client, InputDevice* dev, Mask mask, BellFeedbackClass* b,
                       CARD8* control) {
    if (client->swapped) SwapFields16(control, 8, 10);
    ControlReader req{control};
    // The bell shares the keyboard's defaults: -1 takes the default keyboard bell volume, pitch or
    // duration.
    BellControl ctrl = b->ctrl;
    if (mask & DvPercent) {
        int t = static_cast<INT8>(req.Card8(4));
        if (!TakePercent(t, defaultKeyboardControl.bell, &ctrl.percent))
            return Refuse(client, static_cast<XID>(t), BadValue);
    }
    if (mask & DvPitch) {
        int t = req.Int16(8);
        if (!TakeNonNegative(t, defaultKeyboardControl.bell_pitch, &ctrl.pitch))
            return Refuse(client, static_cast<XID>(t), BadValue);
    }
    if (mask & DvDuration) {
        int t = req.Int16(10);
        if (!TakeNonNegative(t, defaultKeyboardControl.bell_duration, &ctrl.duration))
            return Refuse(client, static_cast<XID>(t), BadValue);
    }
    b->ctrl = ctrl;
    if (b->CtrlProc) b->CtrlProc(dev, &b->ctrl);
    return Success;
}

namespace {

// Null for an empty list or an unknown id; if an id occurs twice, the first feedback wins.
template <typename Feedback> Feedback* WithId(Feedback* list, CARD8 id) {
    while (list && list->ctrl.id != id)
        list = list->next;
    return list;
}

template <typename Feedback>
int ChangeOne(Client* client, InputDevice* dev, Mask mask, Feedback* list,
              int (*change)(Client*, InputDevice*, Mask, Feedback*, CARD8*)) {
    CARD8* control = client->requestBuffer + ControlAt;
    // The id is byte 1 of the record whatever the class, so it can be read before the class's own
    // swapping.
    Feedback* f = WithId(list, control[1]);
    if (!f) {
        SendXIError(client, X_ChangeFeedbackControl, BadMatch);
        return Success;
    }
    // A refusal has sent its own error.
    change(client, dev, mask, f, control);
    return Success;
}

} // namespace

int ProcXChangeFeedbackControl(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_ChangeFeedbackControl, 8);
    if (!dev) return Success;
    // Taken as it stands in the request head; the swapping here and in the Change functions covers
    // only the control record.
    Mask mask = req.Card32(4);
    CARD8 cls = req.Card8(9);
    CARD32 units = 0;
    switch (cls) {
    case KbdClass:
        units = KbdControlUnits;
        break;
    case PtrClass:
        units = PtrControlUnits;
        break;
    case StringClass: {
        CARD16 n = req.Card16(ControlAt + 6);
        // The length depends on this count, so it is swapped ahead of the rest and written back
        // for ChangeStringFeedback to read. From a swapped client a count of 3 reads as 0x0300, or
        // 768, until then.
        if (client->swapped) {
            n = Swap16(n);
            StoreAt<CARD16>(client->requestBuffer + ControlAt + 6, n);
        }
        units = StringControlUnits + n;
        break;
    }
    case IntegerClass:
        units = IntegerControlUnits;
        break;
    case LedClass:
        units = LedControlUnits;
        break;
    case BellClass:
        units = BellControlUnits;
        break;
    default:
        SendXIError(client, X_ChangeFeedbackControl, BadMatch);
        return Success;
    }
    // The match must be exact, so a request that is too long is refused too. This error is
    // returned, not sent here.
    if (client->reqLen != units) return BadLength;
    switch (cls) {
    case KbdClass:
        return ChangeOne(client, dev, mask, dev->kbdfeed, ChangeKbdFeedback);
    case PtrClass:
        return ChangeOne(client, dev, mask, dev->ptrfeed, ChangePtrFeedback);
    case StringClass:
        return ChangeOne(client, dev, mask, dev->stringfeed, ChangeStringFeedback);
    case IntegerClass:
        return ChangeOne(client, dev, mask, dev->intfeed, ChangeIntegerFeedback);
    case LedClass:
        return ChangeOne(client, dev, mask, dev->leds, ChangeLedFeedback);
    // Only BellClass is left, as the first switch has turned unknown classes away.
    default:
        return ChangeOne(client, dev, mask, dev->bell, ChangeBellFeedback);
    }
}

int ProcXDeviceBell(Client* client) {
    RequestView req(client);
    InputDevice* dev = XIRequestDevice(client, X_DeviceBell, 4);
    if (!dev) return Success;
    CARD8 id = req.Card8(5), cls = req.Card8(6);
    int percent = static_cast<INT8>(req.Card8(7));
    auto refuse = [&](XID value) {
        SendErrorToClient(client, static_cast<unsigned>(IReqCode), X_DeviceBell, value, BadValue);
        return Success;
    };
    if (percent < -100 || percent > 100) return refuse(static_cast<XID>(percent));
    // Both classes come down to a base volume, a procedure and an untyped pointer, so the
    // procedure is also given cls to tell what ctrl points to.
    int base;
    BellProcPtr proc;
    pointer ctrl;
    if (cls == KbdClass) {
        KbdFeedbackClass* k = WithId(dev->kbdfeed, id);
        if (!k) return refuse(id);
        base = k->ctrl.bell;
        proc = k->BellProc;
        ctrl = &k->ctrl;
    } else if (cls == BellClass) {
        BellFeedbackClass* b = WithId(dev->bell, id);
        if (!b) return refuse(id);
        base = b->ctrl.percent;
        proc = b->BellProc;
        ctrl = &b->ctrl;
    } else {
        return refuse(cls);
    }
    // A negative percent moves the volume from base towards 0, a positive one towards 100. With a
    // base of 50, -50 gives n = -25 and volume 25, while 50 gives n = 25 and volume 50 - 25 + 50 =
    // 75. A base within 0 to 100 keeps the result there.
    int n = base * percent / 100;
    int volume = percent < 0 ? base + n : base - n + percent;
    // A feedback without a bell procedure stays silent and the request still succeeds.
    if (proc) proc(volume, dev, ctrl, cls);
    return Success;
}
