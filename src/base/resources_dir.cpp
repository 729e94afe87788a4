#include "base/resources_dir.hpp"

#include <system_error>

namespace corvalind {

std::filesystem::path program_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return ".";
    return exe.parent_path();
}

std::filesystem::path resources_dir() { return program_dir() / "resources"; }

}  // namespace corvalind
