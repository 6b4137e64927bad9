// Keymaps from component names: the keymap compiler run on a named keymap
// file or on keymap text, its compiled file read and removed; prepared
// keymap files found by name; names from rules.
#include "xkb/ddxload.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/path.h"
#include "os/opaque.h"
#include "os/os.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbopts.h"
#include "xkb/xkbrequests.h"
#include "xkb/xkbrulesfile.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkmread.h"

// Turns component names into a loaded keymap by running xkbcomp as a child process and reading the
// file it writes. XkbDDXLoadKeymapByNames picks one of two compile paths, both ending in Compile
// and XkbDDXRunCompiler, then opens, reads and unlinks the result. Compiled files go to a private
// directory made on first use and removed at exit. The cached base directory decides which program
// runs and where prepared keymaps and rules files are looked for; those are opened directly,
// without the compiler.
const char* XkbCompileParent = nullptr;
// One limit for the whole run: writing the input, reading any output and waiting for the exit
// share a single deadline.
int XkbCompileTimeoutMs = 20000;

namespace {

// Every command line and path fits this, terminating zero included.
constexpr size_t PathMax = 1024;
constexpr int MaxTOC = 16;
const char* const FirstLineMessage = "The XKEYBOARD keymap compiler (xkbcomp) reports:";
const char* const LinePrefixMessage = "> ";
const char* const LastLineMessage = "Errors from xkbcomp are not fatal to the X server";

// Three states matter: not set means relative paths and the search path; set with a path means
// everything is under it; set with an empty path means lookups must fail and not fall back.
struct BaseDirectory {
    bool resolved = false;
    bool set = false; // a base directory is configured
    std::string path; // resolved; empty when it could not be
};

BaseDirectory& Base() {
    static BaseDirectory base;
    if (!base.resolved) {
        // Marked before the call, because XkbDDXResolveBaseDirectory itself calls Base() and would
        // otherwise recurse without end.
        base.resolved = true;
        XkbDDXResolveBaseDirectory();
    }
    return base;
}

bool SetId() {
    return getuid() != geteuid() || getgid() != getegid();
}

struct PrivateDirectory {
    std::string path;
    // The process that made the directory; a forked child has another pid and leaves the files
    // alone.
    pid_t owner = 0;
};

PrivateDirectory& Private() {
    static PrivateDirectory dir;
    return dir;
}

// Runs at exit, in the process that made the directory only: a forked
// child that exits must not take its parent's files.
void RemovePrivateDirectory() {
    PrivateDirectory& dir = Private();
    if (dir.path.empty() || dir.owner != getpid()) return;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (dirent* e = readdir(d)) {
            // Only plain entries are unlinked. A subdirectory would stay and make the rmdir below
            // fail, leaving the directory in place.
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            std::string file = dir.path + "/" + e->d_name;
            unlink(file.c_str());
        }
        closedir(d);
    }
    rmdir(dir.path.c_str());
    dir.path.clear();
}

void CopyOut(const char* text, char* out, int outLen) {
    if (!out || outLen <= 0) return;
    // Cuts the text to fit, always with a terminating zero: "basic" into 4 bytes gives "bas". A
    // null or empty buffer is allowed and ignored, so callers may pass none.
    size_t n = std::min(std::strlen(text), static_cast<size_t>(outLen - 1));
    std::memcpy(out, text, n);
    out[n] = '\0';
}

unsigned WarningLevel() {
    // Keeps the level within 1 to 10: debug flags of 0 give 1, and 25 gives 10.
    return std::clamp<CARD32>(xkbDebugFlags, 1, 10);
}

// The compiler's program: in the base directory, or found on the search
// path when there is none.  A set-id server runs no program that its
// environment could choose.
bool CompilerProgram(std::string* program) {
    const BaseDirectory& base = Base();
    if (base.set) {
        if (base.path.empty() || (SetId() && std::getenv("X11ROOT"))) return false;
        *program = base.path + "/xkbcomp";
    } else {
        if (SetId()) return false;
        *program = "xkbcomp";
    }
    return true;
}

