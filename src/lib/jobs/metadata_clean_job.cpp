#include "lib/jobs/metadata_clean_job.hpp"

#include "lib/jobs/job_not_available.hpp"

namespace corvalind {

void run_metadata_clean_job(AppHandle app, std::vector<std::filesystem::path>) {
    show_job_not_available(app, "Metadata");
}

}  // namespace corvalind
