#include "lib/jobs/job_guard.hpp"

#include <malloc.h>

#include <new>
#include <thread>

#include "lib/app/app.hpp"
#include "lib/failure/failure_text.hpp"
#include "lib/runtime/guarded_run.hpp"
#include "lib/toast/toast.hpp"

namespace corvalind {

namespace {

// The toast of a job that ended without its own: the mapped sentence of `raw`, which is also logged.
void show_failure_toast(const AppHandle& app, const std::string& raw) noexcept {
    try {
        show_toast(app, ToastPayload{.id = std::nullopt, .msg = describe_conversion_error(raw), .pct = std::nullopt},
                   ToastHide::AfterDelay);
    } catch (...) {
        // Nothing more can be told: memory or the window is gone. The program goes on.
    }
}

}  // namespace

std::string current_exception_failure_text(std::string_view display_name) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "Couldn't read " + std::string(display_name) + ": it is too large to open.";
    } catch (...) {
        return current_exception_words();
    }
}

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void start_guarded_job(const AppHandle& app, std::function<void()> body, JobThreadStarter start) noexcept {
    try {
        start([app, body = std::move(body)] {
            try {
                body();
            } catch (...) {
                show_failure_toast(app, current_exception_words());
            }
            // A job's pictures and buffers are freed by now, but glibc keeps the pages of its arenas
            // mapped; handing them back returns the resident program to its size before the job.
            ::malloc_trim(0);
        });
    } catch (...) {
        show_failure_toast(app, current_exception_words());
    }
}

}  // namespace corvalind