// The directory compiled files go to, with its trailing "/".
bool OutputDirectory(std::string* dir) {
    const char* made = XkbDDXCompileDirectory();
    if (!made) return false;
    *dir = std::string(made) + "/";
    return true;
}

// The arguments every run gets, before the source.
std::vector<std::string> CommonArgs(const std::string& program) {
    std::vector<std::string> args{program, "-w", std::to_string(WarningLevel())};
    // Joined to its option without a space, as one argument. No shell sees these strings, so
    // blanks or quotes in the path need no escaping.
    if (Base().set) args.push_back("-R" + Base().path);
    args.push_back("-xkm");
    return args;
}

void AddMessages(std::vector<std::string>& args) {
    for (const char* a :
         {"-em1", FirstLineMessage, "-emp", LinePrefixMessage, "-eml", LastLineMessage})
        args.push_back(a);
}

FILE* OpenForReading(const std::string& path, bool followLinks) {
    // With followLinks false, a symbolic link as the last component makes the open fail. Links in
    // the directories before it are still followed.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

// The compiled file of that map name in the private directory.
bool CompiledPath(const char* mapName, std::string* path) {
    std::string dir;
    if (!mapName || !OutputDirectory(&dir)) return false;
    *path = dir + mapName + ".xkm";
    // The path is filled in even when it is too long, so the caller can still name it in a
    // message.
    return path->size() < PathMax;
}

int Remaining(const timespec& deadline) {
    // Milliseconds left, rounded down and never negative, so 0 means the time is up. With a
    // deadline of 10.2 s and a clock of 9.9 s, the seconds give 1000 and the nanoseconds -700,
    // which makes 300. The upper clamp keeps the result within an int for poll.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (deadline.tv_sec - now.tv_sec) * 1000L + (deadline.tv_nsec - now.tv_nsec) / 1000000L;
    return static_cast<int>(std::clamp<long>(ms, 0, 1L << 30));
}

// Writes input to fd until done, the reader goes away or the deadline
// passes (false).  SIGPIPE stays blocked meanwhile and one it raised is
// taken back, so a compiler that ends early costs the server nothing.
bool WriteInput(int fd, const std::string& input, const timespec& deadline) {
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigpending(&pending);
    // Remembered so that a SIGPIPE already waiting before this call is not swallowed by the
    // clean-up below.
    const bool wasPending = sigismember(&pending, SIGPIPE);
    // Non-blocking, so a full pipe returns EAGAIN and the wait happens in poll, where the deadline
    // can end it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool inTime = true;
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            int left = Remaining(deadline);
            if (left == 0) {
                inTime = false;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, left);
            continue;
        }
        // This leaves inTime true: the deadline did not pass, and the exit status decides whether
        // the run failed.
        break; // the compiler stopped reading: it will say why
    }
    if (!wasPending) {
        // A zero timeout only collects what is already pending. It has to run before the old mask
        // returns, or the signal would be delivered then.
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return inTime;
}

// Reads fd to its end, or until the deadline passes (false).  Output
// beyond MaxOutput is read and dropped, so the writer never stalls.
bool ReadOutput(int fd, std::string* out, const timespec& deadline) {
    constexpr size_t MaxOutput = size_t{4} << 20;
    char buf[4096];
    for (;;) {
        const int left = Remaining(deadline);
        if (left == 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout is false. Any other poll failure ends the reading as if the output had ended,
        // and the exit status then decides.
        if (ready <= 0) return ready == 0 ? false : true;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        // Once 4 MiB are held, room is 0 and the append adds nothing, while the loop goes on
        // emptying the pipe.
        const size_t room = out->size() < MaxOutput ? MaxOutput - out->size() : 0;
        out->append(buf, std::min(room, static_cast<size_t>(n)));
    }
}

void CloseFrom(int first) {
    // Closes the whole range in one call. Where the kernel refuses it, descriptors are closed one
    // by one up to the open-file limit, which is capped so that a huge or unlimited value does not
    // make the loop endless.
    if (close_range(static_cast<unsigned>(first), ~0u, 0) == 0) return;
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = first; fd < max; fd++)
        close(fd);
}

