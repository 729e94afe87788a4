#pragma once
// Unpacking an update package: a gzip tar of the program's tree, members
// relative to its root. Streamed: the package is never held in memory.
//
// Only regular files, folders (missing parents made) and symbolic links are
// created, links last, so nothing is ever written through one. Refused with
// the invalid-package text: absolute names, "..", hard links, devices,
// FIFOs, a member under a link, more than `max_members` members or more
// than `max_bytes` of unpacked stream, and anything that is not a whole
// gzip tar. Modes keep their rwx bits only. Files are flushed before it
// returns. The caller removes the folder after a failure.

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"

namespace corvalind {

struct UnpackLimits {
    std::uint64_t max_members = 100'000;
    std::uint64_t max_bytes = 2ull << 30;
};

// Unpacks into `folder`, which exists and is empty.
Status unpack_update_package(const std::filesystem::path& package, const std::filesystem::path& folder,
                             const UnpackLimits& limits = {});

}  // namespace corvalind
