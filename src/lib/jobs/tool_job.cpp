#include "lib/jobs/tool_job.hpp"

#include "lib/jobs/job_not_available.hpp"

namespace corvalind {

void start_tool_job(const AppHandle& app, std::string tool, std::string, std::vector<std::filesystem::path>,
                    nlohmann::json) {
    show_job_not_available(app, tool);
}

}  // namespace corvalind