// Runs the compiler for these arguments (the output file last).  A stale
// file of that name goes first, as the compiler creates its output
// exclusively, and whatever a failed run left goes after it.
bool Compile(const std::vector<std::string>& args, const std::string* input) {
    // The last argument must be the output path, since it is the one unlinked here and after a
    // failure.
    unlink(args.back().c_str());
    if (XkbDDXRunCompiler(args, input, XkbCompileTimeoutMs) == 0) return true;
    unlink(args.back().c_str());
    return false;
}

} // namespace

void XkbDDXResolveBaseDirectory() {
    BaseDirectory& base = Base();
    // Called from Base() on first use; calling it again re-reads XkbBaseDirectory and replaces the
    // cached path.
    base.set = XkbBaseDirectory != nullptr;
    base.path.clear();
    if (!base.set) return;
    const char* rooted = __XOS2RedirRoot(XkbBaseDirectory);
    if (rooted && std::strlen(rooted) < PathMax) base.path = rooted;
}

const char* XkbDDXBaseDirectory() {
    const BaseDirectory& base = Base();
    // Null covers both an unset and an unusable base. Callers that must tell them apart also look
    // at Base().set.
    return base.set && !base.path.empty() ? base.path.c_str() : nullptr;
}

const char* XkbDDXCompileDirectory() {
    PrivateDirectory& dir = Private();
    // Made once and then reused. The returned pointer belongs to the cached string, so it must not
    // be freed.
    if (!dir.path.empty()) return dir.path.c_str();
    // A set-id server does not let its environment choose the place.
    const char* parent = XkbCompileParent;
    if (!parent && !SetId()) parent = std::getenv("TMPDIR");
    if (!parent || !*parent) parent = "/tmp";
    std::string name = std::string(parent) + "/xkb-compiled.XXXXXX";
    if (name.size() >= PathMax) return nullptr;
    // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated buffer. The
    // directory it makes is open to its owner only.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return nullptr;
    dir.path = buffer.data();
    dir.owner = getpid();
    static bool registered = false;
    // Registered after Private() built its static, so at exit the handler runs before that string
    // is destroyed. If registering fails, a later creation tries again.
    if (!registered) registered = std::atexit(RemovePrivateDirectory) == 0;
    return dir.path.c_str();
}

