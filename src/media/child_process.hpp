#pragma once
// A child process started from an argument vector (vfork and exec, no shell),
// standard input from the null device, standard output and error each
// either discarded or a pipe that the parent drains. The child is killed when
// the thread that started it ends, the program's crash included.

#include "base/result.hpp"

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

enum class ChildOutput { discard, pipe };

using ChunkSink = std::function<void(std::string_view)>;
using Deadline = std::chrono::steady_clock::time_point;

struct DrainOutcome {
    int stdout_errno = 0;  // read error that ended the standard output, 0 for none
    int stderr_errno = 0;
    bool timed_out = false;  // the deadline passed; the child has been killed
};

class ChildProcess {
public:
    // argv[0] is the program path itself; `args` follow it. Fails with the
    // system's error text.
    static Result<ChildProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      ChildOutput out, ChildOutput err);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    // A child that was never waited for is killed and reaped here.
    ~ChildProcess();

    // Reads both pipes together until each has ended, so that the child never
    // blocks on a full pipe while the other one is awaited. Chunks of at most
    // 8 KiB go to their sink on this thread. Past the deadline the child is
    // killed and the reading stops.
    DrainOutcome drain(const ChunkSink& on_stdout, const ChunkSink& on_stderr,
                       std::optional<Deadline> deadline = std::nullopt);

    // Exit code; a child ended by a signal counts as 128 + the signal number.
    Result<int> wait();

    void kill();

private:
    ChildProcess(pid_t pid, int out_fd, int err_fd) : m_pid(pid), m_out(out_fd), m_err(err_fd) {}
    void close_pipes();

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

}  // namespace corvalind
