// An extension input device for tests, added only when the environment
// variable XCORVANE_TEST_DEVICE is set, so a normal run has no extension
// device. "1" gives keys 8 to 255 (key 8 a Shift modifier), five buttons,
// two absolute axes with a motion history, a focus and proximity; a
// comma-separated list changes that: "nokeys", "buttons=N", "axes=N",
// "unmapped=N" (physical button N maps to 0), "off" (not started, so
// disabled until a client opens it), "feedbacks=LETTERS" (k keyboard,
// p pointer, s string, i integer, l LED, b bell). When
// XCORVANE_TEST_DEVICE_LOG names a file, the feedbacks' control and bell
// procedures append what they were given there, one line each, for tests
// to read back. Its events come from the test input channel and join the
// input queue as a driver's would; as the core pointer it moves the sprite
// and presses core buttons.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/xalloc.h"
#include "core/input/devices.h"
#include "extensions/xinput/xinput.h"
#include "hw/corvane/common/cvn.h"
#include "os/os.h"
#include "render/mipointer.h"

namespace {

constexpr KeyCode FirstKey = 8;
constexpr KeyCode LastKey = 255;
constexpr CARD8 ShiftMask = 1;
constexpr int HistorySize = 64;
constexpr int AxisMax = 1000;

struct Shape {
    bool keys = true;
    int buttons = 5;
    int axes = 2;
    int unmapped = -1;
    bool off = false;
    char feedbacks[8] = {};
};

Shape shape;
InputDevice* testDevice;

// The motion history: a ring of time and axis values.
struct History {
    CARD32* entries; // HistorySize rows of 1 + axes words
    int next;
    int count;
};
History history;

std::size_t RowWords() {
    return 1 + static_cast<std::size_t>(shape.axes);
}

bool ParseShape(const char* text, Shape* out) {
    Shape s;
    if (std::strcmp(text, "1") != 0) {
        const char* p = text;
        while (*p) {
            const char* end = std::strchr(p, ',');
            std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
            auto number = [&](const char* key, int* value) {
                std::size_t k = std::strlen(key);
                if (n <= k || std::strncmp(p, key, k) != 0) return false;
                *value = std::atoi(p + k);
                return true;
            };
            if (n == 6 && std::strncmp(p, "nokeys", 6) == 0) {
                s.keys = false;
            } else if (n == 3 && std::strncmp(p, "off", 3) == 0) {
                s.off = true;
            } else if (n > 10 && n < 10 + sizeof s.feedbacks &&
                       std::strncmp(p, "feedbacks=", 10) == 0) {
                std::memcpy(s.feedbacks, p + 10, n - 10);
                if (std::strspn(s.feedbacks, "kpsilb") != n - 10) return false;
            } else if (!number("buttons=", &s.buttons) && !number("axes=", &s.axes) &&
                       !number("unmapped=", &s.unmapped)) {
                return false;
            }
            p += n;
            if (*p == ',') p++;
        }
    }
    if (s.buttons < 0 || s.buttons > 255 || s.axes < 0) return false;
    *out = s;
    return true;
}

// One line of what a feedback procedure heard.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
    const char* path = std::getenv("XCORVANE_TEST_DEVICE_LOG");
    if (!path || !*path) return;
    std::FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

void TestBell(int percent, InputDevice*, pointer, int feedbackClass) {
    Note("bell %d class %d", percent, feedbackClass);
}

void TestKbdCtrl(InputDevice*, KeyboardControl* c) {
    Note("keyboard click %d bell %d pitch %d duration %d leds %#lx repeat %d", c->click, c->bell,
         c->bell_pitch, c->bell_duration, static_cast<unsigned long>(c->leds), c->autoRepeat);
}

void TestPtrCtrl(InputDevice*, PointerControl* c) {
    Note("pointer %d/%d threshold %d", c->num, c->den, c->threshold);
}

void TestIntegerCtrl(InputDevice*, IntegerControl* c) {
    Note("integer %d", c->integer_displayed);
}

void TestStringCtrl(InputDevice*, StringControl* c) {
    Note("string %d", c->num_symbols_displayed);
}

void TestBellCtrl(InputDevice*, BellControl* c) {
    Note("bell percent %d pitch %d duration %d", c->percent, c->pitch, c->duration);
}

void TestLedCtrl(InputDevice*, LedControl* c) {
    Note("leds %#lx mask %#lx", static_cast<unsigned long>(c->led_values),
         static_cast<unsigned long>(c->led_mask));
}

constexpr KeySym StringSyms[] = {0x30, 0x31, 0x32, 0x33};
constexpr Mask TestLeds = 0x7;

bool InitFeedbacks(InputDevice* device) {
    for (const char* f = shape.feedbacks; *f; f++) {
        bool ok = true;
        switch (*f) {
        case 'k':
            ok = InitKbdFeedbackClassDeviceStruct(device, TestBell, TestKbdCtrl);
            break;
        case 'p':
            ok = InitPtrFeedbackClassDeviceStruct(device, TestPtrCtrl);
            break;
        case 's':
            ok = InitStringFeedbackClassDeviceStruct(device, TestStringCtrl, 3, 4, StringSyms);
            break;
        case 'i':
            ok = InitIntegerFeedbackClassDeviceStruct(device, TestIntegerCtrl);
            break;
        case 'l':
            ok = InitLedFeedbackClassDeviceStruct(device, TestLedCtrl);
            if (ok) device->leds->ctrl.led_mask = TestLeds;
            break;
        default:
            ok = InitBellFeedbackClassDeviceStruct(device, TestBell, TestBellCtrl);
            break;
        }
        if (!ok) return false;
    }
    return true;
}

int TestMotionProc(InputDevice*, TimeCoord* buffer, CARD32 start, CARD32 stop, Screen*) {
    auto* out = reinterpret_cast<CARD8*>(buffer);
    int n = 0;
    std::size_t words = RowWords();
    for (int i = 0; i < history.count; i++) {
        int row = (history.next - history.count + i + HistorySize) % HistorySize;
        const CARD32* entry = history.entries + static_cast<std::size_t>(row) * words;
        if (entry[0] < start || entry[0] > stop) continue;
        std::memcpy(out + static_cast<std::size_t>(n) * words * 4, entry, words * 4);
        n++;
    }
    return n;
}

void Remember(CARD32 time, const int* values) {
    if (!history.entries) return;
    CARD32* entry = history.entries + static_cast<std::size_t>(history.next) * RowWords();
    entry[0] = time;
    for (int i = 0; i < shape.axes; i++)
        entry[1 + i] = static_cast<CARD32>(values[i]);
    history.next = (history.next + 1) % HistorySize;
    if (history.count < HistorySize) history.count++;
}

// Both valuator modes work; the resolutions are the device's to keep.
int TestSwitchMode(InputDevice*, int mode) {
    return mode == Relative || mode == Absolute ? Success : BadMode;
}

int TestControl(InputDevice*, const DeviceResolutionControl*) {
    return Success;
}

constexpr CvnDeviceOps testOps{TestSwitchMode, TestControl};

int TestDeviceProc(InputDevice* device, int what) {
    switch (what) {
    case DeviceInit: {
        if (shape.keys) {
            KeySym map[LastKey - FirstKey + 1] = {};
            KeySyms keySyms{map, FirstKey, LastKey, 1};
            CARD8 modifiers[256] = {};
            modifiers[FirstKey] = ShiftMask;
            if (!InitKeyClassDeviceStruct(device, &keySyms, modifiers)) return BadAlloc;
        }
        if (shape.buttons) {
            CARD8 buttonMap[256];
            for (int i = 0; i <= shape.buttons; i++)
                buttonMap[i] = static_cast<CARD8>(i);
            if (shape.unmapped > 0 && shape.unmapped <= shape.buttons)
                buttonMap[shape.unmapped] = 0;
            if (!InitButtonClassDeviceStruct(device, shape.buttons, buttonMap)) return BadAlloc;
        }
        if (shape.axes) {
            history.entries = XcallocArray<CARD32>(HistorySize * RowWords());
            history.next = history.count = 0;
            if (!history.entries || !InitValuatorClassDeviceStruct(
                                        device, shape.axes, TestMotionProc, HistorySize, Absolute))
                return BadAlloc;
            // Resolutions from 100 to 1000 for the control to change.
            for (int axis = 0; axis < shape.axes; axis++)
                InitValuatorAxisStruct(device, axis, 0, AxisMax, 1000, 100, 1000);
            cvnSetDeviceOps(device, &testOps);
        }
        if (!InitFocusClassDeviceStruct(device) || !InitProximityClassDeviceStruct(device) ||
            !InitFeedbacks(device))
            return BadAlloc;
        AssignTypeAndName(device, dev_type[0].type, "test device");
        break;
    }
    case DeviceOn:
        device->on = TRUE;
        break;
    case DeviceOff:
        device->on = FALSE;
        break;
    case DeviceClose:
        device->on = FALSE;
        Xfree(history.entries);
        history = {};
        if (testDevice == device) testDevice = nullptr;
        break;
    default:
        break;
    }
    return Success;
}

} // namespace

