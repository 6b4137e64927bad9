// A server process of the built server (or the one XC_BENCH_SERVER names)
// on a free display, with the staged configuration (optionally with
// "noaccel" and extra arguments), stopped when the handle goes; for the
// benchmarks that drive the real server.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "request_path.h"

namespace requestpath {

// The constructor does all the work and reports failure only through its state: without a
// connection fd_ stays -1, so callers check what TakeConnection returns. The destructor undoes
// just the steps that were reached.
class ServerProcess {
  public:
    explicit ServerProcess(bool noaccel, std::vector<std::string> args = {},
                           std::vector<std::string> extraEnv = {}) {
        char dir[] = "/tmp/xcbenchXXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        // If the staged file cannot be opened, config is simply empty.
        std::ifstream staged(std::string(XC_STAGED_ROOT) + "/Corvane/lib/X11/CVNConfig");
        std::string config((std::istreambuf_iterator<char>(staged)), {});
        // The match is on the exact text, spacing included; if it is absent, the configuration is
        // written unchanged.
        const std::string off = "    # Option     \"noaccel\"", on = "    Option     \"noaccel\"";
        if (noaccel && config.find(off) != std::string::npos)
            config.replace(config.find(off), off.size(), on);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the server starts.
        std::ofstream(dir_ + "/CVNConfig") << config;
        // The process ID spreads the starting point: 4567 % 300 = 67 starts at display 1267, port
        // 7267. The port after it must be free too.
        for (int d = 1200 + getpid() % 300; d < 1600 && display_ < 0; d++)
            if (PortFree(6000 + d) && PortFree(6000 + d + 1)) display_ = d;
        if (display_ < 0) return;
        // This is the server's whole environment; nothing is inherited from the benchmark.
        std::vector<std::string> env = {"X11ROOT=" XC_STAGED_ROOT, "TMP=" + dir_, "TMPDIR=" + dir_,
                                        "CVNCONFIG=" + dir_ + "/CVNConfig",
                                        "ASAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp, argv;
        // envp and argv point into these strings, so env and words must not change before the
        // spawn.
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // XC_BENCH_SERVER: another build of the server to set against.
        const char* server = std::getenv("XC_BENCH_SERVER");
        std::string name = ":";
        name += std::to_string(display_);
        std::vector<std::string> words = {server && *server ? server : XC_SERVER_PATH, name,
                                          "-quiet"};
        words.insert(words.end(), args.begin(), args.end());
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed spawn may leave pid_ unspecified; -1 keeps the destructor from signalling it.
        if (posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Waits up to about 30 seconds, 600 tries 50 ms apart, and keeps the first connection that
        // succeeds.
        for (int i = 0; i < 600 && pid_ > 0 && fd_ < 0; i++) {
            fd_ = ConnectLoopback(6000 + display_);
            if (fd_ < 0) usleep(50000);
        }
    }
    ~ServerProcess() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting here reaps the child and lets it finish before its directory is removed.
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            const std::string rm = "rm -rf '" + dir_ + "'";
            if (std::system(rm.c_str()) != 0)
                std::fprintf(stderr, "cannot remove %s\n", dir_.c_str());
        }
    }
    // A copy would stop the same process and remove the same directory twice.
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // The connection, handed over once.
    int TakeConnection() { return std::exchange(fd_, -1); }
    pid_t Pid() const { return pid_; }

  private:
    std::string dir_;
    int display_ = -1;
    pid_t pid_ = -1;
    int fd_ = -1;
};

} // namespace requestpath
