/*
 * Finds the desktop folder and stores icon positions as file metadata. Each position is written
 * under the keys of three file managers, so the caller need not know which one runs.
 */
#include "platform/linux/desktop_icons.hpp"

#include <gio/gio.h>

#include <array>
#include <string>

namespace corvalind::linux_platform {

namespace {

constexpr std::array k_position_keys{"metadata::caja-icon-position", "metadata::nemo-icon-position",
                                     "metadata::nautilus-icon-position"};
// The desktops' default grid.
constexpr platform::IconCell k_icon_cell{75, 75};

}  // namespace

std::optional<std::filesystem::path> GioDesktop::desktop_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    if (!folder || !*folder) return std::nullopt;
    return std::filesystem::path(folder);
}

platform::IconCell GioDesktop::icon_cell() { return k_icon_cell; }

Status GioDesktop::set_icon_position(const std::filesystem::path& path, int x, int y) {
    // 150 and 75 give "150,75".
    const std::string position = std::to_string(x) + "," + std::to_string(y);
    GFile* file = g_file_new_for_path(path.c_str());
    Status status;
    for (const char* key : k_position_keys) {
        GError* err = nullptr;
        // For a symbolic link the position belongs to the link itself, since that is the icon on
        // the desktop.
        if (g_file_set_attribute_string(file, key, position.c_str(), G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr,
                                        &err))
            continue;
        // A Status is true while nothing has failed, so the first error is kept. The loop still
        // tries the other keys, and one failed key is enough to report failure.
        if (status) status = error(err && err->message ? err->message : "metadata not written");
        if (err) g_error_free(err);
    }
    g_object_unref(file);
    return status;
}

}  // namespace corvalind::linux_platform