int XkbDDXRunCompiler(const std::vector<std::string>& args, const std::string* input, int timeoutMs,
                      std::string* output) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Only a bare name goes through PATH; a name with a slash is run exactly as given.
    const bool search = args[0].find('/') == std::string::npos;
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of any other program the server starts. The copies
    // dup2 makes in the child do not inherit the flag.
    if (input && pipe2(fds, O_CLOEXEC) != 0) return -1;
    int outs[2] = {-1, -1};
    if (output && pipe2(outs, O_CLOEXEC) != 0) {
        if (input) {
            close(fds[0]);
            close(fds[1]);
        }
        return -1;
    }
    // Without input the compiler reads an empty stream and not the server's own standard input.
    const int in = input ? fds[0] : open("/dev/null", O_RDONLY | O_CLOEXEC);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (timeoutMs % 1000) * 1000000L;
    // Carries into the seconds, as tv_nsec must stay below one second: 1500 ms started at x.7 s
    // first gives 1.2 s of nanoseconds, then one more second and 0.2 s.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard input from the pipe, output and errors the server's,
        // nothing else of the server's; default signal handling.
        if (in >= 0) dup2(in, STDIN_FILENO);
        if (output) dup2(outs[1], STDOUT_FILENO);
        CloseFrom(STDERR_FILENO + 1);
        // An ignored signal and a blocked mask both survive exec, so each is set back before the
        // compiler starts.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (search)
            execvp(argv[0], argv.data());
        else
            execv(argv[0], argv.data());
        // Reached only when exec failed. _exit skips the exit handlers and stream buffers copied
        // from the server, and 127 reaches the caller as a non-zero status.
        _exit(127);
    }
    if (in >= 0) close(in);
    // The parent must drop its write end, or ReadOutput would never see the end of the stream.
    if (output) close(outs[1]);
    if (pid < 0) {
        if (input) close(fds[1]);
        if (output) close(outs[0]);
        return -1;
    }
    bool inTime = true;
    if (input) {
        inTime = WriteInput(fds[1], *input, deadline);
        // Closing gives the compiler its end of input; until then it would go on waiting for more
        // text.
        close(fds[1]);
    }
    if (output) {
        inTime = inTime && ReadOutput(outs[0], output, deadline);
        close(outs[0]);
    }
    int status = 0;
    for (int pause = 1;;) {
        // Polled without blocking, so a compiler that hangs after its streams are closed still
        // meets the deadline. The exit is checked before the time, so a child already finished is
        // never killed.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        int left = inTime ? Remaining(deadline) : 0;
        if (left == 0) {
            kill(pid, SIGKILL);
            // The killed child is still waited for, so that it does not stay as a zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        const timespec nap{0, std::min(pause, left) * 1000000L};
        nanosleep(&nap, nullptr);
        // Doubles the nap from 1 ms up to 20 ms: 1, 2, 4, 8, 16, 20. Short runs are noticed
        // quickly and long ones cost few wake-ups.
        pause = std::min(pause * 2, 20);
    }
    // A child ended by a signal counts as -1, the same as a run that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bool XkbDDXCompileNamedKeymap(XkbKeyboard*, XkbComponentNames* names, char* nameRtrn,
                              int nameRtrnLen) {
    if (!names || !names->keymap) return FALSE;
    char file[PathMax];
    std::snprintf(file, sizeof file, "%s", names->keymap);
    const char* map = nullptr;
    // Splits a name such as "pc/us(basic)" into the file "pc/us" and the map "basic". Without a
    // closing parenthesis after the last opening one, the name stays whole and no map is chosen.
    if (char* open = std::strrchr(file, '(')) {
        char* close = std::strrchr(open, ')');
        if (close) {
            *open = '\0';
            *close = '\0';
            map = open + 1;
        }
    }
    const char* slash = std::strrchr(file, '/');
    // The output takes only the last path component, so "pc/us" compiles to "us.xkm" directly in
    // the private directory.
    std::string outName = slash ? slash + 1 : file;
    XkbEnsureSafeMapName(outName.data());
    XkbEnsureSafeMapName(file);
    std::string mapName = map ? map : "";
    XkbEnsureSafeMapName(mapName.data());
    std::string dir, program;
    if (!OutputDirectory(&dir) || !CompilerProgram(&program)) return FALSE;
    // An empty map name would take the next argument for itself.
    const bool withMap = !mapName.empty();
    char line[PathMax];
    const char* base = XkbDDXBaseDirectory();
    // This text is for the log and the length check only. The compiler runs from the argument list
    // built below, so the two must be kept in step when an option changes.
    int n = base ? std::snprintf(line, sizeof line,
                                 "%s/xkbcomp -w %u -R%s -xkm %s%s -em1 \"%s\" -emp \"%s\" -eml "
                                 "\"%s\" keymap/%s %s%s.xkm",
                                 base, WarningLevel(), base, withMap ? "-m " : "", mapName.c_str(),
                                 FirstLineMessage, LinePrefixMessage, LastLineMessage, file,
                                 dir.c_str(), outName.c_str())
                 : std::snprintf(line, sizeof line,
                                 "xkbcomp -w %u -xkm %s%s -em1 \"%s\" -emp \"%s\" -eml \"%s\" "
                                 "keymap/%s %s%s.xkm",
                                 WarningLevel(), withMap ? "-m " : "", mapName.c_str(),
                                 FirstLineMessage, LinePrefixMessage, LastLineMessage, file,
                                 dir.c_str(), outName.c_str());
    if (base) ErrorF("Command line for XKB is %s\n", line);
    // A line that would have been cut means the command is too long, and the compile is refused
    // before anything runs.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) return FALSE;
    std::vector<std::string> args = CommonArgs(program);
    if (withMap) {
        args.push_back("-m");
        args.push_back(mapName);
    }
    AddMessages(args);
    args.push_back(std::string("keymap/") + file);
    args.push_back(dir + outName + ".xkm");
    if (!Compile(args, nullptr)) return FALSE;
    // The caller gets the bare map name, without directory or ".xkm"; CompiledPath adds both
    // again.
    CopyOut(outName.c_str(), nameRtrn, nameRtrnLen);
    return TRUE;
}

