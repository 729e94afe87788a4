#pragma once
// The table of embedded page files, generated at build time.

#include <span>
#include <string_view>

namespace corvalind {

struct EmbeddedAsset {
    std::string_view path;                 // "/wheel.html"
    std::span<const unsigned char> brotli;  // the file as one brotli stream
};

struct EmbeddedAssetTable {
    // Exact-path lookup; nullptr when the path is not in the table.
    const EmbeddedAsset* (*lookup)(std::string_view path) = nullptr;
    std::span<const EmbeddedAsset> entries;
    std::span<const std::string_view> script_hashes;  // sorted "'sha256-…'" sources
    std::span<const std::string_view> (*inline_script_hashes)(std::string_view page) = nullptr;

    const EmbeddedAsset* find(std::string_view path) const { return lookup ? lookup(path) : nullptr; }
};

}  // namespace corvalind
