/*
 * Appends JSON lines to a trace file that is chosen once per process. Each public function first
 * checks that tracing is on, so a disabled trace costs no JSON work, then builds an ordered object
 * and hands it to write_line, which stamps the time and writes it. Write failures are ignored, so
 * tracing does not disturb the program.
 */
#include "lib/app/trace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace corvalind {

namespace {

// The static is set on the first call and kept, so later changes to the variable have no effect.
// An unset or empty variable and a failed open all give -1, which means off.
int trace_fd() {
    static const int fd = [] {
#if CORVALIND_TEST_SEAMS
        const char* path = std::getenv("CORVALIND_TRACE_FILE");
        if (!path || !*path) return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
#else
        return -1;  // a build without the test seams never traces
#endif
    }();
    return fd;
}

// Every line ends with "t_us", the steady clock in microseconds (the clock
// that Python's time.monotonic reads), so a bench can time the gaps between
// events from the lines alone.
void write_line(nlohmann::ordered_json line) {
    static std::mutex mutex;
    // Added last because ordered_json keeps insertion order, which puts it at the end of the line.
    line["t_us"] =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The replace handler swaps invalid UTF-8 for the replacement character; the default would
    // throw.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard guard(mutex);
    // One write per line so readers never see half a line.
    (void)!::write(trace_fd(), text.data(), text.size());
}

}  // namespace

bool trace_enabled() { return trace_fd() >= 0; }

void trace_event(std::string_view event, std::string_view target, std::string_view payload_json) {
    if (!trace_enabled()) return;
    nlohmann::ordered_json line;
    line["event"] = event;
    line["target"] = target;
    // Parsing without exceptions marks bad JSON as discarded; such a payload is then recorded as a
    // plain string.
    auto payload = nlohmann::ordered_json::parse(payload_json, nullptr, false);
    if (payload.is_discarded())
        line["payload"] = payload_json;
    else
        line["payload"] = std::move(payload);
    write_line(std::move(line));
}

void trace_page_loaded(std::string_view window) {
    if (!trace_enabled()) return;
    nlohmann::ordered_json line;
    line["loaded"] = window;
    write_line(std::move(line));
}

void trace_window_shown(std::string_view window, bool painted) {
    if (!trace_enabled()) return;
    nlohmann::ordered_json line;
    line["shown"] = window;
    line["painted"] = painted;
    write_line(std::move(line));
}

void trace_note(std::string_view key, std::string_view value) {
    if (!trace_enabled()) return;
    nlohmann::ordered_json line;
    line[std::string(key)] = value;
    write_line(std::move(line));
}

void trace_wheel_drop(const std::optional<std::pair<std::int32_t, std::int32_t>>& point, std::int32_t index,
                      bool dispatched) {
    if (!trace_enabled()) return;
    nlohmann::ordered_json line;
    if (point)
        line["drop"] = {{"x", point->first}, {"y", point->second}};
    else
        line["drop"] = nullptr;
    line["index"] = index;
    line["dispatched"] = dispatched;
    write_line(std::move(line));
}

void trace_call(std::string_view call, std::string_view window, const Result<Answer>& answer) {
    if (!trace_enabled()) return;
    nlohmann::ordered_json line;
    line["call"] = call;
    line["window"] = window;
    if (answer.ok())
        line["ok"] = *answer;
    else
        line["err"] = answer.error();
    write_line(std::move(line));
}

}  // namespace corvalind