Bool XkbDDXCompileKeymapByNames(XkbKeyboard* xkb, XkbComponentNames* names, unsigned want,
                                unsigned need, char* nameRtrn, int nameRtrnLen) {
    if (!names) return FALSE;
    char map[PathMax];
    // Without a keymap name the output is named after the display, so display "0" gives
    // "server-0".
    if (names->keymap && names->keymap[0])
        std::snprintf(map, sizeof map, "%s", names->keymap);
    else
        std::snprintf(map, sizeof map, "server-%s", display ? display : "");
    XkbEnsureSafeMapName(map);
    std::string dir, program;
    const char* base = XkbDDXBaseDirectory();
    char line[PathMax];
    // Stays -1 when the directory or the program cannot be had, which makes the length check below
    // fail without a separate flag.
    int n = -1;
    if (OutputDirectory(&dir) && CompilerProgram(&program))
        n = base ? std::snprintf(line, sizeof line,
                                 "%s/xkbcomp -w %u -R%s -xkm - -em1 \"%s\" -emp \"%s\" -eml \"%s\" "
                                 "\"%s%s.xkm\"",
                                 base, WarningLevel(), base, FirstLineMessage, LinePrefixMessage,
                                 LastLineMessage, dir.c_str(), map)
                 : std::snprintf(line, sizeof line,
                                 "xkbcomp -w %u -xkm - -em1 \"%s\" -emp \"%s\" -eml \"%s\" "
                                 "\"%s%s.xkm\"",
                                 WarningLevel(), FirstLineMessage, LinePrefixMessage,
                                 LastLineMessage, dir.c_str(), map);
    bool ok = n >= 0 && static_cast<size_t>(n) < sizeof line;
    if (ok) {
        std::vector<std::string> args = CommonArgs(program);
        // A lone "-" makes the compiler read the keymap text from standard input, where Compile's
        // input is sent.
        args.push_back("-");
        AddMessages(args);
        args.push_back(dir + map + ".xkm");
        char* text = nullptr;
        size_t length = 0;
        FILE* out = open_memstream(&text, &length);
        ok = out != nullptr;
        if (out) {
            XkbWriteXKBKeymapForNames(out, names, nullptr, xkb, want, need);
            // The memory stream settles text and length only when flushed or closed, so they are
            // read after this. A failed close also means incomplete text, which must not be
            // compiled.
            ok = std::fclose(out) == 0;
        }
        std::string input = text ? std::string(text, length) : std::string();
        std::free(text);
        ok = ok && Compile(args, &input);
    }
    // A failure returns an empty name, so the caller never holds the name of a file that was not
    // made.
    CopyOut(ok ? map : "", nameRtrn, nameRtrnLen);
    return ok ? TRUE : FALSE;
}

FILE* XkbDDXOpenConfigFile(const char* mapName, char* fileNameRtrn, int fileNameRtrnLen) {
    std::string path;
    if (mapName) {
        const char* base = XkbDDXBaseDirectory();
        if (!base && Base().set) {
            path.clear(); // configured but not resolvable: nothing is opened
        } else {
            path = base ? std::string(base) + "/compiled/" : std::string("compiled/");
            path += mapName;
            path += ".xkm";
            if (path.size() >= PathMax) path.clear();
        }
    }
    // The name handed back is empty whenever no open was tried, and otherwise shows the path even
    // if the open then fails.
    CopyOut(path.c_str(), fileNameRtrn, fileNameRtrnLen);
    return path.empty() ? nullptr : OpenForReading(path, true);
}

