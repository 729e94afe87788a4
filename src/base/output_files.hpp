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

#include "base/pending_outputs.hpp"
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
// `reserved`: its name inside a private folder (make_hidden_folder, mode
// 0700) beside it, so that nobody can plant a link or a file there
// beforehand. Made on the first call for a claim; later calls answer the
// same path. Publishing, discarding or releasing the claim removes the
// folder. Fails for a name this process has not claimed, or with the
// system's error text.
Result<std::filesystem::path> private_partial_path(const std::filesystem::path& reserved);

// Where this process fills the claimed `reserved` itself: its ".partial"
// sibling (partial_temp_path), or private_partial_path(reserved) when the
// sibling's name would pass k_file_name_max bytes.
Result<std::filesystem::path> partial_path_for(const std::filesystem::path& reserved);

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
// Answers the new path; when every name is taken, "no free file name for
// {stem}" ("folder" for a folder).
Result<std::filesystem::path> rename_to_free_name(const std::filesystem::path& from, std::string_view stem);
// The same into `folder` (on the same file system as `from`).
Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from, const std::filesystem::path& folder,
                                                std::string_view stem);

// After a failure: removes the sibling, then the placeholder while it is
// still the empty file this process claimed.
void discard_reserved_output(const std::filesystem::path& reserved);
// The caller finished the claimed output itself (copied into or renamed over
// the placeholder): an orderly exit no longer removes it.
void release_reserved_output(const std::filesystem::path& reserved);

// A new folder output, filled under a hidden name beside its final one
// (make_hidden_folder, the umask's mode) and journaled until it is
// published or discarded, so that a job that fails or is killed never
// leaves a part of it under a final name, and no empty folder stands there
// ahead of it.
class FolderOutput {
public:
    // The hidden folder in `parent` for an output to be named `name`; a
    // name refused by reserve_free_output_path as a stem is refused.
    static Result<FolderOutput> create(const std::filesystem::path& parent, std::string_view name);
    FolderOutput(FolderOutput&& other) noexcept;
    FolderOutput& operator=(FolderOutput&&) = delete;
    // Discards the folder unless it was published.
    ~FolderOutput();

    // The hidden folder to fill.
    const std::filesystem::path& path() const { return m_hidden; }
    // Renames the whole folder to the first free name of `name`, "name (2)"
    // … "name (9999)", never over anything (as rename_to_free_name), and
    // answers it. On failure the folder is discarded.
    Result<std::filesystem::path> publish();
    // Removes the hidden folder with all it holds, while it is still the one
    // created; no link inside is followed.
    void discard();

private:
    FolderOutput(std::filesystem::path hidden, FileIdentity identity, std::string name);

    std::filesystem::path m_hidden;  // empty once published or discarded
    FileIdentity m_identity;
    std::string m_name;
};

}  // namespace corvalind
