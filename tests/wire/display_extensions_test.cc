// The display layer's own extensions over the wire, in both byte orders:
// video modes, monitor and viewport; mouse and keyboard settings; direct
// graphics.  Each suite runs a server on a configuration of its own, with
// access control off so that a client from 127.0.0.2 (another host to the
// server) can connect.
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "requests.h"

namespace {

using wire::Bytes;
using wiretest::Expect;
using wiretest::ExpectCode;

constexpr int BadRequest = 1, BadValue = 2, BadMatch = 8, BadDrawable = 9, BadColor = 12,
              BadLength = 16;
constexpr std::uint8_t X_CreateGC = 55, X_GetImage = 73, X_CreateColormap = 78,
                       X_QueryExtension = 98;
constexpr std::uint32_t GCForeground = 1u << 2, Painted = 0x123456;

// The modes every suite configures, the current one first.
struct Timings {
    // Across and down, four numbers each: visible size, start of sync, end of sync, total. They
    // must not run backwards; the tests swap the two middle ones to get a refusal.
    std::uint16_t h[4], v[4];
};
// These repeat the ModeLines in Config below, and the tests compare the server's answers with
// them. Change both places together.
constexpr Timings Mode1024{{1024, 1048, 1184, 1344}, {768, 771, 777, 806}};
constexpr Timings Mode800{{800, 840, 968, 1056}, {600, 601, 605, 628}};
constexpr Timings Mode640{{640, 664, 704, 832}, {480, 489, 492, 520}};
// Flag bits as the server reports them: 0xA stands for -hsync -vsync and 0x5 for +hsync +vsync in
// the lines below.
constexpr std::uint32_t Flags1024 = 0xA, Flags800 = 0x5, Flags640 = 0xA;

std::string Config(const std::string& serverFlags, const std::string& device) {
    // Both arguments go inside a section, so they must consist of whole lines ending in a newline.
    // The modes fit the monitor: 65000 / 1344 is 48.4 kHz and 60 Hz over 806 lines, inside
    // 31.5-57.0 and 50-90.
    return "Section \"ServerFlags\"\n" + serverFlags +
           "EndSection\n"
           "Section \"Monitor\"\n"
           "    Identifier \"m\"\n"
           "    VendorName \"Tests\"\n"
           "    ModelName \"Wire\"\n"
           "    HorizSync 31.5-57.0\n"
           "    VertRefresh 50-90\n"
           "    ModeLine \"1024x768\" 65 1024 1048 1184 1344 768 771 777 806 -hsync -vsync\n"
           "    ModeLine \"800x600\" 40 800 840 968 1056 600 601 605 628 +hsync +vsync\n"
           "    ModeLine \"640x480\" 31.5 640 664 704 832 480 489 492 520 -hsync -vsync\n"
           "EndSection\n"
           "Section \"Device\"\n"
           "    Identifier \"d\"\n"
           "    VideoRam 4096\n" +
           device +
           "EndSection\n"
           "Section \"Screen\"\n"
           "    Driver \"memory\"\n"
           "    Device \"d\"\n"
           "    Monitor \"m\"\n"
           "    Modes \"1024x768\" \"800x600\" \"640x480\"\n"
           "EndSection\n";
}

// An extension's opcode and first error.
struct Ext {
    // The extension's own errors count from error: number 2 arrives on the wire as error + 2, the
    // sum ExpectExt makes.
    std::uint8_t major = 0, error = 0;
};

Ext Query(wiretest::Client& c, const std::string& name) {
    wire::Request q = c.Make(X_QueryExtension);
    q.Put16(static_cast<std::uint16_t>(name.size())).Put16(0).PutString(name).Pad();
    wire::Answer a = c.Ask(q);
    // A missing extension marks the test as failed but lets it go on. Without a reply the result
    // is zeros.
    EXPECT_TRUE(a.reply && a.reply->U8(8)) << "no " << name;
    if (!a.reply) return {};
    return {a.reply->U8(9), a.reply->U8(11)};
}

// A suite whose server reads the configuration Text() gives.
template <typename Setting>
class ConfiguredSuite : public ::testing::TestWithParam<wire::ByteOrder> {
  protected:
    // Runs once for the suite, so the tests of both byte orders share one server. A test that
    // changes the mode, the settings or the screen's holder has to put them back, or the next one
    // starts from the wrong state.
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp replaces the trailing X characters in place.
        char dir[] = "/tmp/xcorvane-cvnext-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
        const std::string path = dir_ + "/CVNConfig";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the server starts to read it.
        std::ofstream(path) << Setting::Text();
        // The server process inherits the variable. It is unset again before the assertion, so a
        // failed start does not leave it set for the servers of other suites.
        setenv("CVNCONFIG", path.c_str(), 1);
        server_ = new wiretest::ServerProcess;
        const bool started = server_->Start({"-ac"});
        unsetenv("CVNCONFIG");
        ASSERT_TRUE(started);
    }
    static void TearDownTestSuite() {
        // The server must have outlived the whole suite. A crash in a test that did not look for
        // it is caught here.
        EXPECT_TRUE(server_->Running());
        server_->Stop();
        delete server_;
        server_ = nullptr;
        // The file goes first, since rmdir removes empty directories only.
        std::remove((dir_ + "/CVNConfig").c_str());
        rmdir(dir_.c_str());
    }
    void SetUp() override {
        // Stops the test here when the suite could not create its server.
        ASSERT_TRUE(server_);
        ASSERT_TRUE(c_.Open(server_->Display(), GetParam()));
        vidmode_ = Query(c_, "Corvane-VidModeExtension");
        misc_ = Query(c_, "Corvane-Misc");
        dga_ = Query(c_, "Corvane-DGA");
    }
    // A client connecting from 127.0.0.2, in byte order order.
    static bool OpenRemote(wiretest::Client& c, wire::ByteOrder order) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        // X servers listen on TCP port 6000 plus the display number, so display 12 would be port
        // 6012.
        to.sin_port = htons(static_cast<std::uint16_t>(6000 + server_->Display()));
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(fd);
            return false;
        }
        c.conn = wire::Connection::Adopt(fd, order);
        // The client is usable when the exchange worked and the server also accepted it, which are
        // two separate answers.
        return c.conn.Setup(c.setup) == wire::Status::Ok &&
               c.setup.status == wire::SetupStatus::Success;
    }
    wire::Request VidMode(std::uint8_t minor) const { return c_.Make(vidmode_.major, minor); }
    wire::Request Misc(std::uint8_t minor) const { return c_.Make(misc_.major, minor); }
    wire::Request Dga(std::uint8_t minor) const { return c_.Make(dga_.major, minor); }

    // Adds eight 16-bit words, 16 bytes, and hands the same request back so that a caller can go
    // on appending.
    static wire::Request& PutTimings(wire::Request& r, const Timings& t) {
        for (auto v : t.h)
            r.Put16(v);
        for (auto v : t.v)
            r.Put16(v);
        return r;
    }
    // A mode request M on screen 0 with its private words.
    wire::Request ModeRequest(std::uint8_t minor, std::uint32_t clock, const Timings& t,
                              std::uint32_t flags,
                              const std::vector<std::uint32_t>& privates = {}) const {
        // The layout is head, screen, clock, 16 bytes of timings, flags and the private count: 36
        // bytes, or 9 units, with the count at byte 32. The private words follow.
        wire::Request r = VidMode(minor);
        r.Put32(0).Put32(clock);
        PutTimings(r, t).Put32(flags).Put32(static_cast<std::uint32_t>(privates.size()));
        for (auto p : privates)
            r.Put32(p);
        return r;
    }
    wire::Request AddMode(std::uint32_t clock, const Timings& t, std::uint32_t flags,
                          const std::vector<std::uint32_t>& privates = {}) const {
        // The new mode is followed by a second one, sent as zeros here, and the private words come
        // after both. The fixed part is 36 + 24 = 60 bytes, 15 units, with the count still at byte
        // 32.
        wire::Request r = VidMode(7);
        r.Put32(0).Put32(clock);
        PutTimings(r, t).Put32(flags).Put32(static_cast<std::uint32_t>(privates.size()));
        r.Put32(0);
        PutTimings(r, Timings{}).Put32(0);
        for (auto p : privates)
            r.Put32(p);
        return r;
    }
    // The modes as GetAllModeLines lists them: (clock, hdisplay, private count).
    std::vector<std::vector<std::uint32_t>> AllModes() {
        wire::Answer a = c_.Ask(VidMode(6).Put16(0).Put16(0));
        std::vector<std::vector<std::uint32_t>> modes;
        if (!a.reply) return modes;
        // Records start after the 32-byte head. One is 28 bytes (clock, timings, flags, count)
        // plus its private words, so with 2 words it is 36 bytes long. The step must use the
        // record's own count, or later modes are read from the wrong place.
        std::size_t at = 32;
        for (std::uint32_t i = 0; i < a.reply->U32(8); i++) {
            const std::uint32_t privates = a.reply->U32(at + 24);
            std::vector<std::uint32_t> m{a.reply->U32(at), a.reply->U16(at + 4), privates};
            for (std::uint32_t p = 0; p < privates; p++)
                m.push_back(a.reply->U32(at + 28 + 4 * p));
            modes.push_back(m);
            at += 28 + 4 * privates;
        }
        return modes;
    }
    std::pair<std::uint32_t, std::uint32_t> ViewPort() {
        wire::Answer a = c_.Ask(VidMode(11).Put16(0).Put16(0));
        // Without a reply the result is a position that no test expects, so the comparison fails
        // instead of passing on zeros.
        if (!a.reply) return {~0u, ~0u};
        return {a.reply->U32(8), a.reply->U32(12)};
    }
    // The direct-graphics state as one word. A client of the other byte order is refused this
    // question and gets ~0, so the tests use it in the server's order.
    std::uint32_t DirectBits() {
        wire::Answer a = c_.Ask(Dga(8).Put16(0).Put16(0));
        return a.reply ? a.reply->U32(8) : ~0u;
    }
    void ExpectExt(const std::optional<wire::Message>& error, const Ext& ext, int offset) {
        // offset is the extension's own error number: with a first error of 140, offset 5 would
        // expect code 145.
        ExpectCode(error, ext.error + offset, ext.major);
    }

    static inline wiretest::ServerProcess* server_ = nullptr;
    static inline std::string dir_;
    wiretest::Client c_;
    Ext vidmode_, misc_, dga_;
};

