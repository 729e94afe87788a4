#pragma once
// The table of embedded page files, generated at build time from the page
// build (tools/asset_table_gen.cpp) into the library corvalind_assets.

#include <cstdint>
#include <span>
#include <string_view>

namespace corvalind {

struct EmbeddedAsset {
    std::string_view path;  // "/wheel.html"
    std::span<const unsigned char> brotli;  // the file as one brotli stream
};

struct EmbeddedAssetTable {
    // Exact-path lookup; nullptr when the path is not in the table.
    const EmbeddedAsset* (*lookup)(std::string_view path) = nullptr;
    std::span<const EmbeddedAsset> entries;
    std::span<const std::string_view> script_hashes;  // sorted "'sha256-…'" sources
    // Hash sources of a page's inline scripts; empty for any other path.
    std::span<const std::string_view> (*inline_script_hashes)(std::string_view page) = nullptr;

    const EmbeddedAsset* find(std::string_view path) const { return lookup ? lookup(path) : nullptr; }
    std::span<const std::string_view> inline_hashes(std::string_view page) const {
        return inline_script_hashes ? inline_script_hashes(page) : std::span<const std::string_view>{};
    }
};

// The slot hash of the generated perfect-hash tables: FNV-1a from a
// per-table seed, then a final mix so that the low bits, which pick the
// slot, depend on every byte. The generator and the lookup share it.
constexpr std::uint32_t embedded_path_hash(std::uint32_t seed, std::string_view path) {
    std::uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

// The table of this build's pages (defined in the generated source).
EmbeddedAssetTable embedded_asset_table();

}  // namespace corvalind
