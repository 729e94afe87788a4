#pragma once
// The folder of the running program and its "resources" folder beside it,
// where the build links ffmpeg and places the PDF module and backgrounds.

#include <filesystem>

namespace corvalind {

// Folder holding the running executable; "." when its path cannot be read
// or has no parent folder.
std::filesystem::path program_dir();

// program_dir() / "resources".
std::filesystem::path resources_dir();

}  // namespace corvalind
