// The simulated console: keyboard handles and focus, code pages, hardware
// ids, video modes, the profile, failure injection and the control socket.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/console/consolehooks.h"
#include "platform/os2/os2hooks.h"

namespace {

// The console is one state for the whole process. It is reset on both sides of a test, so that
// neither handles nor faults carry over.
class Console : public ::testing::Test {
  protected:
    void SetUp() override { consoleReset(); }
    void TearDown() override { consoleReset(); }
};

// The calls array is indexed by the value of the enumerator.
int Calls(ConsoleCall call) {
    return consoleQueryState().calls[static_cast<int>(call)];
}

TEST_F(Console, KeyboardsOpenCloseAndHandTheFocusOn) {
    // Handle 0 is the default keyboard, which needs no KbdOpen.
    ASSERT_EQ(KbdGetFocus(IO_WAIT, 0), NO_ERROR);
    HKBD h = 0;
    ASSERT_EQ(KbdOpen(&h), NO_ERROR);
    EXPECT_NE(h, 0);
    // The default keyboard holds the focus: the new handle may not take it
    // without waiting, and may not free what it does not hold.
    EXPECT_EQ(KbdGetFocus(IO_NOWAIT, h), ERROR_KBD_FOCUS_ALREADY_ACTIVE);
    EXPECT_EQ(KbdFreeFocus(h), ERROR_KBD_FOCUS_REQUIRED);
    ASSERT_EQ(KbdFreeFocus(0), NO_ERROR);
    ASSERT_EQ(KbdGetFocus(IO_WAIT, h), NO_ERROR);
    // A snapshot, which later calls do not change; it has to be queried again after KbdClose.
    ConsoleState s = consoleQueryState();
    EXPECT_EQ(s.focus, h);
    EXPECT_EQ(s.keyboard, h);
    EXPECT_EQ(s.handles, 1);
    // Closing frees its focus; the handle is gone.
    ASSERT_EQ(KbdClose(h), NO_ERROR);
    s = consoleQueryState();
    // No holder is -1, since 0 would mean the default keyboard.
    EXPECT_EQ(s.focus, -1);
    EXPECT_EQ(s.handles, 0);
    EXPECT_EQ(KbdClose(h), ERROR_KBD_INVALID_HANDLE);
    // The default keyboard was not opened and can't be closed either.
    EXPECT_EQ(KbdClose(0), ERROR_KBD_INVALID_HANDLE);
    EXPECT_EQ(KbdGetFocus(IO_WAIT, h), ERROR_KBD_INVALID_HANDLE);
    EXPECT_EQ(KbdSetCp(0, 0, 99), ERROR_KBD_INVALID_HANDLE);
}

TEST_F(Console, AWaitingFocusIsTakenOnceFreed) {
    ASSERT_EQ(KbdGetFocus(IO_WAIT, 0), NO_ERROR);
    HKBD h = 0;
    ASSERT_EQ(KbdOpen(&h), NO_ERROR);
    // A value that is no result of the call, so that a waiter still blocked can be told from one
    // that has returned.
    std::atomic<APIRET> rc{0xFFFF};
    std::thread waiter([&] { rc = KbdGetFocus(IO_WAIT, h); });
    // Gives the thread time to reach its wait; had the focus been granted at once, rc would have
    // changed by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rc.load(), 0xFFFFu);
    ASSERT_EQ(KbdFreeFocus(0), NO_ERROR);
    // The join comes before the checks, because only then is the result certain to be stored.
    waiter.join();
    EXPECT_EQ(rc.load(), NO_ERROR);
    EXPECT_EQ(consoleQueryState().focus, h);
}

// Opens keyboards until one is refused. The bound of 100 turns a missing limit into a failure
// rather than an endless loop, and the refused opens must not add to the number of handles.
TEST_F(Console, HandlesRunOut) {
    HKBD h;
    int opened = 0;
    while (KbdOpen(&h) == NO_ERROR)
        ASSERT_LT(++opened, 100);
    EXPECT_EQ(KbdOpen(&h), ERROR_KBD_NO_MORE_HANDLE);
    EXPECT_EQ(consoleQueryState().handles, opened);
}

TEST_F(Console, CodePagesAndHardwareIds) {
    HKBD h;
    ASSERT_EQ(KbdOpen(&h), NO_ERROR);
    EXPECT_EQ(KbdSetCp(0, 0, h), NO_ERROR);
    // Code page 0 is accepted and recorded as 0, not replaced by some other number.
    EXPECT_EQ(consoleQueryState().codePage, 0);
    EXPECT_EQ(KbdSetCp(0, 850, h), NO_ERROR);
    EXPECT_EQ(KbdSetCp(0, 12345, h), ERROR_KBD_INVALID_CODEPAGE);
    EXPECT_EQ(KbdSetCp(1, 0, h), ERROR_KBD_PARAMETER);
    // Neither refused call has touched the page set before them.
    EXPECT_EQ(consoleQueryState().codePage, 850);

    KBDHWID id{};
    // The length goes in as the room available and comes back as the length filled in.
    id.length = sizeof id;
    ASSERT_EQ(KbdGetHWID(&id, h), NO_ERROR);
    EXPECT_EQ(id.id, consoleDefaultKeyboard);
    EXPECT_EQ(id.length, 8);
    consoleSetKeyboard(0xAB85);
    ASSERT_EQ(KbdGetHWID(&id, h), NO_ERROR);
    EXPECT_EQ(id.id, 0xAB85);
    // A second argument makes the query itself fail with that error.
    consoleSetKeyboard(0, 447);
    EXPECT_EQ(KbdGetHWID(&id, h), 447u);
    // Setting a keyboard without an error ends the failure above, so the refusal that follows
    // comes from the length alone.
    consoleSetKeyboard(0xAB54);
    id.length = 2;
    EXPECT_EQ(KbdGetHWID(&id, h), ERROR_KBD_INVALID_LENGTH);
}

TEST_F(Console, VideoModesAreReadAndSetWithinTheirLength) {
    VIOMODEINFO mode{};
    // The caller states the size of its record first; VioGetMode fills no more than that.
    mode.length = sizeof mode;
    ASSERT_EQ(VioGetMode(&mode, 0), NO_ERROR);
    const VIOMODEINFO text = consoleTextMode();
    EXPECT_EQ(std::memcmp(&mode, &text, sizeof mode), 0);
    EXPECT_EQ(mode.columns, 80);
    EXPECT_EQ(mode.rows, 25);

    // A short record gets only what it has room for.
    VIOMODEINFO shortRead;
    // A pattern that shows which fields were left untouched.
    std::memset(&shortRead, 0xEE, sizeof shortRead);
    // Six bytes reach to the end of columns. The rows lie behind them and keep 0xEEEE.
    shortRead.length = 6;
    ASSERT_EQ(VioGetMode(&shortRead, 0), NO_ERROR);
    EXPECT_EQ(shortRead.columns, 80);
    EXPECT_EQ(shortRead.rows, 0xEEEE);

    VIOMODEINFO graphics = mode;
    graphics.type = VGMT_OTHER | VGMT_GRAPHICS;
    graphics.rows = 30;
    graphics.hres = 640;
    graphics.vres = 480;
    ASSERT_EQ(VioSetMode(&graphics, 0), NO_ERROR);
    // Text or graphics follows from the mode that was set, and setting the first mode again brings
    // text back.
    EXPECT_FALSE(consoleQueryState().textMode);
    VIOMODEINFO bogus = mode;
    // A text mode of 133 columns does not exist here and is refused, whatever the other fields
    // say.
    bogus.columns = 133;
    EXPECT_EQ(VioSetMode(&bogus, 0), ERROR_VIO_MODE);
    ASSERT_EQ(VioSetMode(&mode, 0), NO_ERROR);
    EXPECT_TRUE(consoleQueryState().textMode);

    // Both directions check the length before anything else is used. The length is set afresh in
    // each round, because the record is passed to both calls.
    for (USHORT length : {0, 2, 35}) {
        mode.length = length;
        EXPECT_EQ(VioGetMode(&mode, 0), ERROR_VIO_INVALID_LENGTH) << length;
        EXPECT_EQ(VioSetMode(&mode, 0), ERROR_VIO_INVALID_LENGTH) << length;
    }
    // With the proper length restored, the handle is the only thing left to refuse.
    mode.length = sizeof mode;
    EXPECT_EQ(VioGetMode(&mode, 1), ERROR_VIO_INVALID_HANDLE);
    EXPECT_EQ(VioDeRegister(), NO_ERROR);
    EXPECT_EQ(Calls(ConsoleCall::VioDeRegister), 1);
}

// Runs through the enumeration, injects a fault into one call at a time and expects that call to
// return it. A call added to the enumeration without a case here leaves rc at 0 and fails the
// test.
TEST_F(Console, EveryCallTakesAnInjectedFault) {
    for (int i = 0; i < static_cast<int>(ConsoleCall::Count); i++) {
        // Drops the fault, the handle and the focus of the round before.
        consoleReset();
        ConsoleCall call = static_cast<ConsoleCall>(i);
        SCOPED_TRACE(consoleCallName(call));
        HKBD h;
        // The handle and the focus are obtained before the fault is set, since KbdOpen and
        // KbdGetFocus are themselves among the calls that can fail.
        ASSERT_EQ(KbdOpen(&h), NO_ERROR);
        ASSERT_EQ(KbdGetFocus(IO_WAIT, h), NO_ERROR);
        consoleInjectFault(call, 999);
        KBDHWID id{8, 0, 0, 0};
        VIOMODEINFO mode{};
        mode.length = sizeof mode;
        // Zero is NO_ERROR, so a call that was not made can't pass for the fault.
        APIRET rc = 0;
        switch (call) {
        case ConsoleCall::KbdGetFocus:
            rc = KbdGetFocus(IO_WAIT, h);
            break;
        case ConsoleCall::KbdFreeFocus:
            rc = KbdFreeFocus(h);
            break;
        case ConsoleCall::KbdOpen:
            rc = KbdOpen(&h);
            break;
        case ConsoleCall::KbdClose:
            rc = KbdClose(h);
            break;
        case ConsoleCall::KbdSetCp:
            rc = KbdSetCp(0, 0, h);
            break;
        case ConsoleCall::KbdGetHWID:
            rc = KbdGetHWID(&id, h);
            break;
        case ConsoleCall::VioGetMode:
            rc = VioGetMode(&mode, 0);
            break;
        case ConsoleCall::VioSetMode:
            rc = VioSetMode(&mode, 0);
            break;
        case ConsoleCall::VioDeRegister:
            rc = VioDeRegister();
            break;
        case ConsoleCall::KbdCharIn: {
            KBDKEYINFO key;
            // Without waiting, so a fault that was not taken shows up as a wrong result instead of
            // a hang.
            rc = KbdCharIn(&key, IO_NOWAIT, h);
            break;
        }
        case ConsoleCall::KbdGetStatus:
        case ConsoleCall::KbdSetStatus: {
            KBDINFO info{sizeof(KBDINFO), 0, 0, 0, 0};
            rc =
                call == ConsoleCall::KbdGetStatus ? KbdGetStatus(&info, h) : KbdSetStatus(&info, h);
            break;
        }
        case ConsoleCall::DosMonOpen:
        case ConsoleCall::DosMonReg:
        case ConsoleCall::DosMonRead:
        case ConsoleCall::DosMonWrite:
        case ConsoleCall::DosMonClose: {
            // No monitor has been opened in this round. The fault has to come before the handle
            // and the buffers are judged.
            HMONITOR mon = 1;
            // The first byte of each monitor buffer gives its length, 128.
            UCHAR in[128] = {128}, out[128] = {128}, packet[monPacketSize] = {};
            USHORT count = monPacketSize;
            if (call == ConsoleCall::DosMonOpen) rc = DosMonOpen("KBD$", &mon);
            if (call == ConsoleCall::DosMonReg) rc = DosMonReg(mon, in, out, 2, 0xFFFF);
            if (call == ConsoleCall::DosMonRead) rc = DosMonRead(in, 0, packet, &count);
            if (call == ConsoleCall::DosMonWrite) rc = DosMonWrite(out, packet, count);
            if (call == ConsoleCall::DosMonClose) rc = DosMonClose(mon);
            break;
        }
        case ConsoleCall::MouOpen:
        case ConsoleCall::MouFlushQue:
        case ConsoleCall::MouGetNumButtons:
        case ConsoleCall::MouSetDevStatus:
        case ConsoleCall::MouSetEventMask:
        case ConsoleCall::MouReadEventQue: {
            HMOU mou = 1;
            // The queue is empty and the read asks to wait; the fault must return without
            // blocking.
            USHORT value = 0, wait = MOU_WAIT;
            MOUEVENTINFO event{};
            if (call == ConsoleCall::MouOpen) rc = MouOpen(nullptr, &mou);
            if (call == ConsoleCall::MouFlushQue) rc = MouFlushQue(mou);
            if (call == ConsoleCall::MouGetNumButtons) rc = MouGetNumButtons(&value, mou);
            if (call == ConsoleCall::MouSetDevStatus) rc = MouSetDevStatus(&value, mou);
            if (call == ConsoleCall::MouSetEventMask) rc = MouSetEventMask(&value, mou);
            if (call == ConsoleCall::MouReadEventQue) rc = MouReadEventQue(&event, &wait, mou);
            break;
        }
        case ConsoleCall::VioSavRedrawWait:
        case ConsoleCall::VioModeWait:
        case ConsoleCall::VioScrLock:
        case ConsoleCall::VioScrUnLock: {
            USHORT notify = 0;
            UCHAR status = 0;
            // These waits would otherwise last until something is announced, so the fault has to
            // come first here as well.
            if (call == ConsoleCall::VioSavRedrawWait)
                rc = VioSavRedrawWait(VSRWI_SAVEANDREDRAW, &notify, 0);
            if (call == ConsoleCall::VioModeWait) rc = VioModeWait(VMWR_POPUP, &notify, 0);
            if (call == ConsoleCall::VioScrLock) rc = VioScrLock(LOCKIO_NOWAIT, &status, 0);
            if (call == ConsoleCall::VioScrUnLock) rc = VioScrUnLock(0);
            break;
        }
        case ConsoleCall::TimerIOCtl: {
            HFILE timer = 0;
            ULONG action = 0, ms = 12, length = sizeof ms;
            // Only the device call takes the fault; opening the driver must still succeed.
            EXPECT_EQ(DosOpen("TIMER0$", &timer, &action, 0, 0, 1, 0x2042, nullptr), NO_ERROR);
            rc = DosDevIOCtl(timer, 0x80, 5, &ms, sizeof ms, &length, nullptr, 0, nullptr);
            // The file handle is opened in this round only and is given back before the next.
            DosClose(timer);
            break;
        }
        // Named so that the switch covers the whole enumeration; the loop stops before it.
        case ConsoleCall::Count:
            break;
        }
        EXPECT_EQ(rc, 999u);
    }
}

// Keys reach a registered monitor as packets, an E0 key after its prefix
// packet; what it writes back is counted as passed down.
TEST_F(Console, MonitorGetsPacketsAndCountsWhatPassesDown) {
    HMONITOR mon;
    UCHAR in[128] = {128}, out[128] = {128};
    ASSERT_EQ(DosMonOpen("KBD$", &mon), NO_ERROR);
    // The index 0x0001 is refused and 0xFFFF is taken, with everything else the same.
    EXPECT_EQ(DosMonReg(mon, in, out, 2, 0x0001), ERROR_MON_INVALID_PARMS);
    ASSERT_EQ(DosMonReg(mon, in, out, 2, 0xFFFF), NO_ERROR);
    // The release of key 28 with an E0 prefix, which queues two packets.
    consoleKey(28, false, true);
    UCHAR packet[monPacketSize];
    USHORT count = monPacketSize;
    ASSERT_EQ(DosMonRead(in, 0, packet, &count), NO_ERROR);
    EXPECT_EQ(count, monPacketSize);
    // The flags are a word at bytes 12 and 13, low byte first. The value 2 belongs to the prefix
    // packet.
    EXPECT_EQ(packet[13] << 8 | packet[12], 2);
    ASSERT_EQ(DosMonRead(in, 0, packet, &count), NO_ERROR);
    // A release has the top bit set in the scan code: 28 | 0x80 is 0x9C.
    EXPECT_EQ(packet[1], 28 | 0x80);
    EXPECT_EQ(packet[13] << 8 | packet[12], 0x80);
    EXPECT_EQ(DosMonWrite(out, packet, count), NO_ERROR);
    // Two packets were read but one was written back, and only that one counts.
    EXPECT_EQ(consoleQueryState().passed, 1);
    // One byte less than the fourteen needed to reach the flags. Both packets have been read, so
    // the size is refused without one waiting.
    count = 13;
    EXPECT_EQ(DosMonRead(in, 0, packet, &count), ERROR_MON_BUFFER_TOO_SMALL);
    EXPECT_EQ(DosMonClose(mon), NO_ERROR);
}

TEST_F(Console, MouseEventsNeedTheMaskAndFlushDropsThem) {
    HMOU mou;
    ASSERT_EQ(MouOpen(nullptr, &mou), NO_ERROR);
    USHORT wait = MOU_NOWAIT, mask = 0x7F, buttons = 0;
    MOUEVENTINFO event{};
    // Moved before a mask is set, so this event is not queued.
    consoleMouse(5, 6, 0x10);
    // An empty queue is no error when not waiting; the event comes back as zeros.
    ASSERT_EQ(MouReadEventQue(&event, &wait, mou), NO_ERROR);
    EXPECT_EQ(event.col, 0);
    ASSERT_EQ(MouSetEventMask(&mask, mou), NO_ERROR);
    consoleMouse(5, 6, 0x10);
    // A second event, left in the queue for the flush to drop.
    consoleMouse(1, 1, 0);
    // Waiting is fine here, because two events are queued.
    wait = MOU_WAIT;
    ASSERT_EQ(MouReadEventQue(&event, &wait, mou), NO_ERROR);
    EXPECT_EQ(event.col, 5);
    EXPECT_EQ(event.row, 6);
    EXPECT_EQ(event.state, 0x10);
    ASSERT_EQ(MouFlushQue(mou), NO_ERROR);
    // Has to be changed back, or the read of the flushed queue would block.
    wait = MOU_NOWAIT;
    ASSERT_EQ(MouReadEventQue(&event, &wait, mou), NO_ERROR);
    // The record still held column 5 from the read before, so the 0 was written by this one.
    EXPECT_EQ(event.col, 0);
    ASSERT_TRUE(consoleApplyProfile("buttons=2"));
    ASSERT_EQ(MouGetNumButtons(&buttons, mou), NO_ERROR);
    EXPECT_EQ(buttons, 2);
}

TEST_F(Console, KeyAndMouseCommands) {
    // The refused lines test the edges of each argument: scan code 0, type 64, state 128 and a
    // movement of 99999. The negative movement is valid.
    struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"key 30 press", "ok\n"},
        {"key 30 release e0 type=0x13", "ok\n"},
        {"key 0 press", "error use: key SCAN press|release [e0] [type=N]\n"},
        {"key 30 down", "error press or release\n"},
        {"key 30 press type=64", "error use: key SCAN press|release [e0] [type=N]\n"},
        {"mouse 1 -1 0x10", "ok\n"},
        {"mouse 1 -1 128", "error use: mouse DX DY STATE\n"},
        {"mouse 99999 0 0", "error use: mouse DX DY STATE\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(consoleCommand(c.line), c.answer) << c.line;
    // No monitor registered: the keys went straight down, the E0 one
    // after its prefix.
    EXPECT_EQ(consoleQueryState().passed, 3);
}

TEST_F(Console, ProfileItems) {
    // A fail item gives the call, the error and how many calls are let through first, here one.
    ASSERT_TRUE(consoleApplyProfile("keyboard=0xAB54,handles=20,fail=KbdSetCp:448:1"));
    HKBD h;
    ASSERT_EQ(KbdOpen(&h), NO_ERROR);
    KBDHWID id{8, 0, 0, 0};
    ASSERT_EQ(KbdGetHWID(&id, h), NO_ERROR);
    EXPECT_EQ(id.id, 0xAB54);
    // Asking for a change of 0 only reads the limit.
    LONG none = 0;
    ULONG limit = 0;
    ASSERT_EQ(DosSetRelMaxFH(&none, &limit), NO_ERROR);
    EXPECT_EQ(limit, 20u);
    // The limit belongs to the OS/2 layer and would otherwise cap the handles of the tests after
    // this one.
    os2SetHandleLimit(0);
    // The first code-page call is spared, the next fails.
    EXPECT_EQ(KbdSetCp(0, 0, h), NO_ERROR);
    EXPECT_EQ(KbdSetCp(0, 0, h), 448u);

    // In place of an id, the keyboard item can carry the error the query is to return.
    ASSERT_TRUE(consoleApplyProfile("keyboard=fail:441"));
    EXPECT_EQ(KbdGetHWID(&id, h), 441u);

    ASSERT_TRUE(consoleApplyProfile("taken=\\SEM32\\PROFILETEST"));
    HEV hev;
    // The profile has already claimed the name, so creating the semaphore fails as if another
    // program owned it.
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\PROFILETEST", &hev, DC_SEM_SHARED, 1),
              ERROR_DUPLICATE_NAME);

