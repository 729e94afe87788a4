#include "lib/jobs/convert_job.hpp"

#include <utility>

#include "lib/toast/toast.hpp"

namespace corvalind {

void run_convert_job(ConvertJobRequest request) {
    show_toast(request.app, ToastPayload{.msg = "Converting to " + request.target + " is not available yet"},
               ToastHide::AfterDelay);
}

void convert_job_thread_main(ConvertJobRequest request) { run_convert_job(std::move(request)); }

}  // namespace corvalind
