#include "config/app_config.hpp"

namespace corvalind {

bool CommandPermissionTable::allows(const std::string& call, const std::string& window) const {
    auto it = allowed.find(call);
    return it != allowed.end() && it->second.count(window) != 0;
}

CommandPermissionTable build_permission_table() {
    // Pages may subscribe to events and start the drag of a marked region;
    // every other built-in call is refused. The program's own commands are
    // open to every local page and need no entry.
    const std::set<std::string> local_pages = {window_label::wheel, window_label::dashboard, window_label::editor,
                                               window_label::tool,  window_label::toast,     window_label::tray};
    CommandPermissionTable table;
    for (const char* call : {"event.listen", "event.unlisten", "window.start_dragging"})
        table.allowed[call] = local_pages;
    return table;
}

}  // namespace corvalind