    testing::internal::CaptureStderr();
    // A bad item does not end the parsing: both the first and the last of the list are reported,
    // and the result is false for the whole.
    EXPECT_FALSE(consoleApplyProfile("keyboard=lots,fail=Nothing:1,handles=0,colour=blue"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"keyboard=lots\" ignored"), std::string::npos) << err;
    EXPECT_NE(err.find("\"colour=blue\" ignored"), std::string::npos) << err;
}

TEST_F(Console, StateLineNamesWhatTheToolShows) {
    HKBD h;
    ASSERT_EQ(KbdOpen(&h), NO_ERROR);
    ASSERT_EQ(KbdGetFocus(IO_WAIT, h), NO_ERROR);
    ASSERT_EQ(KbdSetCp(0, 0, h), NO_ERROR);
    ASSERT_EQ(DosSuppressPopUps(1, 'c'), NO_ERROR);
    std::string line = consoleStateLine();
    // Most items end in the space that follows them, so that KbdOpen=1 does not also match a count
    // of 10.
    for (const char* item : {"focus=1 ", "keyboard=1 ", "codepage=0 ", "mode=text,80x25 ",
                             "popups=suppressed ", "KbdOpen=1 ", "KbdClose=0 "})
        EXPECT_NE(line.find(item), std::string::npos) << item << " in " << line;
    EXPECT_EQ(line.back(), '\n');
    // Lifts the suppression again and shows that the state line follows it.
    ASSERT_EQ(DosSuppressPopUps(0, 'c'), NO_ERROR);
    EXPECT_NE(consoleStateLine().find("popups=allowed"), std::string::npos);
    // Blanks around a command are ignored, and asking for the state does not change it, so both
    // lines are equal.
    EXPECT_EQ(consoleCommand("  state "), "ok " + consoleStateLine());
    EXPECT_EQ(consoleCommand("dance"), "error unknown command\n");
    EXPECT_EQ(consoleCommand(""), "error empty command\n");
}

