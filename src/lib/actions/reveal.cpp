#include "lib/actions/reveal.hpp"

#include "platform/file_manager.hpp"

namespace corvalind {

Status reveal_in_explorer(const AppHandle& app, const std::filesystem::path& path) {
    if (!app.platform.file_manager) return error("no file manager is available");
    return app.platform.file_manager->show_item(path);
}

}  // namespace corvalind
