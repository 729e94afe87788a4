#include "lib/jobs/file_action_job.hpp"

#include "lib/jobs/job_not_available.hpp"

namespace corvalind {

void run_file_action_thread(FileActionRequest request) { show_job_not_available(request.app, request.label); }

}  // namespace corvalind