// ---- the control socket ------------------------------------------------------

std::string Exchange(const char* path, const std::string& send) {
    // Sends everything over one connection and returns all that comes back, or a text no server
    // answers with if it can't connect.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "connect failed";
    }
    // The far end may close before it has read it all (a line too long).
    if (!send.empty()) (void)!::send(fd, send.data(), send.size(), MSG_NOSIGNAL);
    // Ends the sending side so the server sees the end of its input, while the answer can still be
    // read.
    shutdown(fd, SHUT_WR);
    std::string got;
    char buffer[256];
    ssize_t n;
    // The answer is complete only when the server closes, so a single read would not do.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return got;
}

// OtherUser is a plain function without state of its own, so the uid it is to report is kept here.
unsigned otherUid = 0;
// Takes the place of the query for the peer's uid, so one process can play both the owner and
// someone else.
bool OtherUser(int, unsigned* uid) {
    *uid = otherUid;
    return true;
}

TEST_F(Console, ControlSocketAnswersItsOwnerOnly) {
    // An array and not a pointer to a literal, because mkdtemp writes the name into it.
    char dir[] = "/tmp/console-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // Set before the control starts, because the socket is created in this directory.
    os2SetPrivateDirectory(dir);
    ASSERT_TRUE(consoleStartControl("77"));
    char path[256];
    ASSERT_TRUE(consoleControlPath("77", path, sizeof path));
    EXPECT_EQ(std::string(path), std::string(dir) + "/console.77");
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    // Group and others have no permission at all on the socket.
    EXPECT_EQ(st.st_mode & 077, 0u);

    std::string answer = Exchange(path, "state\nnonsense\n");
    // Two lines on one connection get two answers in their order; an unknown command does not end
    // the session.
    EXPECT_EQ(answer, "ok " + consoleStateLine() + "error unknown command\n");
    // Lines may come in pieces; an endless one ends the session.
    EXPECT_EQ(Exchange(path, std::string(5000, 'x')), "error line too long\n");

    // Any uid but our own will do.
    otherUid = geteuid() + 1;
    consolePeerUid = OtherUser;
    EXPECT_EQ(Exchange(path, "state\n"), "error refused\n");
    // The hook stays in place and now reports our own uid, which shows that the refusal came from
    // the number.
    otherUid = geteuid();
    EXPECT_EQ(Exchange(path, "state\n").rfind("ok focus=", 0), 0u);
    // Back to the real query, or later connections would still be judged by otherUid.
    consolePeerUid = nullptr;

    // A name that would lead out of the directory is refused, and so is a buffer too small for the
    // path.
    EXPECT_FALSE(consoleControlPath("../x", path, sizeof path));
    EXPECT_FALSE(consoleControlPath("1", path, 8));
    // The socket goes first, since rmdir removes only an empty directory.
    unlink(path);
    os2SetPrivateDirectory(nullptr);
    rmdir(dir);
}

} // namespace

