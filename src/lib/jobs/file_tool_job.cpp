#include "lib/jobs/file_tool_job.hpp"

#include "lib/jobs/job_not_available.hpp"

namespace corvalind {

void run_file_tool_job(FileToolJobRequest request) { show_job_not_available(request.app, request.tool); }

}  // namespace corvalind
