#pragma once
// Small helpers for the per-user UNIX sockets (single instance, control).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace corvalind::linux_platform {

// Creates the folder with mode 0700 when missing and checks that it belongs
// to this user and is not open to others.
Status ensure_private_folder(const std::filesystem::path& folder);

// A listening socket at `path` (a stale socket file is replaced), mode 0600.
Result<int> listen_unix_socket(const std::filesystem::path& path);
Result<int> connect_unix_socket(const std::filesystem::path& path);

// True when the connected peer runs as this user.
bool peer_is_same_user(int fd);

// Reads up to a newline or end of stream; fails past `limit` bytes.
Result<std::optional<std::string>> read_line(int fd, std::string& buffer, std::size_t limit);
Status write_all(int fd, std::string_view data);

}  // namespace corvalind::linux_platform