void cvnInitTestDevice() {
    const char* wanted = std::getenv("XCORVANE_TEST_DEVICE");
    if (!wanted || !*wanted) return;
    if (!ParseShape(wanted, &shape)) {
        ErrorF("test device: cannot read \"%s\"\n", wanted);
        return;
    }
    // QueryDeviceState could not describe the valuators of such a device.
    if (shape.axes > MaxExtensionDeviceAxes) {
        ErrorF("test device: %d axes are more than an extension device may have (%d)\n", shape.axes,
               MaxExtensionDeviceAxes);
        return;
    }
    testDevice = AddInputDevice(TestDeviceProc, !shape.off);
    if (!testDevice) {
        ErrorF("cannot add the test device\n");
        return;
    }
    RegisterOtherDevice(testDevice);
}

namespace {

// As the core pointer the device moves the sprite with axes 0 and 1 and
// presses core buttons.
void PostAsCorePointer(const CARD8* bytes, int first, int count) {
    CARD32 now = GetTimeInMillis();
    if (bytes[0] == DeviceMotionNotify) {
        if (first != 0 || count < 2) return;
        INT32 xy[2];
        std::memcpy(xy, bytes + 4, sizeof xy);
        miPointerAbsoluteCursor(xy[0], xy[1], now);
        return;
    }
    if (bytes[0] != DeviceButtonPress && bytes[0] != DeviceButtonRelease) return;
    xEvent event{};
    event.u.u.type = bytes[0] == DeviceButtonPress ? ButtonPress : ButtonRelease;
    event.u.u.detail = bytes[1];
    int x, y;
    miPointerPosition(&x, &y);
    event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    event.u.keyButtonPointer.time = now;
    cvneqEnqueue(&event);
}

} // namespace

