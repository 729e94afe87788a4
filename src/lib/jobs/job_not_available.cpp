/*
 * Puts the given name before a fixed English sentence and shows it as a toast that hides itself.
 */
#include "lib/jobs/job_not_available.hpp"

#include <string>

#include "lib/toast/toast.hpp"

namespace corvalind {

void show_job_not_available(const AppHandle& app, std::string_view what) {
    show_toast(app, ToastPayload{.id = std::nullopt, .msg = std::string(what) + " is not available yet", .pct = std::nullopt}, ToastHide::AfterDelay);
}

}  // namespace corvalind