// Any clock is made; the driver copies and fills for a direct client.
struct Programmable {
    // Nothing added: the plain configuration.
    static std::string Text() { return Config("", ""); }
};
// A table of fixed clocks, zooming refused, device settings left alone,
// no accelerated drawing for a direct client.
struct FixedClocks {
    static std::string Text() {
        // The first string goes into the server flags, the second into the device. The clocks are
        // in MHz and count from 0, so index 3 is 40.
        return Config("    DontZoom\n    DisableModInDev\n",
                      "    Clocks 25.175 28.322 31.5 40 50 65\n    Option \"noaccel\"\n");
    }
};
struct Disabled {
    // The extension is still announced with this flag set, and SetUp still finds it. Its changing
    // requests are what the flag turns off.
    static std::string Text() { return Config("    DisableVidModeExtension\n", ""); }
};

using ProgrammableTest = ConfiguredSuite<Programmable>;
using FixedClockTest = ConfiguredSuite<FixedClocks>;
using DisabledTest = ConfiguredSuite<Disabled>;

// ---- Video modes

TEST_P(ProgrammableTest, VersionModeLinesAndMonitorAreTheConfiguredOnes) {
    wire::Request version = VidMode(0);
    Bytes versionGot = wiretest::ReplyBytes(c_, version);
    EXPECT_EQ(versionGot, wiretest::ReplyHead(c_, 0).U16(0).U16(8).ZerosTo(32).Get());
    wire::Request get = VidMode(1).Put16(0).Put16(0);
    Bytes got = wiretest::ReplyBytes(c_, get);
    // One unit beyond the head: 8 bytes of reply head, 4 of clock, 16 of timings and 4 of flags
    // fill the 32, and the private count is the extra word. The clock is in kHz.
    Expect line = wiretest::ReplyHead(c_, 1).U32(65000);
    for (auto v : Mode1024.h)
        line.U16(v);
    for (auto v : Mode1024.v)
        line.U16(v);
    line.U32(Flags1024).U32(0);
    EXPECT_EQ(got, line.Get());

    wire::Request all = VidMode(6).Put16(0).Put16(0);
    got = wiretest::ReplyBytes(c_, all);
    // Three modes of 28 bytes without private words are 84 bytes, or 21 units.
    Expect modes = wiretest::ReplyHead(c_, 21).U32(3).ZerosTo(32);
    for (auto [clock, t, flags] :
         {std::tuple{65000u, Mode1024, Flags1024}, std::tuple{40000u, Mode800, Flags800},
          std::tuple{31500u, Mode640, Flags640}}) {
        modes.U32(clock);
        for (auto v : t.h)
            modes.U16(v);
        for (auto v : t.v)
            modes.U16(v);
        modes.U32(flags).U32(0);
    }
    EXPECT_EQ(got, modes.Get());

    // 31.5-57.0 kHz: 5700 in the low half, 3150 in the high one.
    wire::Request monitor = VidMode(4).Put16(0).Put16(0);
    got = wiretest::ReplyBytes(c_, monitor);
    // The two ranges take 8 bytes, "Tests" is padded to 8 and "Wire" takes 4: 20 bytes, 5 units.
    // The single bytes in front are the two name lengths and the number of ranges of each kind.
    // The vertical range is in hundredths too, 5000 to 9000.
    EXPECT_EQ(got, wiretest::ReplyHead(c_, 5)
                       .U8(5)
                       .U8(4)
                       .U8(1)
                       .U8(1)
                       .ZerosTo(32)
                       .U32(3150u << 16 | 5700)
                       .U32(5000u << 16 | 9000)
                       .Str("Tests")
                       .Pad()
                       .Str("Wire")
                       .Get());
}

TEST_P(ProgrammableTest, ScreenNumbersAndLengthsAreChecked) {
    // One screen: screen 1 is no screen, for fixed and mode requests alike.
    ExpectCode(c_.Ask(VidMode(1).Put16(1).Put16(0)).error, BadValue, vidmode_.major);
    wire::Request validate = ModeRequest(9, 65000, Mode1024, Flags1024);
    Bytes bytes = validate.Finish();
    // The bytes after the head and the screen are reused, so this request differs from a good one
    // in its screen alone.
    ExpectCode(c_.Ask(VidMode(9).Put32(1).PutBytes({bytes.begin() + 8, bytes.end()})).error,
               BadValue, vidmode_.major);
    ExpectCode(c_.Ask(VidMode(1).Put16(0).Put16(0).Put32(0)).error, BadLength, vidmode_.major);
    ExpectCode(c_.Ask(VidMode(0).Put32(0)).error, BadLength, vidmode_.major);
    // A private count the length does not hold is refused before any word
    // is read; so is one the length holds more than.
    wire::Request more = ModeRequest(9, 65000, Mode1024, Flags1024);
    // The count says 0 and one word follows.
    more.Put32(1);
    ExpectCode(c_.Ask(more).error, BadLength, vidmode_.major);
    wire::Request claimed = VidMode(9).Put32(0).Put32(65000);
    // 0x40000000 words are 2^32 bytes. In 32 bits that wraps to 0, and the request would seem to
    // have just the right length.
    PutTimings(claimed, Mode1024).Put32(Flags1024).Put32(0x40000000);
    ExpectCode(c_.Ask(claimed).error, BadLength, vidmode_.major);
    // One past the highest request number, 12.
    ExpectCode(c_.Do(VidMode(13)), BadRequest, vidmode_.major);
}

