#include "media/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace corvalind {
namespace {

constexpr std::size_t k_read_chunk = 8192;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Opens /dev/null onto `target`; async-signal-safe, for the child.
bool null_onto(int target, int flags) {
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::dup2(fd, target) == target;
    ::close(fd);
    return ok;
}

// `fd` as `target`, open across exec.
bool move_onto(int fd, int target) {
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// The child up to exec, on the parent's memory: only async-signal-safe
// calls, no allocation (other threads of the parent may hold the
// allocator's locks) and no return. An errno that stops it goes back
// through `report_fd`.
[[noreturn]] void exec_child(pid_t parent, const char* program, char* const* argv, ChildOutput out, int out_fd,
                             ChildOutput err, int err_fd, int report_fd) {
    auto fail = [report_fd](int e) {
        while (::write(report_fd, &e, sizeof e) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    };
    // The child dies with the thread that started it, so a crashed or
    // killed program leaves no ffmpeg behind writing into its outputs.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the parent is already gone
    if (!null_onto(STDIN_FILENO, O_RDONLY)) fail(errno);
    if (!(out == ChildOutput::pipe ? move_onto(out_fd, STDOUT_FILENO) : null_onto(STDOUT_FILENO, O_WRONLY)))
        fail(errno);
    if (!(err == ChildOutput::pipe ? move_onto(err_fd, STDERR_FILENO) : null_onto(STDERR_FILENO, O_WRONLY)))
        fail(errno);
    // Nothing else of ours reaches the program; `report_fd` closes at exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail(errno);
    // The desktop shell may block or redirect signals; the child starts clean.
    sigset_t none;
    sigemptyset(&none);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail(errno);
    ::execve(program, argv, environ);
    fail(errno);
    __builtin_unreachable();
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         ChildOutput out, ChildOutput err) {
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

    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int e = errno;
        close_all();
        return error(os_error_text(e));
    }

    // Everything the child needs is prepared before it starts.
    std::vector<std::string> argv_text;
    argv_text.reserve(args.size() + 1);
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child borrows this process's memory until it execs: a fork copied
    // the page tables of the whole program (the web views' included) and
    // took 12 to 16 ms of every ffmpeg run. No handler of ours may run in
    // the child meanwhile, so every signal is held until it has set them
    // all back to their defaults.
    const pid_t parent = ::getpid();
    sigset_t all, held;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &held);
    const pid_t pid = ::vfork();
    if (pid == 0) exec_child(parent, argv_text[0].c_str(), argv.data(), out, out_pipe[1], err, err_pipe[1], report[1]);
    const int start_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(report[1]);
    if (pid < 0) {
        close_fd(report[0]);
        close_all();
        return error(os_error_text(start_errno));
    }
    // The report pipe closes at a successful exec and carries an errno otherwise.
    int child_errno = 0;
    ssize_t got;
    do got = ::read(report[0], &child_errno, sizeof child_errno);
    while (got < 0 && errno == EINTR);
    close_fd(report[0]);
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close_all();
        return error(os_error_text(child_errno));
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
    char buf[k_read_chunk];
    while (m_out >= 0 || m_err >= 0) {
        int timeout_ms = -1;
        if (deadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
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
