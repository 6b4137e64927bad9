// Any bytes a connected client sends as requests give replies, events and
// errors in a well-formed stream, or close that client; never a crash, a
// leak or a server left unsound.
//
// The whole server runs in this process, without listeners.  Each input is
// one client on a socket pair: its first byte picks the byte order, the
// set-up prefix is sent for it, and the rest is its request stream.  When
// the client is gone its slot, descriptor and output must be gone too.
// The server would start a new generation then; for speed one generation
// serves many inputs, and a fresh one is started every so often and when
// an earlier input has left the server refusing local clients.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "core/dispatch/client.h"
#include "core/dispatch/connblock.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/extension.h"
#include "core/dispatch/generation.h"
#include "core/dispatch/requestspec.h"
#include "core/font/dixfonts.h"
#include "core/gc/gc.h"
#include "core/input/cursor.h"
#include "core/input/devices.h"
#include "core/input/events.h"
#include "core/property/atom.h"
#include "core/resource/dixutils.h"
#include "core/resource/privates.h"
#include "core/resource/resource.h"
#include "core/screen/addscreen.h"
#include "core/screen/pixmap.h"
#include "core/screen/screen.h"
#include "core/window/screensaver.h"
#include "core/window/window.h"
#include "dispatch_seed_numbers.h"
#include "extensions/lbx/lbxproxy.h"
#include "fontutil/glyphcache.h"
#include "hw/corvane/common/cvn.h"
#include "hw/corvane/common/cvnScreen.h"
#include "hw/corvane/glint/glint.h"
#include "hw/corvane/memscreen/cvnMemScreen.h"
#include "os/access.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/opaque.h"
#include "os/os.h"
#include "os/osdep.h"
#include "os/transport/transport.h"
#include "platform/chip/chiphooks.h"

namespace {

[[noreturn]] void Unsound(const char* what) {
    std::fprintf(stderr, "dispatch fuzzer: %s\n", what);
    std::abort();
}

// ---- One server generation, set up and torn down as start-up does it.

// What making the listeners does besides listening.
void FirstGenerationOnly() {
    InstallConnectionAuthFuncs();
    struct rlimit limit;
    lastfdesc = fdMaskBits;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(fdMaskBits))
        lastfdesc = static_cast<int>(limit.rlim_cur);
    OsSignal(SIGPIPE, SIG_IGN);
    ResetHosts(display);
    CreateServerClient();
}

int serverArgc;
char** serverArgv;

constexpr unsigned long LargestBlock = 32ul << 20;

void StartGeneration() {
    serverGeneration++;
    CopyGenerationDefaults();
    InitBlockAndWakeupHandlers();
    OsInit();
    if (serverGeneration == 1)
        FirstGenerationOnly();
    else
        ResetWellKnownSockets();
    BeginGeneration(serverArgc, serverArgv);
    // What the dispatcher does on entry.
    nextFreeClientID = 1;
    InitSelections();
    nClients = 0;
}

void EndGeneration() {
    // What the dispatcher does on leaving.
    KillAllClients();
    dispatchException &= static_cast<CARD8>(~(DispatchReset | DispatchTerminate));

    TearDownGeneration();
    FreeConnectionBlock();
}

// ---- The client's side: what it sends and what it gets back.