// Every fixed request of the three extensions checks the client's rights
// and its screen before its length: a word too many or too few is a Length
// error, and on no screen a Value error whatever the length.
TEST_P(ProgrammableTest, FixedLengthsComeAfterTheScreen) {
    struct Case {
        // Points at the fixture's own members, filled in SetUp, so a comparison of addresses later
        // tells which extension a case belongs to.
        const Ext* ext;
        std::uint8_t minor;
        // The right length of the whole request in 4-byte units, head included. The loop sends one
        // less and one more.
        std::uint16_t units;
        bool screen;   // a screen at byte 4
        bool ownOrder; // served to a client of the server's order only
    };
    const Case cases[] = {
        {&vidmode_, 1, 2, true, false},  {&vidmode_, 3, 2, true, false},
        {&vidmode_, 4, 2, true, false},  {&vidmode_, 5, 2, true, false},
        {&vidmode_, 6, 2, true, false},  {&vidmode_, 11, 2, true, false},
        {&vidmode_, 12, 4, true, false}, {&misc_, 1, 2, true, false},
        {&misc_, 2, 4, true, false},     {&dga_, 0, 1, false, false},
        {&dga_, 1, 2, true, true},       {&dga_, 2, 2, true, false},
        {&dga_, 3, 2, true, true},       {&dga_, 4, 4, true, true},
        {&dga_, 5, 2, true, true},       {&dga_, 6, 2, true, true},
        {&dga_, 7, 3, true, true},       {&dga_, 8, 2, true, true},
        {&dga_, 9, 2, true, true},       {&dga_, 10, 7, true, true},
        {&dga_, 11, 6, true, true},
    };
    // The server is taken to be little-endian, so LSBFirst is its own order.
    const bool ownOrder = GetParam() == wire::ByteOrder::LSBFirst;
    auto request = [&](const Case& k, std::uint16_t screen, std::uint16_t units) {
        // The screen takes bytes 4 and 5 and zeros fill the rest: 3 units get zeros at 6, 8 and
        // 10. A request of 1 unit is the bare head and has no room for a screen.
        wire::Request r = c_.Make(k.ext->major, k.minor);
        if (units > 1) r.Put16(screen);
        for (std::size_t bytes = units > 1 ? 6 : 4; bytes < 4u * units; bytes += 2)
            r.Put16(0);
        return r;
    };
    for (const Case& k : cases) {
        // The other order is refused such a request as a whole, before its length matters.
        if (k.ownOrder && !ownOrder) continue;
        for (std::uint16_t units :
             {static_cast<std::uint16_t>(k.units - 1), static_cast<std::uint16_t>(k.units + 1)}) {
            // A request cannot be shorter than its head.
            if (units == 0) continue;
            SCOPED_TRACE(testing::Message()
                         << int(k.ext->major) << "/" << int(k.minor) << " " << units << " units");
            // On the existing screen the length is the only thing wrong.
            ExpectCode(c_.Do(request(k, 0, units)), BadLength, k.ext->major);
            if (!k.screen || units == 1) continue;
            std::optional<wire::Message> error = c_.Do(request(k, 1, units));
            // The other order's DirectVideo checks its length first.
            if (k.ext == &dga_ && !ownOrder) {
                ExpectCode(error, BadLength, k.ext->major);
                continue;
            }
            ExpectCode(error, BadValue, k.ext->major);
            if (error) {
                // The error has to name the screen that was asked for.
                EXPECT_EQ(error->BadValue(), 1u);
            }
        }
    }
}

// The mode requests check their screen (32 bits) before their length: a
// private count the words do not match, or a request shorter than its
// fixed part, is a Length error on the screen and a Value error on none.
TEST_P(ProgrammableTest, ModeLengthsComeAfterTheScreen) {
    struct Case {
        std::uint8_t minor;
        std::uint16_t units;   // the fixed part
        // In bytes from the start of the request. Minor 2 carries no clock, so its count stands at
        // 28 where the others have it at 32.
        std::uint16_t countAt; // the private count
    };
    const Case cases[] = {{2, 8, 28}, {7, 15, 32}, {8, 9, 32}, {9, 9, 32}, {10, 9, 32}};
    struct Shape {
        std::uint32_t count, words;
        bool shorter; // one word short of the fixed part, no count
    };
    // In turn: a word promised but missing, a word too many, one of two missing, a count whose
    // byte size wraps to 0 in 32 bits, and a fixed part cut short.
    const Shape shapes[] = {
        {1, 0, false}, {0, 1, false}, {2, 1, false}, {0x40000000, 0, false}, {0, 0, true}};
    auto request = [&](const Case& k, std::uint32_t screen, const Shape& s) {
        wire::Request r = VidMode(k.minor).Put32(screen);
        const std::size_t fixed = 4u * (s.shorter ? k.units - 1 : k.units);
        // Head and screen already fill bytes 0 to 7. The words from 8 on are zero except the
        // count.
        for (std::size_t at = 8; at < fixed; at += 4)
            r.Put32(at == k.countAt ? s.count : 0);
        for (std::uint32_t w = 0; w < s.words; w++)
            r.Put32(0);
        return r;
    };
    for (const Case& k : cases)
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << int(k.minor) << ": count " << s.count << ", "
                                            << s.words << " words, short " << s.shorter);
            ExpectCode(c_.Do(request(k, 0, s)), BadLength, vidmode_.major);
            // The same faulty length again on screen 1: now the screen has to be the error
            // reported.
            std::optional<wire::Message> error = c_.Do(request(k, 1, s));
            ExpectCode(error, BadValue, vidmode_.major);
            if (error) {
                EXPECT_EQ(error->BadValue(), 1u);
            }
        }
}

TEST_P(ProgrammableTest, AddedModesAreListedAndDeleted) {
    // Differs from the configured 800x600 mode in the start of sync alone, 848 against 840, so the
    // server has to compare the timings in full to find the right mode.
    constexpr Timings added{{800, 848, 968, 1056}, {600, 601, 605, 628}};
    // The second private word has its top bit set, which shows a value being cut short or treated
    // as signed.
    ASSERT_FALSE(c_.Do(AddMode(40000, added, 5, {7, 0x80000001u})));
    auto modes = AllModes();
    ASSERT_EQ(modes.size(), 4u);
    // Right after the current mode, with its clock from the table and its
    // private words.
    EXPECT_EQ(modes[1], (std::vector<std::uint32_t>{40000, 800, 2, 7, 0x80000001u}));
    // The current mode cannot go; the added one can, with its words.
    ExpectCode(c_.Do(ModeRequest(8, 65000, Mode1024, Flags1024)), BadValue, vidmode_.major);
    EXPECT_FALSE(c_.Do(ModeRequest(8, 40000, added, 5, {7, 0x80000001u})));
    EXPECT_EQ(AllModes().size(), 3u);
    // Asked again, the request matches no mode. The configured 800x600 one, with 840, must not be
    // taken in its place.
    ExpectCode(c_.Do(ModeRequest(8, 40000, added, 5)), BadValue, vidmode_.major);
}