unsigned XkbDDXLoadKeymapByNames(InputDevice* keyboard, XkbComponentNames* names, unsigned want,
                                 unsigned need, XkbFileInfo* finfo, char* nameRtrn,
                                 int nameRtrnLen) {
    *finfo = XkbFileInfo{};
    if (!names) return 0;
    XkbKeyboard* xkb = keyboard && keyboard->key && keyboard->key->xkbInfo
                           ? keyboard->key->xkbInfo->description
                           : nullptr;
    char mapName[PathMax] = {};
    const bool parts =
        names->keycodes || names->types || names->compat || names->symbols || names->geometry;
    Bool compiled = FALSE;
    // Any single component sends the request through the generated text; a whole keymap name is
    // used alone only when no component is given. With neither, nothing is compiled and 0 is
    // returned.
    if (parts)
        compiled = XkbDDXCompileKeymapByNames(xkb, names, want, need, mapName, sizeof mapName);
    else if (names->keymap)
        compiled = XkbDDXCompileNamedKeymap(xkb, names, mapName, sizeof mapName);
    if (!compiled) return 0;
    CopyOut(mapName, nameRtrn, nameRtrnLen);
    std::string path;
    // Links are refused here because the file should be the one the compiler has just created,
    // unlike the prepared keymaps and rules.
    FILE* file = CompiledPath(mapName, &path) ? OpenForReading(path, false) : nullptr;
    if (!file) {
        ErrorF("Couldn't open compiled keymap file %s\n", path.c_str());
        return 0;
    }
    unsigned missing = XkmReadFile(file, need, want, finfo);
    std::fclose(file);
    // Removed whether or not the reading worked, as each load compiles afresh.
    unlink(path.c_str());
    if (!finfo->xkb) {
        ErrorF("Error loading keymap %s\n", path.c_str());
        return 0;
    }
    // The bits asked for and actually loaded: want 0x06, need 0x01 and missing 0x04 give 0x07
    // without 0x04, which is 0x03.
    return (want | need) & ~missing;
}

Bool XkbDDXNamesFromRules(InputDevice*, const char* rules, XkbRF_Variables* defs,
                          XkbComponentNames* names) {
    // The name becomes part of a path, so it is checked before any path is built from it.
    if (!rules || !XkbRF_RulesNameLegal(rules)) return FALSE;
    const char* base = XkbDDXBaseDirectory();
    if (!base && Base().set) return FALSE;
    std::string path = base ? std::string(base) + "/rules/" + rules : std::string("rules/") + rules;
    if (path.size() >= PathMax) return FALSE;
    FILE* file = OpenForReading(path, true);
    if (!file) return FALSE;
    *names = XkbComponentNames{};
    Bool complete = FALSE;
    if (XkbRF_Rules* loaded = XkbRF_Create(0, 0)) {
        // FALSE from here can come with names already cleared, whereas the returns above leave
        // them untouched.
        if (XkbRF_LoadRules(file, loaded)) complete = XkbRF_GetComponents(loaded, defs, names);
        XkbRF_Free(loaded, TRUE);
    }
    std::fclose(file);
    return complete;
}

void XkbDDXReadInitialGeometry(XkbKeyboard* xkb) {
    if (!xkb || !XkbInitialMap) return;
    FILE* file = XkbDDXOpenConfigFile(XkbInitialMap, nullptr, 0);
    if (!file) return;
    XkmFileInfo info;
    XkmSectionInfo toc[MaxTOC];
    // Reads the table of contents first, then only the geometry section, so a prepared keymap
    // without one changes nothing.
    if (XkmReadTOC(file, &info, MaxTOC, toc))
        if (XkmSectionInfo* entry = XkmFindTOCEntry(&info, toc, XkmGeometryIndex)) {
            // Preset with the existing description, so the section is read into that keyboard and
            // not into a new one.
            XkbFileInfo into{0, 0, xkb};
            XkmReadFileSection(file, entry, &into, nullptr);
        }
    std::fclose(file);
}

bool XkbDDXCompilerProgram(std::string* program) {
    return CompilerProgram(program);
}

unsigned XkbDDXWarningLevel() {
    return WarningLevel();
}
