#pragma once
// The desktop's file manager, and its opener of links, as the core sees them.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace corvalind::platform {

// show_item's failure when no file manager runs or could be started; the
// caller words it for the user.
inline constexpr std::string_view k_no_file_manager = "no file manager is running or installed";

class FileManager {
public:
    virtual ~FileManager() = default;
    // Opens the item's folder with the item selected; answers once the request
    // is on its way (the file manager is not waited for). Callable from any thread.
    virtual Status show_item(const std::filesystem::path& path) = 0;
    // Hands a link ("mailto:…") to the desktop's handler for it, not waited
    // for. Callable from any thread.
    virtual Status open_link(std::string_view link) = 0;
};

}  // namespace corvalind::platform