TEST_P(ProgrammableTest, AddModeLineChecksClocksAndTimings) {
    // Sync starts at 968 and ends at 840, which no mode can have.
    constexpr Timings reversed{{800, 968, 840, 1056}, {600, 601, 605, 628}};
    ExpectCode(c_.Do(AddMode(40000, reversed, 5)), BadValue, vidmode_.major);
    // Above the driver's fastest clock.
    ExpectExt(c_.Do(AddMode(2000000, Mode800, Flags800)), vidmode_, 0);
    // A made clock joins the table; the monitor refuses its line rate.
    constexpr Timings slow{{800, 840, 968, 2112}, {600, 601, 605, 628}};
    ExpectExt(c_.Do(AddMode(40000, slow, 5)), vidmode_, 1);
    // The line rate is fine at 40000 / 1056 = 37.9 kHz, but 1256 lines bring the picture rate down
    // to 30.2 Hz, under the monitor's 50. That is a different error.
    constexpr Timings tall{{800, 840, 968, 1056}, {600, 601, 605, 1256}};
    ExpectExt(c_.Do(AddMode(40000, tall, 5)), vidmode_, 2);
    // None of the refused requests may leave a mode behind.
    EXPECT_EQ(AllModes().size(), 3u);
}

TEST_P(ProgrammableTest, ValidateModeLineAnswersAStatus) {
    // This request answers with a status word in its reply: an unfit mode is a result here, not an
    // X error. Without a reply the result is ~0, which matches no status below.
    auto status = [&](const wire::Request& r) {
        wire::Answer a = c_.Ask(r);
        return a.reply ? a.reply->U32(8) : ~0u;
    };
    EXPECT_EQ(status(ModeRequest(9, 0, Mode1024, Flags1024)), 0u);
    constexpr Timings reversed{{1024, 1184, 1048, 1344}, {768, 771, 777, 806}};
    // 255 stands for timings out of order, while 1 below is the monitor's refusal: even at 65000
    // kHz a total of 4000 gives 16.25 kHz.
    EXPECT_EQ(status(ModeRequest(9, 0, reversed, Flags1024)), 255u);
    constexpr Timings wide{{1024, 1048, 1184, 4000}, {768, 771, 777, 806}};
    EXPECT_EQ(status(ModeRequest(9, 0, wide, Flags1024)), 1u);
    // The configured mode has no private words of its own, so a request that brings two is not
    // held against it.
    EXPECT_EQ(status(ModeRequest(9, 0, Mode1024, Flags1024, {1, 2})), 0u);
}

TEST_P(ProgrammableTest, SwitchToModeRecentresAndSetViewPortClamps) {
    ASSERT_EQ(ViewPort(), std::make_pair(0u, 0u));
    EXPECT_FALSE(c_.Do(ModeRequest(10, 40000, Mode800, Flags800)));
    wire::Answer line = c_.Ask(VidMode(1).Put16(0).Put16(0));
    ASSERT_TRUE(line.reply);
    EXPECT_EQ(line.reply->U16(12), 800);
    // One less than the plain halves (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84. The expected
    // numbers pin the server's rounding.
    EXPECT_EQ(ViewPort(), std::make_pair(111u, 83u));
    // Past the right and bottom edges: the last position that fits.
    EXPECT_FALSE(c_.Do(VidMode(12).Put16(0).Put16(0).Put32(5000).Put32(5000)));
    // 1024 - 800 = 224 and 768 - 600 = 168.
    EXPECT_EQ(ViewPort(), std::make_pair(224u, 168u));
    EXPECT_FALSE(c_.Do(VidMode(12).Put16(0).Put16(0).Put32(10).Put32(20)));
    EXPECT_EQ(ViewPort(), std::make_pair(10u, 20u));
    // The 640x480 timings with the clock and flags of another mode match no listed mode, so the
    // switch is refused.
    ExpectCode(c_.Do(ModeRequest(10, 40000, Mode640, Flags800)), BadValue, vidmode_.major);

    // A mode larger than the virtual screen starts at 0 and stays there.
    constexpr Timings large{{1280, 1328, 1440, 1688}, {1024, 1025, 1028, 1066}};
    // The mode must pass the monitor first: 90000 / 1688 is 53.3 kHz, and over 1066 lines just
    // above 50 Hz.
    ASSERT_FALSE(c_.Do(AddMode(90000, large, 5)));
    EXPECT_FALSE(c_.Do(ModeRequest(10, 90000, large, 5)));
    EXPECT_EQ(ViewPort(), std::make_pair(0u, 0u));
    EXPECT_FALSE(c_.Do(VidMode(12).Put16(0).Put16(0).Put32(10).Put32(10)));
    // The last position that fits would be 1024 - 1280, below 0. It has to become 0 and not wrap
    // to a huge unsigned number.
    EXPECT_EQ(ViewPort(), std::make_pair(0u, 0u));

    // Switching back comes before deleting, because the current mode cannot be deleted. The list
    // is then as the other tests on this server expect it.
    EXPECT_FALSE(c_.Do(ModeRequest(10, 65000, Mode1024, Flags1024)));
    EXPECT_FALSE(c_.Do(ModeRequest(8, 90000, large, 5)));
    EXPECT_EQ(ViewPort(), std::make_pair(0u, 0u));
    EXPECT_EQ(AllModes().size(), 3u);
}

TEST_P(ProgrammableTest, SwitchModeZoomsRoundTheRingUnlessLocked) {
    // Byte 12 of the reply is the visible width, right after the clock at 8.
    auto current = [&] {
        wire::Answer line = c_.Ask(VidMode(1).Put16(0).Put16(0));
        return line.reply ? line.reply->U16(12) : 0;
    };
    EXPECT_FALSE(c_.Do(VidMode(3).Put16(0).Put16(1)));
    EXPECT_EQ(current(), 800);
    // The direction is signed: -1 is sent as 0xFFFF and goes one mode back, from 800x600 to
    // 1024x768.
    EXPECT_FALSE(c_.Do(VidMode(3).Put16(0).Put16(static_cast<std::uint16_t>(-1))));
    EXPECT_EQ(current(), 1024);
    EXPECT_FALSE(c_.Do(VidMode(5).Put16(0).Put16(1)));
    // While locked, a zoom is accepted without an error and changes nothing.
    EXPECT_FALSE(c_.Do(VidMode(3).Put16(0).Put16(static_cast<std::uint16_t>(-1))));
    EXPECT_EQ(current(), 1024);
    EXPECT_FALSE(c_.Do(VidMode(5).Put16(0).Put16(0)));
    EXPECT_FALSE(c_.Do(VidMode(3).Put16(0).Put16(static_cast<std::uint16_t>(-1))));
    // One back from the first mode is the last one, and the step after it goes round to the first
    // again.
    EXPECT_EQ(current(), 640);
    EXPECT_FALSE(c_.Do(VidMode(3).Put16(0).Put16(1)));
    EXPECT_EQ(current(), 1024);
    EXPECT_EQ(ViewPort(), std::make_pair(0u, 0u));
}

TEST_P(ProgrammableTest, ModModeLineChangesTheCurrentMode) {
    // Moves the start of sync from 1048 to 1056, which byte 14 of the reply then shows.
    constexpr Timings later{{1024, 1056, 1184, 1344}, {768, 771, 777, 806}};
    wire::Request r = VidMode(2).Put32(0);
    PutTimings(r, later).Put32(Flags1024).Put32(0);
    EXPECT_FALSE(c_.Do(r));
    wire::Answer line = c_.Ask(VidMode(1).Put16(0).Put16(0));
    ASSERT_TRUE(line.reply);
    EXPECT_EQ(line.reply->U16(14), 1056);
    // The mode has no private words of its own: a request with some is
    // still checked, and out-of-order timings are refused.
    constexpr Timings reversed{{1024, 1184, 1056, 1344}, {768, 771, 777, 806}};
    wire::Request bad = VidMode(2).Put32(0);
    PutTimings(bad, reversed).Put32(Flags1024).Put32(0);
    ExpectCode(c_.Do(bad), BadValue, vidmode_.major);
    // The configured timings are put back, since other tests on this server compare against them.
    wire::Request back = VidMode(2).Put32(0);
    PutTimings(back, Mode1024).Put32(Flags1024).Put32(0);
    EXPECT_FALSE(c_.Do(back));
}

