#pragma once
// The desktop's clipboard as the file actions see it. Callable from any
// thread other than the main one: the contents are set on the main thread
// while the caller waits.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The items as files that a paste copies (never moves).
    virtual Status set_files(const std::vector<std::filesystem::path>& paths) = 0;
    virtual Status set_text(std::string_view utf8) = 0;
};

}  // namespace corvalind::platform
