#include "media/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvalind {
namespace {

constexpr std::size_t kReadChunk = 8192;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Returns 0 or an errno value.
int route_output(SpawnActions& sa, ChildOutput mode, int target, int pipe_write_end) {
    if (mode == ChildOutput::pipe) return posix_spawn_file_actions_adddup2(&sa.actions, pipe_write_end, target);
    return posix_spawn_file_actions_addopen(&sa.actions, target, "/dev/null", O_WRONLY, 0);
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& args, ChildOutput out,
                                         ChildOutput err) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    auto close_all = [&] {
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
    };
    // Close-on-exec everywhere, so that a run started at the same time on
    // another thread never inherits our write ends and keeps them open.
    if ((out == ChildOutput::pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (err == ChildOutput::pipe && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
        int e = errno;
        close_all();
        return error(os_error_text(e));
    }

    SpawnActions sa;
    int rc = posix_spawn_file_actions_addopen(&sa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = route_output(sa, out, STDOUT_FILENO, out_pipe[1]);
    if (rc == 0) rc = route_output(sa, err, STDERR_FILENO, err_pipe[1]);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    // The desktop shell may block or redirect signals; the child starts clean.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t default_signals;
    sigfillset(&default_signals);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&sa.attr, &no_signals);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&sa.attr, &default_signals);
    if (rc == 0) rc = posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) {
        close_all();
        return error(os_error_text(rc));
    }

    std::vector<std::string> argv_text;
    argv_text.reserve(args.size() + 1);
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, argv_text[0].c_str(), &sa.actions, &sa.attr, argv.data(), environ);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (rc != 0) {
        close_all();
        return error(os_error_text(rc));
    }
    return ChildProcess(pid, out_pipe[0], err_pipe[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_out(std::exchange(other.m_out, -1)),
      m_err(std::exchange(other.m_err, -1)) {}

ChildProcess::~ChildProcess() {
    close_pipes();
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::close_pipes() {
    close_fd(m_out);
    close_fd(m_err);
}

void ChildProcess::kill() {
    if (m_pid > 0) ::kill(m_pid, SIGKILL);
}

DrainOutcome ChildProcess::drain(const ChunkSink& on_stdout, const ChunkSink& on_stderr,
                                 std::optional<Deadline> deadline) {
    DrainOutcome outcome;
    char buf[kReadChunk];
    while (m_out >= 0 || m_err >= 0) {
        int timeout_ms = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                outcome.timed_out = true;
                kill();
                break;
            }
            timeout_ms = int(std::min<long long>(left.count() + 1, 60'000));
        }
        pollfd fds[2];
        nfds_t n = 0;
        // Standard error first: what ffmpeg printed there earlier (the
        // clip's duration) is handled before later progress lines.
        if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
        if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
        int ready = ::poll(fds, n, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            outcome.stdout_errno = m_out >= 0 ? e : 0;
            outcome.stderr_errno = m_err >= 0 ? e : 0;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            bool is_out = fds[i].fd == m_out;
            int& fd = is_out ? m_out : m_err;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                if (got < 0) (is_out ? outcome.stdout_errno : outcome.stderr_errno) = errno;
                close_fd(fd);
                continue;
            }
            const ChunkSink& sink = is_out ? on_stdout : on_stderr;
            if (sink) sink(std::string_view(buf, std::size_t(got)));
        }
    }
    close_pipes();
    return outcome;
}

Result<int> ChildProcess::wait() {
    close_pipes();
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return error(os_error_text(errno));
    m_pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace corvalind