TEST_P(ProgrammableTest, PrivateWordsOfTheCurrentModeKeepTheirCount) {
    constexpr Timings added{{800, 848, 968, 1056}, {600, 601, 605, 628}};
    ASSERT_FALSE(c_.Do(AddMode(40000, added, 5, {1, 2})));
    // Modifying works on the current mode, so the added mode is made current first.
    ASSERT_FALSE(c_.Do(ModeRequest(10, 40000, added, 5)));
    auto modify = [&](const std::vector<std::uint32_t>& privates) {
        wire::Request r = VidMode(2).Put32(0);
        PutTimings(r, added).Put32(5).Put32(static_cast<std::uint32_t>(privates.size()));
        for (auto p : privates)
            r.Put32(p);
        return r;
    };
    // The mode has two private words. One word is the wrong count for a change, and the validation
    // below gives the same verdict as a status.
    ExpectCode(c_.Do(modify({9})), BadValue, vidmode_.major);
    wire::Answer bad = c_.Ask(ModeRequest(9, 0, added, 5, {9}));
    ASSERT_TRUE(bad.reply);
    EXPECT_EQ(bad.reply->U32(8), 255u);
    EXPECT_FALSE(c_.Do(modify({}))); // keeps the mode's words
    EXPECT_FALSE(c_.Do(modify({3, 4})));
    wire::Answer line = c_.Ask(VidMode(1).Put16(0).Put16(0));
    ASSERT_TRUE(line.reply);
    // The count and two words lie beyond the 32-byte head: the count at 32, the words at 36 and
    // 40.
    EXPECT_EQ(line.reply->ReplyLength(), 3u);
    EXPECT_EQ(line.reply->U32(32), 2u);
    EXPECT_EQ(line.reply->U32(36), 3u);
    EXPECT_EQ(line.reply->U32(40), 4u);
    EXPECT_FALSE(c_.Do(ModeRequest(10, 65000, Mode1024, Flags1024)));
    // The deletion gives no private words although the mode has two, and still finds it.
    EXPECT_FALSE(c_.Do(ModeRequest(8, 40000, added, 5)));
    EXPECT_EQ(AllModes().size(), 3u);
}

TEST_P(ProgrammableTest, ARemoteClientReadsButMayNotChange) {
    wiretest::Client remote;
    if (!OpenRemote(remote, GetParam())) GTEST_SKIP() << "cannot connect from 127.0.0.2";
    // Reading is open to a client from another host.
    EXPECT_TRUE(remote.Ask(remote.Make(vidmode_.major, 1).Put16(0).Put16(0)).reply);
    wire::Request mod = remote.Make(vidmode_.major, 2).Put32(0);
    PutTimings(mod, Mode1024).Put32(Flags1024).Put32(0);
    ExpectExt(remote.Do(mod), vidmode_, 5);
    // The gate comes before the arguments.
    ExpectExt(remote.Do(remote.Make(vidmode_.major, 12)), vidmode_, 5);
    ExpectExt(remote.Do(remote.Make(misc_.major, 6).Put32(0).Put32(30).Put32(500).Put32(0)), misc_,
              6);
    // Reading the keyboard settings is allowed, as reading the modes is.
    EXPECT_TRUE(remote.Ask(remote.Make(misc_.major, 4)).reply);
}

TEST_P(DisabledTest, OnlyTheReadingRequestsWork) {
    // 13 and 200 are no requests, yet they get the same answer as the disabled ones. No arguments
    // are sent, so this check must come before the length.
    for (std::uint8_t minor : {2, 3, 5, 7, 8, 10, 12, 13, 200})
        ExpectExt(c_.Do(VidMode(minor)), vidmode_, 4);
    EXPECT_TRUE(c_.Ask(VidMode(0)).reply);
    // These read the state and go on working. So do the version request above and the validation
    // below.
    for (std::uint8_t minor : {1, 4, 6, 11})
        EXPECT_TRUE(c_.Ask(VidMode(minor).Put16(0).Put16(0)).reply) << int(minor);
    EXPECT_TRUE(c_.Ask(ModeRequest(9, 0, Mode1024, Flags1024)).reply);
}

TEST_P(FixedClockTest, AddModeLineTakesATableClock) {
    constexpr Timings added{{800, 848, 968, 1056}, {600, 601, 605, 628}};
    // Below the table's size a clock is an index, whatever its value.
    ASSERT_FALSE(c_.Do(AddMode(3, added, 5)));
    auto modes = AllModes();
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[1][0], 40000u);
    EXPECT_FALSE(c_.Do(ModeRequest(8, 40000, added, 5)));
    // The nearest table clock, when it is within 2 MHz.
    ASSERT_FALSE(c_.Do(AddMode(39000, added, 5)));
    EXPECT_EQ(AllModes()[1][0], 40000u);
    // Deleting reads the clock in the same way, so the index 3 finds the mode that was added with
    // 39000.
    EXPECT_FALSE(c_.Do(ModeRequest(8, 3, added, 5)));
    // None near enough: no mode without a clock.
    ExpectExt(c_.Do(AddMode(45000, added, 5)), vidmode_, 0);
    EXPECT_EQ(AllModes().size(), 3u);
}

TEST_P(FixedClockTest, ZoomingRefusedAndDevicesLeftAlone) {
    ExpectExt(c_.Do(VidMode(3).Put16(0).Put16(1)), vidmode_, 6);
    ExpectExt(c_.Do(VidMode(5).Put16(0).Put16(1)), vidmode_, 6);
    // The lock is told before the length.
    ExpectExt(c_.Do(VidMode(3).Put16(0).Put16(1).Put32(0)), vidmode_, 6);
    ExpectExt(c_.Do(VidMode(5)), vidmode_, 6);
    ExpectExt(c_.Do(ModeRequest(10, 40000, Mode800, Flags800)), vidmode_, 6);
    wire::Request longer = ModeRequest(10, 40000, Mode800, Flags800);
    // One word too many. The refusal for zooming still comes first.
    ExpectExt(c_.Do(longer.Put32(0)), vidmode_, 6);
    // This is DisableModInDev at work. Reading the same settings goes on working.
    ExpectExt(c_.Do(Misc(6).Put32(0).Put32(30).Put32(500).Put32(0)), misc_, 5);
    EXPECT_TRUE(c_.Ask(Misc(4)).reply);
}

// ---- Mouse and keyboard settings

