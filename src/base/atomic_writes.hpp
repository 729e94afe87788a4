#pragma once
// Whole-file writes that a crash or a full disk never leaves half done: the
// bytes go to a flushed temporary sibling, which then takes the target's
// name in one rename.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/pending_outputs.hpp"
#include "base/result.hpp"

namespace corvalind {

// Same folder, "." + file name + ".partial" ("out" when there is no name).
// The name's bytes are kept as they are, so two claimed names never share
// a sibling.
std::filesystem::path partial_temp_path(const std::filesystem::path& target);

// Replaces `target` through its flushed temporary sibling. The sibling is
// created afresh (a stale one, or a link planted there, is removed first,
// never followed). Writing a claimed placeholder this way finishes the claim.
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
// The same, the bytes streamed by `fill` into the sibling's open descriptor,
// so that no copy of the whole file need be held; a failure of `fill` is the
// call's, and leaves neither the sibling nor a new `target`.
Status write_file_atomically(const std::filesystem::path& target, const std::function<Status(int fd)>& fill);

// A temporary sibling that this object creates, fills and flushes, pending
// (and journaled) while it lives; removed again unless kept.
class TemporarySibling {
public:
    explicit TemporarySibling(std::filesystem::path path) : m_path(std::move(path)) {}
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;
    ~TemporarySibling();

    // A leftover sibling (or whatever was planted under its name) is
    // removed rather than opened, so no link is ever followed and no other
    // file is truncated through a hard link. Fills, flushes and closes it.
    Status create_and_fill(const std::function<Status(int fd)>& fill);

    // The sibling was moved to its final name.
    void kept();

private:
    std::filesystem::path m_path;
    std::optional<FileIdentity> m_identity;
};

}  // namespace corvalind
