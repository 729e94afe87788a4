#pragma once
// Output naming and publishing: every output is a new file under a free
// name, written through a flushed ".partial" sibling (atomic_writes.hpp) or
// a private folder and moved into place, never over an existing file. Every
// converter writes through this.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

// folder / "stem.ext", or "stem (n).ext" for n >= 2; an empty ext has no dot.
// Pure: stem and ext are used exactly as given.
std::filesystem::path numbered_file_path(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view ext, std::uint32_t n);

// Claims the first free name from 1 to 9999 by creating an empty placeholder
// (exclusive creation, so concurrent jobs never share a name). A stem or ext
// holding "/" or NUL, a stem "." or "..", or an empty name is refused. The
// claim stays registered until it is published, discarded or released.
Result<std::filesystem::path> reserve_free_output_path(const std::filesystem::path& folder, std::string_view stem,
                                                       std::string_view ext);

// While it lives, `hook` runs on the constructing thread before each free
// name that thread claims (here and in rename_to_free_name) and may block: a
// batch converting on several threads uses it to claim names in its files'
// order. The hook it replaced comes back at its end.
class ScopedOutputClaimHook {
public:
    explicit ScopedOutputClaimHook(std::function<void()> hook);
    ~ScopedOutputClaimHook();
    ScopedOutputClaimHook(const ScopedOutputClaimHook&) = delete;
    ScopedOutputClaimHook& operator=(const ScopedOutputClaimHook&) = delete;

private:
    std::function<void()> m_outer;
};

// Claims a free name and writes the bytes there; answers the final path.
// After a failure neither the name nor the sibling remains.
Result<std::filesystem::path> write_output_file(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view ext, std::span<const std::uint8_t> bytes);
Result<std::filesystem::path> write_output_file(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view ext, std::string_view bytes);

// Where another writer (ffmpeg, a streamed archive) fills the claimed
// `reserved`: its name inside a private folder (mkdtemp, mode 0700) beside
// it, so that nobody can plant a link or a file there beforehand. Made on
// the first call for a claim; later calls answer the same path. Publishing,
// discarding or releasing the claim removes the folder. Fails for a name
// this process has not claimed, or with the system's error text.
Result<std::filesystem::path> private_partial_path(const std::filesystem::path& reserved);

// For outputs another writer produces: after that writer filled
// private_partial_path(reserved) (or partial_temp_path(reserved)), flush it
// and move it over the placeholder.
// A file that replaced the placeholder meanwhile is never overwritten; on
// failure the sibling and the placeholder are removed (as discard does).
Status publish_partial_output(const std::filesystem::path& reserved);
// Renames an existing finished file onto a claimed placeholder (a new name
// for an output). A file that replaced the placeholder meanwhile is never
// overwritten; on failure `from` keeps its name and the claim is discarded.
Status move_into_reserved_output(const std::filesystem::path& from, const std::filesystem::path& reserved);
// Renames `from` (a file or a folder) to the first free name of the form
// stem, "stem (2)" … "stem (9999)" in its own folder, never over anything.
// Answers the new path.
Result<std::filesystem::path> rename_to_free_name(const std::filesystem::path& from, std::string_view stem);

// After a failure: removes the sibling, then the placeholder while it is
// still the empty file this process claimed.
void discard_reserved_output(const std::filesystem::path& reserved);
// The caller finished the claimed output itself (copied into or renamed over
// the placeholder): an orderly exit no longer removes it.
void release_reserved_output(const std::filesystem::path& reserved);

// For a folder output copied whole: `reserved` is the empty folder just
// made under its free name (create_free_folder_next_to). Answers a private
// hidden folder beside it (mkdtemp, mode 0700) to copy the tree into; both
// are journaled until published or discarded, so a copy that is killed
// never leaves a part of the tree under the final name. On failure the
// reserved folder is removed while it is still the empty one.
Result<std::filesystem::path> private_partial_folder(const std::filesystem::path& reserved);
// Renames the filled private folder onto the reserved one, which it
// replaces only while that is still the empty folder claimed. On failure
// both are removed (as discard does).
Status publish_partial_folder(const std::filesystem::path& reserved);
// After a failure: removes the private folder with all it holds, then the
// reserved folder while it is still the empty one claimed.
void discard_partial_folder(const std::filesystem::path& reserved);

}  // namespace corvalind
