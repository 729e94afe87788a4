#pragma once
// The desktop's file manager as the core sees it.

#include <filesystem>

#include "base/result.hpp"

namespace corvalind::platform {

class FileManager {
public:
    virtual ~FileManager() = default;
    // Opens the item's folder with the item selected; answers once the request
    // is on its way (the file manager is not waited for). Callable from any thread.
    virtual Status show_item(const std::filesystem::path& path) = 0;
};

}  // namespace corvalind::platform
