/*
 * Stops exceptions at the edge of a piece of work and turns them into a log line and a false
 * result.
 */
#include "lib/runtime/guarded_run.hpp"

#include <exception>
#include <string_view>

#include "lib/failure/log.hpp"

namespace corvalind {

std::string current_exception_words() {
    try {
        // Rethrows the exception in flight to learn its type; with none in flight, this ends the
        // program.
        throw;
    } catch (const std::exception& e) {
        const std::string_view what = e.what();
        return what.empty() ? std::string("unexpected failure") : std::string(what);
    } catch (...) {
        return "unexpected failure";
    }
}

bool run_guarded(const std::function<void()>& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        // Logging may throw too, and an exception leaving a noexcept function would end the
        // program.
        try {
            append_log_line(current_exception_words());
        } catch (...) {
        }
        return false;
    }
}

}  // namespace corvalind
