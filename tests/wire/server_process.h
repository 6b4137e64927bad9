// The real server binary on a display of its own, for exact-byte tests of
// requests: started once per test suite, spoken to by wire connections in
// either byte order.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "client/wire.h"

namespace wiretest {

// Holds a display number for this process, shared with the end-to-end
// suite's reservations so that parallel runs never pick the same one.
class DisplayHold {
  public:
    bool Take() {
        std::filesystem::path dir = "/tmp/xcorvane-test-displays";
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        chmod(dir.c_str(), 0777);
        int start = 20 + getpid() % 580;
        for (int i = 0; i < 580; i++) {
            int n = 20 + (start - 20 + i) % 580;
            std::string path = (dir / (std::to_string(n) + ".lock")).string();
            int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                continue;
            }
            wire::Connection probe;
            if (wire::Connection::ConnectDisplay(n, wire::ByteOrder::LSBFirst, probe,
                                                 wire::Millis{200}) == wire::Status::Refused) {
                fd_ = fd;
                number_ = n;
                return true;
            }
            close(fd);
        }
        return false;
    }
    void Release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int Number() const { return number_; }
    ~DisplayHold() { Release(); }

  private:
    int fd_ = -1;
    int number_ = -1;
};

// The staged configuration without its keymap names, in dir: the tests
// speak to a keyboard with the built-in defaults.  Empty when there is none.
inline std::string BuiltInKeyboardConfigIn(const std::string& dir) {
    const char* root = std::getenv("X11ROOT");
    if (!root) return {};
    std::ifstream in(std::string(root) + "/Corvane/lib/X11/CVNConfig");
    if (!in) return {};
    const std::string path = dir + "/CVNConfig";
    std::ofstream out(path);
    for (std::string line; std::getline(in, line);) {
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 3, "Xkb") == 0) continue;
        out << line << '\n';
    }
    return out ? path : std::string();
}

class ServerProcess {
  public:
    // Starts the server with the given extra arguments and waits until it
    // accepts a connection.
    bool Start(std::initializer_list<std::string> extra = {}) {
        if (!hold_.Take()) return false;
        char tmpl[] = "/tmp/xcorvane-wire-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        tmp_ = tmpl;
        // A suite that names a configuration of its own keeps it.
        const std::string config =
            std::getenv("CVNCONFIG") ? std::string() : BuiltInKeyboardConfigIn(tmp_);
        std::vector<std::string> args{XC_SERVER_PATH, ":" + std::to_string(hold_.Number())};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            setenv("TMP", tmp_.c_str(), 1);
            if (!config.empty()) setenv("CVNCONFIG", config.c_str(), 1);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid_ < 0) return false;
        for (int i = 0; i < 600; i++) {
            wire::Connection probe;
            wire::SetupReply reply;
            if (wire::Connection::OpenDisplay(hold_.Number(), wire::ByteOrder::LSBFirst, probe,
                                              reply, {}, {},
                                              wire::Millis{2000}) == wire::Status::Ok)
                return reply.status == wire::SetupStatus::Success;
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Ends the server; true when it was still running and ended on SIGTERM.
    bool Stop() {
        bool ok = false;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            ok = WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
            pid_ = -1;
        }
        if (!tmp_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(tmp_, ignored);
            tmp_.clear();
        }
        hold_.Release();
        return ok;
    }
    // Whether the process is still alive (it must survive every bad request).
    bool Running() {
        if (pid_ <= 0) return false;
        int status;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    int Display() const { return hold_.Number(); }
    ~ServerProcess() { Stop(); }

  private:
    DisplayHold hold_;
    pid_t pid_ = -1;
    std::string tmp_;
};

// A connected client with the calls every request suite needs.
struct Client {
    wire::Connection conn;
    wire::SetupReply setup;

    // A loaded machine can take the sanitizer build's server longer than a
    // request's usual limit to take a connection; the wait ends once it has.
    static constexpr wire::Millis connectLimit{30000};
    bool Open(int display, wire::ByteOrder order) {
        return wire::Connection::OpenDisplay(display, order, conn, setup, {}, {}, connectLimit) ==
                   wire::Status::Ok &&
               setup.status == wire::SetupStatus::Success;
    }
    // The same over the local transport: the display's named pipe.
    bool OpenPipe(int display, wire::ByteOrder order) {
        return wire::Connection::OpenPipe("\\PIPE\\cvn." + std::to_string(display), order, conn,
                                          setup, connectLimit) == wire::Status::Ok &&
               setup.status == wire::SetupStatus::Success;
    }
    wire::ByteOrder Order() const { return conn.Order(); }
    std::uint32_t Root() const { return setup.screens.at(0).root; }
    // A fresh resource ID of this client.
    std::uint32_t NewId() {
        std::uint32_t mask = setup.resourceIdMask;
        std::uint32_t step = mask & (~mask + 1);
        return setup.resourceIdBase | (++next_ * step & mask);
    }
    wire::Request Make(std::uint8_t major, std::uint8_t data = 0) const {
        return wire::Request(conn.Order(), major, data);
    }
    // Sends a request with a reply and waits for its answer.
    wire::Answer Ask(const wire::Request& request) {
        std::uint16_t sequence = 0;
        EXPECT_EQ(conn.Send(request, &sequence), wire::Status::Ok);
        return conn.WaitFor(sequence);
    }
    // Sends a request without a reply; the error it caused, if any, is found
    // through a ListExtensions sent after it.  Events seen on the way are
    // kept in events.
    std::optional<wire::Message> Do(const wire::Request& request) {
        std::uint16_t sequence = 0, sync = 0;
        EXPECT_EQ(conn.Send(request, &sequence), wire::Status::Ok);
        EXPECT_EQ(conn.Send(Make(99), &sync), wire::Status::Ok);
        wire::Answer a = conn.WaitFor(sync);
        EXPECT_TRUE(a.reply) << "no answer after request " << int(request.Finish()[0]);
        for (auto& e : a.events)
            events.push_back(std::move(e));
        for (auto& error : a.otherErrors)
            if (error.Sequence() == sequence) return error;
        return std::nullopt;
    }
    // Waits for nothing but the events already sent.
    void Sync() { (void)Do(Make(127)); }

    std::vector<wire::Message> events;

  private:
    std::uint32_t next_ = 0;
};

// Checks an error's code, value and major opcode.
inline void ExpectError(const std::optional<wire::Message>& error, int code, std::uint32_t value,
                        std::uint8_t major) {
    ASSERT_TRUE(error) << "no error from major " << int(major);
    EXPECT_EQ(error->ErrorCode(), code) << "major " << int(major);
    EXPECT_EQ(error->BadValue(), value) << "major " << int(major);
    EXPECT_EQ(error->MajorOpcode(), major);
}

} // namespace wiretest