TEST_P(ProgrammableTest, MiscReportsTheMouseAndKeyboard) {
    wire::Request version = Misc(0);
    Bytes versionGot = wiretest::ReplyBytes(c_, version);
    EXPECT_EQ(versionGot, wiretest::ReplyHead(c_, 0).U16(0).U16(4).ZerosTo(32).Get());
    wire::Answer mouse = c_.Ask(Misc(3));
    ASSERT_TRUE(mouse.reply);
    EXPECT_EQ(mouse.reply->U32(8), 126u);
    const std::uint32_t nameLength = mouse.reply->U32(40);
    // The name is padded to 4 bytes, and 12 bytes of fixed fields lie beyond the head: a name of 9
    // bytes gives (12 + 12) / 4 = 6 units.
    EXPECT_EQ(mouse.reply->ReplyLength(), ((nameLength + 3) / 4 * 4 + 12) / 4);
    EXPECT_EQ(mouse.reply->Raw().size(), 32 + 4 * mouse.reply->ReplyLength());
    wire::Request saver = Misc(1).Put16(0).Put16(0);
    Bytes saverGot = wiretest::ReplyBytes(c_, saver);
    EXPECT_EQ(saverGot, wiretest::ReplyHead(c_, 0).ZerosTo(32).Get());
    ExpectCode(c_.Ask(Misc(1).Put16(1).Put16(0)).error, BadValue, misc_.major);
    ExpectCode(c_.Do(Misc(2).Put16(1).Put16(0).Put32(1).Put32(2)), BadValue, misc_.major);
    // Both byte orders run against one server and both expect zeros above, so values accepted here
    // must not show up in a later reading.
    EXPECT_FALSE(c_.Do(Misc(2).Put16(0).Put16(0).Put32(1).Put32(2)));
    // The two times are missing.
    ExpectCode(c_.Do(Misc(2).Put16(0).Put16(0)), BadLength, misc_.major);
    ExpectCode(c_.Do(Misc(7)), BadRequest, misc_.major);
}

TEST_P(ProgrammableTest, SetMouseSettingsAcceptsOnlyTheOs2Mouse) {
    wire::Answer before = c_.Ask(Misc(3));
    ASSERT_TRUE(before.reply);
    // Builds the request in wire order. The fields that the tests do not vary are fixed here.
    auto set = [&](std::uint32_t protocol, std::uint32_t baud, bool em3, bool chord,
                   std::uint32_t timeout, std::uint32_t flags) {
        return Misc(5)
            .Put32(protocol)
            .Put32(baud)
            .Put32(0)
            .Put32(0)
            .Put32(3)
            .Put8(em3)
            .Put8(chord)
            .Put16(0)
            .Put32(timeout)
            .Put32(flags);
    };
    // Each of these three breaks one rule, another protocol, a flag that is not accepted, and
    // chords without emulation, and gets an error number of its own.
    ExpectExt(c_.Do(set(1, 1200, false, false, 0, 0)), misc_, 0);
    ExpectExt(c_.Do(set(126, 0, false, false, 0, 0x1)), misc_, 2);
    ExpectExt(c_.Do(set(126, 0, false, true, 0, 0)), misc_, 3);
    ExpectCode(c_.Do(set(126, 0, false, false, 0, 0).Put32(0)), BadLength, misc_.major);
    EXPECT_FALSE(c_.Do(set(126, 0, true, false, 50, 0x80)));
    wire::Answer after = c_.Ask(Misc(3));
    ASSERT_TRUE(after.reply);
    Bytes want = before.reply->Raw(), got = after.reply->Raw();
    ASSERT_EQ(want.size(), got.size());
    // Only the emulation and its time-out changed.
    Expect em3(GetParam());
    em3.U32(50);
    // Bytes 2 and 3 are the sequence number, which differs between the two replies and says
    // nothing about the settings.
    want[2] = got[2];
    want[3] = got[3];
    want[28] = 1;
    // The time-out is a 32-bit word in the client's order, so it is built by Expect rather than
    // written byte by byte.
    std::copy(em3.Get().begin(), em3.Get().end(), want.begin() + 32);
    EXPECT_EQ(got, want);
    // Turns the emulation off again and restores the old time-out for the tests that follow.
    EXPECT_FALSE(
        c_.Do(set(126, 0, false, false, static_cast<std::uint32_t>(before.reply->U32(32)), 0)));
}

TEST_P(ProgrammableTest, SetKbdSettingsStoresRateAndDelay) {
    wire::Answer before = c_.Ask(Misc(4));
    ASSERT_TRUE(before.reply);
    ExpectExt(c_.Do(Misc(6).Put32(5).Put32(30).Put32(500).Put32(0)), misc_, 4);
    // The type 0 and the final 1 are accepted but not applied, so the reply expected below takes
    // both from the reading made before.
    EXPECT_FALSE(c_.Do(Misc(6).Put32(0).Put32(30).Put32(500).Put32(1)));
    wire::Request get = Misc(4);
    Bytes got = wiretest::ReplyBytes(c_, get);
    // The type and server NumLock are not applied.
    EXPECT_EQ(got, wiretest::ReplyHead(c_, 0)
                       .U32(before.reply->U32(8))
                       .U32(30)
                       .U32(500)
                       .U8(before.reply->U8(20))
                       .ZerosTo(32)
                       .Get());
    // Puts the old rate and delay back.
    EXPECT_FALSE(c_.Do(Misc(6)
                           .Put32(before.reply->U32(8))
                           .Put32(before.reply->U32(12))
                           .Put32(before.reply->U32(16))
                           .Put32(0)));
}

// ---- Direct graphics

TEST_P(ProgrammableTest, DirectVideoTakesTheScreenAndGivesItBack) {
    if (GetParam() == wire::ByteOrder::MSBFirst) {
        // The other byte order may ask the version and take the screen only.
        ExpectCode(c_.Ask(Dga(1).Put16(0).Put16(0)).error, BadRequest, dga_.major);
        ExpectCode(c_.Ask(Dga(8).Put16(0).Put16(0)).error, BadRequest, dga_.major);
    } else {
        wire::Request ll = Dga(1).Put16(0).Put16(0);
        Bytes llGot = wiretest::ReplyBytes(c_, ll);
        // 1024 is the width of the configured screen, and 4096 is the VideoRam line of the
        // configuration.
        EXPECT_EQ(llGot,
                  wiretest::ReplyHead(c_, 0).U32(0).U32(1024).U32(0).U32(4096).ZerosTo(32).Get());
        EXPECT_EQ(DirectBits(), 0x401u);
    }
    wire::Request version = Dga(0);
    Bytes versionGot = wiretest::ReplyBytes(c_, version);
    EXPECT_EQ(versionGot, wiretest::ReplyHead(c_, 0).U16(1).U16(1).ZerosTo(32).Get());
    ExpectCode(c_.Do(Dga(2).Put16(1).Put16(2)), BadValue, dga_.major);
    ExpectCode(c_.Do(Dga(2).Put16(0).Put16(2).Put32(0)), BadLength, dga_.major);
    // 0x0C06 asks for 0x2, 0x4, 0x400 and 0x800. The result below is 0x401 | 0x2 | 0x4 = 0x407:
    // 0x400 was set already, and 0x800 is dropped.
    EXPECT_FALSE(c_.Do(Dga(2).Put16(0).Put16(0x0C06)));
    if (GetParam() == wire::ByteOrder::LSBFirst) {
        // The driver's own bits stay; the client's accelerator bits are not taken.
        EXPECT_EQ(DirectBits(), 0x407u);
        // GetVidPage only logs: no reply, no error.
        EXPECT_FALSE(c_.Do(Dga(5).Put16(0).Put16(0)));
        // Setting a page works while this client has the screen. The same request is refused once
        // it is given back.
        EXPECT_FALSE(c_.Do(Dga(6).Put16(0).Put16(3)));
        EXPECT_FALSE(c_.Do(Dga(4).Put16(0).Put16(0).Put32(16).Put32(8)));
        // While switched away the video-mode viewport does not move.
        EXPECT_FALSE(c_.Do(VidMode(12).Put16(0).Put16(0).Put32(10).Put32(10)));
        EXPECT_EQ(ViewPort(), std::make_pair(0u, 0u));
        wire::Answer size = c_.Ask(Dga(3).Put16(0).Put16(0));
        ASSERT_TRUE(size.reply);
        EXPECT_EQ(size.reply->U32(8), 1024u);
        EXPECT_EQ(size.reply->U32(12), 768u);
    }
    // Sending no bits gives the screen back, and the state returns to 0x401.
    EXPECT_FALSE(c_.Do(Dga(2).Put16(0).Put16(0)));
    if (GetParam() == wire::ByteOrder::LSBFirst) {
        EXPECT_EQ(DirectBits(), 0x401u);
        // The server owns the display again: no pages for the client.
        ExpectExt(c_.Do(Dga(6).Put16(0).Put16(1)), dga_, 3);
        ExpectExt(c_.Do(Dga(10).Put16(0).Put16(0).Put32(0).Put32(0).Put32(0).Put32(0).Put32(0)),
                  dga_, 2);
        // Served although the screen is no longer held, and answered with 1.
        wire::Answer changed = c_.Ask(Dga(9).Put16(0).Put16(1));
        ASSERT_TRUE(changed.reply);
        EXPECT_EQ(changed.reply->U32(8), 1u);
        ExpectCode(c_.Do(Dga(12)), BadRequest, dga_.major);
    }
}

