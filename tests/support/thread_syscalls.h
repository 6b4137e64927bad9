// Counts the system calls the calling thread makes, all of them or those of
// one tracepoint ("syscalls/sys_enter_poll"); unusable (Ok() false) where
// the machine does not let a test count them.
#pragma once

#include <fstream>
#include <linux/perf_event.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

class ThreadSyscalls {
  public:
    explicit ThreadSyscalls(const std::string& event = "raw_syscalls/sys_enter") {
        std::ifstream idFile("/sys/kernel/tracing/events/" + event + "/id");
        unsigned long long id = 0;
        if (!(idFile >> id)) return;
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.config = id;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ < 0) return;
        // What reading the counter itself adds.
        const long long a = Now(), b = Now();
        overhead_ = b - a;
    }
    ~ThreadSyscalls() {
        if (fd_ >= 0) close(fd_);
    }
    ThreadSyscalls(const ThreadSyscalls&) = delete;
    ThreadSyscalls& operator=(const ThreadSyscalls&) = delete;
    bool Ok() const { return fd_ >= 0; }
    template <class F> long long Around(F&& f) {
        const long long before = Now();
        f();
        return Now() - before - overhead_;
    }

  private:
    long long Now() {
        long long n = 0;
        return read(fd_, &n, sizeof n) == sizeof n ? n : 0;
    }
    int fd_ = -1;
    long long overhead_ = 0;
};
