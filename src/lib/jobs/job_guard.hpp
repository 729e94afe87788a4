#pragma once
// No job may end the program. A job body runs with everything it throws caught where it starts, so the
// placeholders and temporary files of the failed step are unwound and removed; inside a batch one file's
// exception fails that file alone and the batch goes on.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

struct AppHandle;

// The failure text of one file for the exception being handled: std::bad_alloc gives the too-large text
// ("Couldn't read {name}: it is too large to open."), anything else its own words. Call only inside a catch.
std::string current_exception_failure_text(std::string_view display_name);

// Runs one file's step of a batch; an exception becomes that file's failure.
template <class T, class Step>
Result<T> guard_file_step(std::string_view display_name, Step&& step) {
    try {
        return step();
    } catch (...) {
        return error(current_exception_failure_text(display_name));
    }
}

// How a job thread is started; the default starts a detached std::thread (which throws std::system_error
// when the system refuses one).
using JobThreadStarter = void (*)(std::function<void()> body);
void start_detached_thread(std::function<void()> body);

// Starts the job body on its own thread, guarded. An exception that escapes the body, or a thread that cannot
// start, shows the failure toast instead of ending the program.
void start_guarded_job(const AppHandle& app, std::function<void()> body,
                       JobThreadStarter start = &start_detached_thread) noexcept;

}  // namespace corvalind