void cvnTestDeviceEvent(const CARD8* bytes, std::size_t length) {
    InputDevice* dev = testDevice;
    if (!dev || length < 4) return;
    int first = bytes[2], count = bytes[3];
    if (length != 4 + 4 * static_cast<std::size_t>(count)) return;
    if (dev == inputInfo.pointer) {
        PostAsCorePointer(bytes, first, count);
        return;
    }
    // The driver reports what it is told, valuators of axes it has not got
    // included: the device's event processing must cope.
    constexpr int MaxEvents = 1 + 255 / MaxValuatorsPerEvent + 1;
    xEvent events[MaxEvents] = {};
    auto* head = reinterpret_cast<CARD8*>(&events[0]);
    head[0] = bytes[0];
    head[1] = bytes[1];
    CARD32 now = GetTimeInMillis();
    std::memcpy(head + 4, &now, 4);
    head[DeviceIdAt] = static_cast<CARD8>(dev->id | (count ? MoreEventsBit : 0));
    int n = 1;
    for (int done = 0; done < count; n++) {
        auto* v = reinterpret_cast<CARD8*>(&events[n]);
        int take = count - done < MaxValuatorsPerEvent ? count - done : MaxValuatorsPerEvent;
        v[0] = static_cast<CARD8>(DeviceValuator);
        v[1] = static_cast<CARD8>(dev->id | (done + take < count ? MoreEventsBit : 0));
        v[DeviceValuatorCountAt] = static_cast<CARD8>(take);
        v[DeviceValuatorFirstAt] = static_cast<CARD8>(first + done);
        std::memcpy(v + DeviceValuatorValuesAt, bytes + 4 + 4 * done,
                    4 * static_cast<std::size_t>(take));
        done += take;
    }
    if (bytes[0] == DeviceMotionNotify && dev->valuator &&
        first + count <= dev->valuator->numAxes) {
        int values[MaxExtensionDeviceAxes];
        std::memcpy(values, dev->valuator->axisVal, sizeof(int) * dev->valuator->numAxes);
        std::memcpy(values + first, bytes + 4, 4 * static_cast<std::size_t>(count));
        Remember(now, values);
    }
    cvneqEnqueueGroup(events, n);
}
