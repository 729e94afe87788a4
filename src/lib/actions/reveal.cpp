/*
 * Asks the platform's file manager to show a path, and swaps one known failure for a translated
 * message.
 */
#include "lib/actions/reveal.hpp"

#include "lib/messages/catalogue.hpp"
#include "platform/file_manager.hpp"

namespace corvalind {

Status reveal_in_explorer(const AppHandle& app, const std::filesystem::path& path) {
    if (!app.platform.file_manager) return error("no file manager is available");
    Status shown = app.platform.file_manager->show_item(path);
    // That failure is recognised by its text alone; other results pass through unchanged.
    if (!shown && shown.error() == platform::k_no_file_manager)
        return error(std::string(translate_key("act.no_file_manager")));
    return shown;
}

}  // namespace corvalind
