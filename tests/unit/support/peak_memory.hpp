#pragma once
// How far a piece of work raises the resident high-water mark (VmHWM). It runs in a forked child whose mark is
// reset first, so that what the rest of the test run allocated does not count.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace corvalind::testing {

struct PeakMemory {
    std::string answer;  // what the work answered, e.g. its error text
    std::uint64_t growth = 0;  // bytes above the resident size at its start
    bool ran = false;  // false when the child died (an abort counts as a failure)
};

inline std::uint64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
    return 0;
}

inline PeakMemory measure_peak_memory(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";  // the mark restarts at the current resident size
        const std::uint64_t start = status_kib("VmHWM:");
        const std::string answer = work();
        const std::uint64_t peak = status_kib("VmHWM:");
        const std::uint64_t growth = peak > start ? (peak - start) * 1024 : 0;
        const std::string message = std::to_string(growth) + "\n" + answer;
        (void)!::write(fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    PeakMemory result;
    const auto newline = message.find('\n');
    if (!WIFEXITED(status) || newline == std::string::npos) return result;
    result.growth = std::stoull(message.substr(0, newline));
    result.answer = message.substr(newline + 1);
    result.ran = true;
    return result;
}

}  // namespace corvalind::testing
