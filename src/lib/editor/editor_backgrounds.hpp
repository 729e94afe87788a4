#pragma once
// The editor's background pictures: the WebP files in resources/bg beside
// the program.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "convert/picture.hpp"

namespace corvalind {

struct BackgroundPicture {
    std::string name;  // the file name without ".webp"
    std::string b64;  // the whole file in standard base64
};

// Regular files named "*.webp" (lower case exactly) of at most 64 MiB,
// sorted by name byte for byte. Anything else, an unreadable entry or a
// missing folder, is left out silently; a FIFO or a device is never read.
std::vector<BackgroundPicture> list_background_pictures(const std::filesystem::path& folder);

// resources/bg beside the program.
std::filesystem::path editor_background_folder();

// The listed picture `name` of `folder`, decoded. A name that is not one
// file name of the folder ("", ".", "..", a "/" or a NUL in it) is refused
// before anything is read.
Result<Picture> load_background_picture(const std::filesystem::path& folder, const std::string& name);

}  // namespace corvalind