TEST_P(ProgrammableTest, AcceleratedRequestsDrawWhileDirect) {
    if (GetParam() == wire::ByteOrder::MSBFirst) GTEST_SKIP() << "refused to the other order";
    const std::uint32_t gc = c_.NewId();
    ASSERT_FALSE(
        c_.Do(c_.Make(X_CreateGC).Put32(gc).Put32(c_.Root()).Put32(GCForeground).Put32(Painted)));
    auto pixel = [&](std::uint16_t x, std::uint16_t y) {
        wire::Request get = c_.Make(X_GetImage, 2).Put32(c_.Root()).Put16(x).Put16(y);
        get.Put16(1).Put16(1).Put32(0xFFFFFFFF);
        wire::Answer a = c_.Ask(get);
        // A pixel needs the 4 bytes after the 32-byte head. The mask drops the byte above the
        // colour.
        return a.reply && a.reply->Raw().size() >= 36 ? a.reply->U32(32) & 0xFFFFFF : ~0u;
    };
    // Both places must start in another colour, or the checks at the end would prove nothing.
    ASSERT_NE(pixel(1, 1), Painted);
    ASSERT_NE(pixel(5, 5), Painted);
    wire::Request fill = Dga(11).Put16(0).Put16(0).Put32(c_.Root()).Put32(gc);
    fill.Put16(0).Put16(0).Put16(4).Put16(4);
    // The same request succeeds after the next line, so the error comes from not having the
    // screen.
    ExpectExt(c_.Do(fill), dga_, 2);
    ASSERT_FALSE(c_.Do(Dga(2).Put16(0).Put16(2)));
    EXPECT_FALSE(c_.Do(fill));
    wire::Request copy = Dga(10).Put16(0).Put16(0).Put32(c_.Root()).Put32(gc);
    // From (0, 0) to (4, 4), 8 by 8: the pixel checked at (5, 5) is the filled one from (1, 1).
    copy.Put16(0).Put16(0).Put16(4).Put16(4).Put16(8).Put16(8);
    EXPECT_FALSE(c_.Do(copy));
    wire::Request nowhere = Dga(11).Put16(0).Put16(0).Put32(0x123).Put32(gc);
    nowhere.Put16(0).Put16(0).Put16(4).Put16(4);
    ExpectCode(c_.Do(nowhere), BadDrawable, dga_.major);
    // The server does not own the display again after the operation.
    EXPECT_EQ(DirectBits(), 0x403u);
    const std::uint32_t cmap = c_.NewId();
    ASSERT_FALSE(c_.Do(c_.Make(X_CreateColormap, 0)
                           .Put32(cmap)
                           .Put32(c_.Root())
                           .Put32(c_.setup.screens.at(0).rootVisual)));
    EXPECT_FALSE(c_.Do(Dga(7).Put16(0).Put16(0).Put32(cmap)));
    // The next id was not used for a colormap. The one installed before stays, and shows as 0x200
    // in the state.
    ExpectCode(c_.Do(Dga(7).Put16(0).Put16(0).Put32(cmap + 1)), BadColor, dga_.major);
    EXPECT_EQ(DirectBits(), 0x603u);
    EXPECT_FALSE(c_.Do(Dga(2).Put16(0).Put16(0)));
    ExpectExt(c_.Do(fill), dga_, 2);
    // The fill reached the screen, and the copy took it along.
    EXPECT_EQ(pixel(1, 1), Painted);
    EXPECT_EQ(pixel(5, 5), Painted);
}

TEST_P(ProgrammableTest, TheHolderGoingGivesTheScreenBack) {
    if (GetParam() == wire::ByteOrder::MSBFirst) GTEST_SKIP() << "reads need the server's order";
    wiretest::Client holder;
    ASSERT_TRUE(holder.Open(server_->Display(), GetParam()));
    ASSERT_FALSE(holder.Do(holder.Make(dga_.major, 2).Put16(0).Put16(2)));
    EXPECT_EQ(DirectBits(), 0x403u);
    // Assigning an empty connection drops the old one without giving the screen back, as a client
    // that ends suddenly would.
    holder.conn = wire::Connection();
    // The server noticed once a later request of another client is served.
    for (int i = 0; i < 100 && DirectBits() != 0x401u; i++)
        usleep(20000);
    EXPECT_EQ(DirectBits(), 0x401u);
    EXPECT_FALSE(c_.Do(VidMode(12).Put16(0).Put16(0).Put32(0).Put32(0)));
}

TEST_P(ProgrammableTest, ARemoteDirectClientOfTheServersOrderMayOnlyDraw) {
    wiretest::Client remote;
    if (!OpenRemote(remote, GetParam())) GTEST_SKIP() << "cannot connect from 127.0.0.2";
    const Ext dga = dga_;
    // Error 0 of this extension refuses a client that is not local. It comes before the length, so
    // the version request with a word too many gets it as well.
    ExpectExt(remote.Ask(remote.Make(dga.major, 0)).error, dga, 0);
    // Whatever its length.
    ExpectExt(remote.Do(remote.Make(dga.major, 0).Put32(0)), dga, 0);
    ExpectExt(remote.Do(remote.Make(dga.major, 1).Put16(0).Put16(0).Put32(0)), dga, 0);
    ExpectExt(remote.Do(remote.Make(dga.major, 2).Put16(0).Put16(2)), dga, 0);
    if (GetParam() == wire::ByteOrder::MSBFirst) {
        // Of the other order: refused as not local whatever it asks.
        for (std::uint8_t minor : {4, 9, 10, 11, 99})
            ExpectExt(remote.Do(remote.Make(dga.major, minor)), dga, 0);
        return;
    }
    // Of the server's order: the unguarded requests are served.
    wire::Answer changed = remote.Ask(remote.Make(dga.major, 9).Put16(0).Put16(1));
    ASSERT_TRUE(changed.reply);
    EXPECT_EQ(changed.reply->U32(8), 1u);
    // The viewport is the holder's, and a remote client never holds.
    ExpectExt(remote.Do(remote.Make(dga.major, 4).Put16(0).Put16(0).Put32(0).Put32(0)), dga, 2);
    // The missing colormap does not matter: a client that does not have the screen is refused
    // first, with an error number of its own for this request.
    ExpectExt(remote.Do(remote.Make(dga.major, 7).Put16(0).Put16(0).Put32(0)), dga, 3);
    ExpectExt(remote.Do(remote.Make(dga.major, 8).Put16(0).Put16(0)), dga, 0);
}

