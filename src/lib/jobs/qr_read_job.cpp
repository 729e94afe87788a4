#include "lib/jobs/qr_read_job.hpp"

#include "lib/jobs/job_not_available.hpp"

namespace corvalind {

void run_qr_read_job(AppHandle app, std::vector<std::filesystem::path>) { show_job_not_available(app, "QR"); }

}  // namespace corvalind