CARD16 Get16(const unsigned char* p, bool msb) {
    return static_cast<CARD16>(msb ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

CARD32 Get32(const unsigned char* p, bool msb) {
    return msb ? (CARD32{p[0]} << 24) | (CARD32{p[1]} << 16) | (CARD32{p[2]} << 8) | p[3]
               : (CARD32{p[3]} << 24) | (CARD32{p[2]} << 16) | (CARD32{p[1]} << 8) | p[0];
}

// The sequence number of each request handed to the dispatcher, in the
// order read, after a 0 for output before the first; kept here since the
// client's record may be freed within its turn.  A client may move its own
// count (LBX ModifySequence, even backwards), so the numbers need not rise.
std::vector<CARD32> numbersRead;

// Follows the server's output: the set-up reply, then 32-byte errors and
// events and replies with their extra length.  Every sequence number must
// be that of a request already read, never of one read before the request
// the previous message answered.
class OutputChecker {
  public:
    explicit OutputChecker(bool msb) : msb_(msb) {}

    void Take(const unsigned char* data, std::size_t n) {
        // A proxy's stream is framed in its own way (switch, delta and
        // squished events): past StartProxy only its delivery is checked.
        if (proxied_) return;
        while (n > 0) {
            if (skip_ > 0) {
                std::size_t step = n < skip_ ? n : skip_;
                skip_ -= step;
                data += step;
                n -= step;
                continue;
            }
            std::size_t want = setupDone_ ? 32 : 8;
            std::size_t step = want - have_ < n ? want - have_ : n;
            std::memcpy(header_ + have_, data, step);
            have_ += step;
            data += step;
            n -= step;
            if (have_ == want) Header();
        }
    }

    void BecameProxy() { proxied_ = true; }
    // Nothing is cut off in the middle.
    bool AtBoundary() const { return proxied_ || (have_ == 0 && skip_ == 0); }
    bool Refused() const { return refused_; }

  private:
    void Header() {
        have_ = 0;
        if (!setupDone_) {
            refused_ = header_[0] != 1;
            skip_ = 4ULL * Get16(header_ + 6, msb_);
            setupDone_ = true;
            return;
        }
        CARD8 type = header_[0];
        if (type == 0 && header_[1] == 0) Unsound("an error without an error code");
        if (type == 1) skip_ = 4ULL * Get32(header_ + 4, msb_);
        if ((type & 0x7f) == 11) return; // KeymapNotify carries no sequence number
        CARD16 low = Get16(header_ + 2, msb_);
        std::size_t at = answered_;
        while (at < numbersRead.size() && static_cast<CARD16>(numbersRead[at]) != low)
            at++;
        if (at == numbersRead.size())
            Unsound("a sequence number out of order or of no request yet");
        answered_ = at;
    }

    bool msb_;
    bool proxied_ = false;
    bool setupDone_ = false;
    bool refused_ = false;
    unsigned char header_[32];
    std::size_t have_ = 0;
    unsigned long long skip_ = 0;
    // Where in numbersRead the last message's request is.
    std::size_t answered_ = 0;
};

int CountingReadRequest(Client* client) {
    int size = StandardReadRequestFromClient(client);
    if (size > 0) numbersRead.push_back(client->sequence + 1);
    return size;
}

// One client connected through a socket pair as if accepted.
class FuzzClient {
  public:
    bool Connect() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
        peer_ = sv[1];
        auto* trans = static_cast<TransportConnection*>(Xcalloc(sizeof(TransportConnection)));
        if (!trans) Unsound("out of memory");
        trans->transport = _XSERVTransSelectTransport("tcp");
        trans->fd = sv[0];
        trans->family = AF_UNIX; // no peer address: a local client
        _XSERVTransSetOption(trans, transNonBlocking, 1);
        fd_ = sv[0];
        ClientConnection* oc = AllocNewConnection(trans, fd_, OsTimeInMillis(), StandardFlushClient,
                                                  CloseDownFileDescriptor);
        if (!oc) Unsound("a new connection found no free client slot");
        index_ = ConnectionTranslation[fd_];
        client_ = clients[index_];
        // The prologue and the seeds name resources in this range.
        if (client_->idBase != SeedClientBase) Unsound("the client's resource base moved");
        client_->readRequestProc = CountingReadRequest;
        numbersRead.assign(1, 0);
        // The peer never blocks: what the socket does not take now is sent later.
        fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // The record is freed.
    bool Gone() const { return clients[index_] != client_; }
    // The connection is closed; a retained record may stay.
    bool Closed() const { return Gone() || client_->clientGone; }
    Client* Record() const { return client_; }
    int ServerFd() const { return fd_; }

    // Sends what the socket takes; the rest stays queued.
    void Send(const unsigned char*& data, std::size_t& n) {
        while (n > 0) {
            ssize_t sent = send(peer_, data, n, MSG_NOSIGNAL);
            if (sent <= 0) return;
            data += sent;
            n -= static_cast<std::size_t>(sent);
        }
    }

    // Everything the server has written so far.
    void Drain(OutputChecker& checker) {
        unsigned char buffer[8192];
        ssize_t got;
        while ((got = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            checker.Take(buffer, static_cast<std::size_t>(got));
    }

    // The same, kept as bytes.
    void Drain(std::vector<unsigned char>& out) {
        unsigned char buffer[8192];
        ssize_t got;
        while ((got = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            out.insert(out.end(), buffer, buffer + got);
    }

    // A complete request is buffered, or bytes wait on an attended socket.
    bool Ready() const {
        if (FdMaskIsSet(ClientsWithInput, fd_)) return true;
        if (!FdMaskIsSet(AllClients, fd_)) return false;
        struct pollfd pfd = {fd_, POLLIN, 0};
        return poll(&pfd, 1, 0) > 0;
    }

    void ClosePeer() {
        if (peer_ >= 0) close(peer_);
        peer_ = -1;
    }

  private:
    int peer_ = -1;
    int fd_ = -1;
    int index_ = 0;
    Client* client_ = nullptr;
};

// The wait's part for a client whose output is held back: once the peer
// has read, the socket is writable again.
void RetryBlockedOutput() {
    if (AnyClientsWriteBlocked) {
        FdMaskOr(OutputPending, OutputPending, ClientsWriteBlocked);
        FdMaskZero(ClientsWriteBlocked);
        AnyClientsWriteBlocked = FALSE;
        NewOutputPending = TRUE;
    }
    FlushAllOutput();
}

bool OutputQueued(const FuzzClient& c) {
    if (c.Closed()) return false;
    const ClientConnection* oc = c.Record()->connection;
    return oc && oc->output && oc->output->count > 0;
}

void CheckSoundAfterClose(int fd) {
    for (int i = 1; i < MAXCLIENTS; i++)
        if (clients[i]) Unsound("a client slot is still taken after every client closed");
    if (currentMaxClients != 1) Unsound("the client table did not shrink back");
    if (nClients != 0) Unsound("clients are still counted");
    if (ConnectionTranslation[fd] != 0) Unsound("a closed descriptor still names a client");
    if (FdMaskIsSet(AllClients, fd) || FdMaskIsSet(AllSockets, fd) ||
        FdMaskIsSet(ClientsWithInput, fd) || FdMaskIsSet(IgnoredClientsWithInput, fd) ||
        FdMaskIsSet(ClientsWriteBlocked, fd) || FdMaskIsSet(OutputPending, fd))
        Unsound("a closed descriptor is still in a mask");
    if (GrabInProgress) Unsound("the server is still grabbed");
}

constexpr int IdleRoundsToStop = 3;

// Resources every input finds made, so that requests naming them reach
// states that need valid ones (pixmaps as clip masks, tiles and stipples,
// windows with pixmap backgrounds, text in a font).  The dictionary
// dispatch.dict lists these IDs in both byte orders.
constexpr CARD32 ClientBase = SeedClientBase;
constexpr CARD32 PrologueBitmap = ClientBase + 0x101, ProloguePixmap = ClientBase + 0x102,
                 PrologueGC = ClientBase + 0x103, PrologueWindow = ClientBase + 0x104,
                 PrologueFont = ClientBase + 0x105, PrologueCursor = ClientBase + 0x106,
                 PrologueBitmapGC = ClientBase + 0x107, PrologueCursorFont = ClientBase + 0x108;

class RequestWriter {
  public:
    explicit RequestWriter(bool msb) : msb_(msb) {}

    RequestWriter& Begin(CARD8 opcode, CARD8 data) {
        start_ = bytes_.size();
        Byte(opcode).Byte(data).Card16(0);
        return *this;
    }
    RequestWriter& Byte(CARD8 v) {
        bytes_.push_back(v);
        return *this;
    }
    RequestWriter& Card16(CARD16 v) {
        return msb_ ? Byte(static_cast<CARD8>(v >> 8)).Byte(static_cast<CARD8>(v))
                    : Byte(static_cast<CARD8>(v)).Byte(static_cast<CARD8>(v >> 8));
    }
    RequestWriter& Card32(CARD32 v) {
        return msb_ ? Card16(static_cast<CARD16>(v >> 16)).Card16(static_cast<CARD16>(v))
                    : Card16(static_cast<CARD16>(v)).Card16(static_cast<CARD16>(v >> 16));
    }
    RequestWriter& Text(const char* s) {
        while (*s)
            Byte(static_cast<CARD8>(*s++));
        return *this;
    }
    // Pads to a word and fills in the length.
    RequestWriter& End() {
        while (bytes_.size() % 4)
            Byte(0);
        auto words = static_cast<CARD16>((bytes_.size() - start_) / 4);
        bytes_[start_ + 2] = static_cast<unsigned char>(msb_ ? words >> 8 : words);
        bytes_[start_ + 3] = static_cast<unsigned char>(msb_ ? words : words >> 8);
        return *this;
    }
    const std::vector<unsigned char>& Bytes() const { return bytes_; }

  private:
    bool msb_;
    std::size_t start_ = 0;
    std::vector<unsigned char> bytes_;
};

std::vector<unsigned char> Prologue(bool msb) {
    const CARD32 RootWindow = WindowTable[0]->drawable.id;
    RequestWriter w(msb);
    w.Begin(53, 1).Card32(PrologueBitmap).Card32(RootWindow).Card16(16).Card16(16).End();
    w.Begin(53, 24).Card32(ProloguePixmap).Card32(RootWindow).Card16(16).Card16(16).End();
    w.Begin(1, 0)
        .Card32(PrologueWindow)
        .Card32(RootWindow)
        .Card16(0)
        .Card16(0)
        .Card16(32)
        .Card16(32);
    w.Card16(0).Card16(1).Card32(0).Card32(0).End();
    w.Begin(8, 0).Card32(PrologueWindow).End();
    w.Begin(45, 0).Card32(PrologueFont).Card16(5).Card16(0).Text("fixed").End();
    w.Begin(45, 0).Card32(PrologueCursorFont).Card16(6).Card16(0).Text("cursor").End();
    w.Begin(55, 0).Card32(PrologueGC).Card32(RootWindow).Card32(0x4000).Card32(PrologueFont).End();
    w.Begin(55, 0).Card32(PrologueBitmapGC).Card32(PrologueBitmap).Card32(0).End();
    w.Begin(94, 0).Card32(PrologueCursor).Card32(PrologueCursorFont).Card32(PrologueCursorFont);
    w.Card16(0).Card16(1).Card16(0).Card16(0).Card16(0).Card16(0xffff).Card16(0xffff).Card16(
        0xffff);
    w.End();
    return w.Bytes();
}

// Serves one client the bytes of an input; false when its set-up was
// refused.
bool RunClient(bool msb, const unsigned char* rest, std::size_t left) {
    FuzzClient c;
    if (!c.Connect()) Unsound("no socket pair for a client");
    const int fd = c.ServerFd();

    unsigned char prefix[12] = {static_cast<unsigned char>(msb ? 'B' : 'l'), 0};
    prefix[msb ? 3 : 2] = 11; // protocol 11.0, no authorization
    const unsigned char* setup = prefix;
    std::size_t setupLeft = sizeof prefix;
    c.Send(setup, setupLeft);
    if (setupLeft) Unsound("the set-up prefix did not fit the socket");
    const std::vector<unsigned char> prologue = Prologue(msb);
    const unsigned char* made = prologue.data();
    std::size_t madeLeft = prologue.size();
    c.Send(made, madeLeft);
    if (madeLeft) Unsound("the resource prologue did not fit the socket");

    OutputChecker checker(msb);
    int idle = 0;
    // Each turn reads at least one request of four bytes or more, or ends
    // for lack of input: the bound is never reached by a working server.
    const std::size_t maxRounds = 64 + left;
    for (std::size_t round = 0; round < maxRounds && !c.Closed(); round++) {
        std::size_t before = left;
        c.Send(rest, left);
        const std::size_t read = numbersRead.size();
        ProcessWorkQueue();
        if (!c.Closed() && c.Ready()) ServeClient(c.Record());
        bool served = numbersRead.size() != read;
        if (!c.Closed() && lbxClients[c.Record()->index]) checker.BecameProxy();
        RetryBlockedOutput();
        c.Drain(checker);
        bool progress = left != before || served || (!c.Closed() && c.Ready()) || OutputQueued(c);
        idle = progress ? 0 : idle + 1;
        if (left == 0 && idle >= IdleRoundsToStop) break;
    }

    const bool closedByServer = c.Closed();
    if (!closedByServer) {
        // Everything it was sent reaches the client before it leaves.
        for (int i = 0; i < 1000 && OutputQueued(c); i++) {
            RetryBlockedOutput();
            c.Drain(checker);
        }
        if (OutputQueued(c)) Unsound("output that never reaches the client");
    }
    KillAllClients();
    c.Drain(checker);
    c.ClosePeer();
    if (!closedByServer && !checker.AtBoundary())
        Unsound("the output stream ends inside a message");
    CheckSoundAfterClose(fd);
    return !checker.Refused();
}

// ---- Lengths outside a request's description.

// The length in units the description asks of request (its fixed part
// filled), or 0 when it states no single length.
CARD32 DescribedUnits(const RequestSpec& spec, const std::vector<unsigned char>& request,
                      bool msb) {
    auto count = [&]() -> CARD32 {
        const unsigned char* p = request.data() + spec.count.at;
        return spec.count.width == 1 ? *p : spec.count.width == 2 ? Get16(p, msb) : Get32(p, msb);
    };
    switch (spec.rule) {
    case LengthRule::Exact:
        return spec.units;
    case LengthRule::Counted:
        return static_cast<CARD32>(
            (std::uint64_t{spec.units} * 4 + std::uint64_t{count()} * spec.elementSize + 3) / 4);
    case LengthRule::Masked:
        return spec.units + static_cast<CARD32>(std::popcount(count()));
    default:
        return 0;
    }
}

// One request described by spec, of a length its description refuses (shorter, or
// longer when longer is set and the rule bounds it), its bytes taken from
// fill: the client gets one Length error for it (or the error of a check
// its description makes before the length) and nothing else.  major
// is an extension's major opcode, the description's own a minor one; 0 for the
// core.  False when the rule has no such length.
bool CheckWrongLength(bool msb, int major, const RequestSpec& spec, const unsigned char* fill,
                      std::size_t fillSize, bool longer) {
    if (spec.rule == LengthRule::Any) return false;
    std::vector<unsigned char> request(std::size_t{spec.units} * 4, 0);
    for (std::size_t i = 0; i < request.size() && i < fillSize; i++)
        request[i] = fill[i];
    request[0] = major ? static_cast<unsigned char>(major) : spec.opcode;
    if (major) request[1] = spec.opcode;
    // Rules without a single length are only bounded below.
    const CARD32 exact = DescribedUnits(spec, request, msb);
    if (longer && exact == 0) return false;
    const CARD32 units = longer ? exact + 1 : (exact ? exact : spec.units) - 1;
    if (units == 0 || units > 0xFFFF) return false;
    request.resize(std::size_t{units} * 4, 0);
    request[2] = static_cast<unsigned char>(msb ? units >> 8 : units);
    request[3] = static_cast<unsigned char>(msb ? units : units >> 8);

    FuzzClient c;
    if (!c.Connect()) Unsound("no socket pair for a client");
    const int fd = c.ServerFd();
    unsigned char prefix[12] = {static_cast<unsigned char>(msb ? 'B' : 'l'), 0};
    prefix[msb ? 3 : 2] = 11;
    std::vector<unsigned char> input(prefix, prefix + sizeof prefix);
    input.insert(input.end(), request.begin(), request.end());
    const unsigned char* rest = input.data();
    std::size_t left = input.size();
    std::vector<unsigned char> out;
    for (int round = 0; round < 64 && !c.Closed() && (left || c.Ready()); round++) {
        c.Send(rest, left);
        ProcessWorkQueue();
        if (c.Ready()) ServeClient(c.Record());
        RetryBlockedOutput();
    }
    if (c.Closed()) Unsound("a request of a wrong length closed its client");
    for (int i = 0; i < 1000 && OutputQueued(c); i++)
        RetryBlockedOutput();
    c.Drain(out);
    KillAllClients();
    c.ClosePeer();
    CheckSoundAfterClose(fd);

    if (out.size() < 8 || out[0] != 1) Unsound("a fresh server refused a local client");
    const std::size_t setup = 8 + 4 * std::size_t{Get16(out.data() + 6, msb)};
    if (out.size() != setup + 32) {
        std::fprintf(stderr, "opcode %d, %u units: %zu bytes after set-up\n", spec.opcode, units,
                     out.size() - setup);
        Unsound("a request of a wrong length got more or less than one error");
    }
    const unsigned char* error = out.data() + setup;
    // A check made before the length (a screen, the client's rights) may
    // answer first, with its own error.
    const bool lengthFirst = !spec.checkFirst;
    if (error[0] != 0 || (lengthFirst && error[1] != BadLength) || Get16(error + 2, msb) != 1 ||
        error[10] != request[0] || Get16(error + 8, msb) != (major ? spec.opcode : 0)) {
        std::fprintf(stderr, "opcode %d, %u units: type %d code %d\n", spec.opcode, units, error[0],
                     error[1]);
        Unsound("a request of a wrong length got other than its Length error");
    }
    return true;
}

// Every described request, both orders, shorter and longer, zero-filled.
void CheckEveryWrongLength() {
    for (bool msb : {false, true})
        for (bool longer : {false, true}) {
            for (const RequestSpec& spec : CoreRequestSpecs())
                CheckWrongLength(msb, 0, spec, nullptr, 0, longer);
            for (int major = 128; major < 256; major++)
                for (const RequestSpec& spec : ExtensionRequestSpecs(major))
                    CheckWrongLength(msb, major, spec, nullptr, 0, longer);
        }
}

// The seeds' extension opcodes and events, root and colormap are those of
// this server; each one that is not is printed as its entry should read.
void CheckSeedNumbers() {
    bool stale = false;
    for (const SeedExtension& seed : SeedExtensions) {
        const Extension* found = nullptr;
        for (int i = 0; i < NumExtensions; i++)
            if (std::strcmp(extensions[i]->name, seed.name) == 0) found = extensions[i];
        if (!found) {
            std::fprintf(stderr, "dispatch fuzzer: no extension %s\n", seed.name);
            stale = true;
        } else if (found->base != seed.major || found->eventBase != seed.firstEvent) {
            std::fprintf(stderr, "dispatch fuzzer: {\"%s\", %d, %d},\n", seed.name, found->base,
                         found->eventBase);
            stale = true;
        }
    }
    // The seeds are written for the screen in memory; on the board's they
    // name another root and colormap, and reach them through the prologue.
    const bool memoryScreen = cvnScreenDriver(screenInfo.screens[0]) == &cvnMemDriver;
    if (memoryScreen && (WindowTable[0]->drawable.id != SeedRoot ||
                         screenInfo.screens[0]->defColormap != SeedColormap)) {
        std::fprintf(stderr, "dispatch fuzzer: root 0x%x, colormap 0x%x\n",
                     static_cast<unsigned>(WindowTable[0]->drawable.id),
                     static_cast<unsigned>(screenInfo.screens[0]->defColormap));
        stale = true;
    }
    if (stale)
        Unsound("dispatch_seed_numbers.h is stale: mend it and rerun make_dispatch_seeds.py");
}

// A generation costs as much as a few hundred short inputs (painting the roots).
constexpr int InputsPerGeneration = 256;
int inputsThisGeneration;

void NewGeneration() {
    EndGeneration();
    StartGeneration();
    inputsThisGeneration = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // As main() does before anything else: the board's driver and the
    // simulated board too, for a configuration that names them.
    static ScreenDriverRec* drivers[] = {&glintInfoRec, &cvnMemDriver, nullptr};
    cvnScreens = drivers;
    cvnInstall();
    chipBuildFromEnvironment();
    static char name[] = "Xcorvane";
    static char noLock[] = "-nolock";
    static char core[] = "-core"; // fatal errors abort, so the fuzzer sees them
    static char xkb[] = "+kb";
    static char* argv[] = {name, noLock, core, xkb, nullptr};
    serverArgc = 4;
    serverArgv = argv;
    display = "0";
    ProcessCommandLine(serverArgc, serverArgv);
    // A client may ask for pixmaps of gigabytes, which a real server tries to
    // give; here a block above a budget fails, so such requests take their
    // out-of-memory path instead of the fuzzer's memory limit.
    XallocFailureHook = [](unsigned long size) { return size > LargestBlock; };
    StartGeneration();
    CheckSeedNumbers();
    CheckEveryWrongLength();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (inputsThisGeneration == InputsPerGeneration) NewGeneration();
    const bool fresh = inputsThisGeneration++ == 0;
    const bool msb = data[0] & 1;
    if (!RunClient(msb, data + 1, size - 1)) {
        if (fresh) Unsound("a fresh server refused a local client");
        NewGeneration();
        inputsThisGeneration = 1;
        if (!RunClient(msb, data + 1, size - 1)) Unsound("a fresh server refused a local client");
    }
    // The same bytes as one described request of a length it refuses.
    if (size > 3) {
        // data[1] picks the core or an extension, data[2] the request.
        const int major = data[1] < 128 ? 0 : data[1];
        const std::span<const RequestSpec> specs =
            major ? ExtensionRequestSpecs(major) : CoreRequestSpecs();
        if (!specs.empty()) {
            CheckWrongLength(msb, major, specs[data[2] % specs.size()], data + 3, size - 3,
                             data[0] & 2);
            inputsThisGeneration++;
        }
    }
    // The departure asked for a reset; it is done every so often instead.
    dispatchException &= static_cast<CARD8>(~(DispatchReset | DispatchTerminate));
    return 0;
}
