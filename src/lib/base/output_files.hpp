#pragma once
// Output naming and safe writes: every output is a new file under a free
// name, written through a flushed ".partial" sibling and moved into place,
// never over an existing file. Every converter writes through this.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/result.hpp"

namespace corvalind {

// folder / "stem.ext", or "stem (n).ext" for n >= 2; an empty ext has no dot.
std::filesystem::path numbered_file_path(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view ext, std::uint32_t n);

// Claims the first free name from 1 to 9999 by creating an empty placeholder.
Result<std::filesystem::path> reserve_free_output_path(const std::filesystem::path& folder, std::string_view stem,
                                                       std::string_view ext);

// Same folder, "." + file name + ".partial" ("out" when there is no name).
std::filesystem::path partial_temp_path(const std::filesystem::path& target);

// Replaces `target` through its flushed temporary sibling.
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Claims a free name and writes the bytes there; answers the final path.
Result<std::filesystem::path> write_output_file(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view ext, std::span<const std::uint8_t> bytes);
Result<std::filesystem::path> write_output_file(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view ext, std::string_view bytes);

// For outputs another writer produces: after that writer filled
// partial_temp_path(reserved), move it over the placeholder ...
Status publish_partial_output(const std::filesystem::path& reserved);
// ... or, after a failure, remove the sibling and then the placeholder.
void discard_reserved_output(const std::filesystem::path& reserved);

// The last path component, or "file".
std::string file_name_or_default(const std::filesystem::path& path);

// Placeholders and siblings of outputs still unfinished; an orderly exit
// removes them.
void remove_unfinished_outputs();

}  // namespace corvalind
