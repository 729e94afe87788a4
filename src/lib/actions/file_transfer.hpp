#pragma once
// "Move to" and "Copy to" of one dropped item into a chosen folder. An
// existing item there is never replaced: the new one takes the first free
// name ("x (2).txt", "photos (2)"); a failed item leaves its source as it
// was and nothing of itself in the folder.

#include <filesystem>

#include "base/result.hpp"

namespace corvalind {

enum class TransferKind { Move, Copy };

// The folder resolved to its canonical path; fails with the system's text.
Result<std::filesystem::path> canonical_folder(const std::filesystem::path& folder);

// Moves or copies `source` into `folder` (canonical). A folder is never put
// inside itself; a move into the folder the item already lies in leaves it
// there and succeeds. A link is moved or copied as the link itself. A move
// across file systems copies, then removes the source.
Status transfer_item(const std::filesystem::path& source, const std::filesystem::path& folder, TransferKind kind);

}  // namespace corvalind