// The timer driver blocks for the milliseconds it is given on the stand-in
// clock; the profile can leave it out.
TEST_F(Console, TheTimerDriverBlocksForItsMillisecondsOrIsAbsent) {
    consoleReset();
    // Nothing in this test advances the clock; the driver's wait moves it from 0 to 12 by itself.
    os2UseVirtualClock(0, true);
    HFILE timer = 0;
    ULONG action = 0, ms = 12, length = sizeof ms;
    ASSERT_EQ(DosOpen("TIMER0$", &timer, &action, 0, 0, 1, 0x2042, nullptr), NO_ERROR);
    EXPECT_EQ(DosDevIOCtl(timer, 0x80, 5, &ms, sizeof ms, &length, nullptr, 0, nullptr), NO_ERROR);
    ULONG now = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &now, sizeof now), NO_ERROR);
    EXPECT_EQ(now, 12u);
    // Function 5 is the blocking one. Function 4 is refused with the same parameters.
    EXPECT_EQ(DosDevIOCtl(timer, 0x80, 4, &ms, sizeof ms, &length, nullptr, 0, nullptr),
              ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosDevIOCtl(timer, 0x80, 5, nullptr, 0, &length, nullptr, 0, nullptr),
              ERROR_INVALID_PARAMETER);
    // Not accepted while the driver is open on the virtual clock; with the handle closed and the
    // real clock back, it is.
    EXPECT_FALSE(consoleApplyProfile("timer=absent"));
    DosClose(timer);
    os2UseRealClock();
    ASSERT_TRUE(consoleApplyProfile("timer=absent"));
    EXPECT_EQ(DosOpen("TIMER0$", &timer, &action, 0, 0, 1, 0x2042, nullptr), ERROR_FILE_NOT_FOUND);
    // The reset brings the driver back, so its absence does not outlast the test.
    consoleReset();
    ASSERT_EQ(DosOpen("TIMER0$", &timer, &action, 0, 0, 1, 0x2042, nullptr), NO_ERROR);
    DosClose(timer);
}