// The viewport moves for the client holding the screen only, and never
// out of the virtual screen, whatever x and y it sends.
TEST_P(ProgrammableTest, OnlyTheHolderMovesTheViewport) {
    // Screen 0, x 1, y 8,389,304: a display start far past the frame buffer.
    wire::Request far = Dga(4).Put16(0).Put16(0).Put32(1).Put32(0x8002B8);
    if (GetParam() == wire::ByteOrder::MSBFirst) {
        // Of the other order only the version and the screen itself are asked.
        ExpectCode(c_.Do(far), BadRequest, dga_.major);
        // A client of the other order can take the screen, yet still may not move the viewport.
        ASSERT_FALSE(c_.Do(Dga(2).Put16(0).Put16(2)));
        ExpectCode(c_.Do(far), BadRequest, dga_.major);
        EXPECT_FALSE(c_.Do(Dga(2).Put16(0).Put16(0)));
        EXPECT_TRUE(server_->Running());
        return;
    }
    // The server showing its own screen: no client's to move.
    ExpectExt(c_.Do(far), dga_, 2);
    ASSERT_FALSE(c_.Do(Dga(2).Put16(0).Put16(2)));
    // Besides an ordinary position these are the edges of 32 bits. 0xFFFFFFFF and 0x80000000 are
    // negative when read as signed. The server accepts them all without an error.
    const std::uint32_t values[][2] = {
        {1, 0x8002B8}, {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 0x7FFFFFFF}, {16, 8},
    };
    for (const auto& v : values)
        EXPECT_FALSE(c_.Do(Dga(4).Put16(0).Put16(0).Put32(v[0]).Put32(v[1])))
            << v[0] << "," << v[1];
    // Another client may neither move, flip, colour nor draw on the taken
    // screen, nor take it or give it back.
    wiretest::Client other;
    ASSERT_TRUE(other.Open(server_->Display(), GetParam()));
    auto dga = [&](std::uint8_t minor) { return other.Make(dga_.major, minor); };
    // The second client gets a real context and colormap, so that the refusals below cannot be due
    // to a bad id.
    const std::uint32_t gc = other.NewId();
    ASSERT_FALSE(other.Do(other.Make(X_CreateGC).Put32(gc).Put32(other.Root()).Put32(0)));
    const std::uint32_t cmap = other.NewId();
    ASSERT_FALSE(other.Do(other.Make(X_CreateColormap, 0)
                              .Put32(cmap)
                              .Put32(other.Root())
                              .Put32(other.setup.screens.at(0).rootVisual)));
    ExpectExt(other.Do(dga(4).Put16(0).Put16(0).Put32(1).Put32(0x8002B8)), dga_, 2);
    ExpectExt(other.Do(dga(6).Put16(0).Put16(1)), dga_, 2);
    ExpectExt(other.Do(dga(7).Put16(0).Put16(0).Put32(cmap)), dga_, 2);
    wire::Request fill = dga(11).Put16(0).Put16(0).Put32(other.Root()).Put32(gc);
    ExpectExt(other.Do(fill.Put16(0).Put16(0).Put16(4).Put16(4)), dga_, 2);
    wire::Request copy = dga(10).Put16(0).Put16(0).Put32(other.Root()).Put32(gc);
    ExpectExt(other.Do(copy.Put16(0).Put16(0).Put16(4).Put16(4).Put16(8).Put16(8)), dga_, 2);
    ExpectExt(other.Do(dga(2).Put16(0).Put16(0)), dga_, 2);
    ExpectExt(other.Do(dga(2).Put16(0).Put16(2)), dga_, 2);
    // The refused requests must not have changed who has the screen.
    EXPECT_EQ(DirectBits(), 0x403u);
    EXPECT_FALSE(c_.Do(Dga(2).Put16(0).Put16(0)));
    EXPECT_EQ(DirectBits(), 0x401u);
    EXPECT_TRUE(server_->Running());
}

TEST_P(FixedClockTest, CopiesNeedTheDriversConsent) {
    if (GetParam() == wire::ByteOrder::MSBFirst) GTEST_SKIP() << "refused to the other order";
    // With acceleration turned off the bit 0x400 is missing, which is what the other suites see as
    // 0x401.
    EXPECT_EQ(DirectBits(), 0x1u);
    ASSERT_FALSE(c_.Do(Dga(2).Put16(0).Put16(2)));
    const std::uint32_t gc = c_.NewId();
    ASSERT_FALSE(c_.Do(c_.Make(X_CreateGC).Put32(gc).Put32(c_.Root()).Put32(0)));
    wire::Request copy = Dga(10).Put16(0).Put16(0).Put32(c_.Root()).Put32(gc);
    copy.Put16(0).Put16(0).Put16(4).Put16(4).Put16(8).Put16(8);
    // The client has the screen and the request is well formed, so what is missing is the driver's
    // support. The error differs from the one for not having the screen.
    ExpectExt(c_.Do(copy), dga_, 1);
    EXPECT_FALSE(c_.Do(Dga(2).Put16(0).Put16(0)));
}

// The staged configuration's screen: the GLINT board, where the viewport
// is the display start the driver computes and programs.
class BoardTest : public ::testing::TestWithParam<wire::ByteOrder> {
  protected:
    static void SetUpTestSuite() {
        server_ = new wiretest::ServerProcess;
        // Started without a configuration from the test, unlike the suites above.
        ASSERT_TRUE(server_->Start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        ASSERT_TRUE(c_.Open(server_->Display(), GetParam()));
        dga_ = Query(c_, "Corvane-DGA");
    }
    wire::Request Dga(std::uint8_t minor) const { return c_.Make(dga_.major, minor); }

    static inline wiretest::ServerProcess* server_ = nullptr;
    wiretest::Client c_;
    Ext dga_;
};

TEST_P(BoardTest, AViewportFarOutsideTheScreenNeitherWrapsNorStopsTheServer) {
    wire::Request far = Dga(4).Put16(0).Put16(0).Put32(1).Put32(0x8002B8);
    if (GetParam() == wire::ByteOrder::LSBFirst) {
        // Spells out the 16 bytes: opcode and minor 4, a length of 4 units, screen 0, x 1, and y
        // 0x8002B8 with its low byte first.
        const Bytes sent{dga_.major, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x01,       0x00, 0x00, 0x00, 0xB8, 0x02, 0x80, 0x00};
        ASSERT_EQ(far.Finish(), sent);
        ExpectCode(c_.Do(far), dga_.error + 2, dga_.major);
    } else {
        ExpectCode(c_.Do(far), BadRequest, dga_.major);
    }
    ASSERT_TRUE(server_->Running());
    // The holder's own viewport, at the far corners of what it may send.
    ASSERT_FALSE(c_.Do(Dga(2).Put16(0).Put16(2)));
    // Values that would overflow if multiplied by a line length in 32 bits, or turn negative as
    // signed numbers, and an ordinary position at the end to show that the server still works.
    const std::uint32_t values[][2] = {
        {1, 0x8002B8}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 1}, {8, 8},
    };
    for (const auto& v : values) {
        auto error = c_.Do(Dga(4).Put16(0).Put16(0).Put32(v[0]).Put32(v[1]));
        // The other byte order may take the screen but not send this request, so the same values
        // give an error there.
        if (GetParam() == wire::ByteOrder::LSBFirst)
            EXPECT_FALSE(error) << v[0] << "," << v[1];
        else
            ExpectCode(error, BadRequest, dga_.major);
    }
    EXPECT_FALSE(c_.Do(Dga(2).Put16(0).Put16(0)));
    EXPECT_TRUE(server_->Running());
}

// Both byte orders of a suite run against the one server it started, one test after the other.
INSTANTIATE_TEST_SUITE_P(BothOrders, BoardTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));
INSTANTIATE_TEST_SUITE_P(BothOrders, ProgrammableTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));
INSTANTIATE_TEST_SUITE_P(BothOrders, FixedClockTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));
INSTANTIATE_TEST_SUITE_P(BothOrders, DisabledTest,
                         ::testing::Values(wire::ByteOrder::LSBFirst, wire::ByteOrder::MSBFirst));

} // namespace
