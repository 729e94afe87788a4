/*
 * Passes each line to one process-wide sink, or to standard error while none is set.
 */
#include "base/diagnostic_log.hpp"

#include <cstdio>
#include <mutex>

namespace corvalind {

namespace {

std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;

}  // namespace

void set_diagnostic_log(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

void log_diagnostic(std::string_view line) {
    // Held through the sink call, so lines arrive one at a time; a sink must not log itself.
    std::lock_guard lock(g_mutex);
    if (g_sink) {
        g_sink(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

}  // namespace corvalind
