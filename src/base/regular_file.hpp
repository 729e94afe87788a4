#pragma once
// Opening outside files for reading. A dropped FIFO would hold its job forever and /dev/zero never ends, so the
// open never blocks and anything but a regular file (links followed) is refused before a byte is read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

// The `err` of a file that opened but is neither a regular file nor a folder.
inline constexpr int k_not_a_regular_file = -1;

// A blocking descriptor of a regular file, which the caller closes, and its size; -1 with `err` set on failure
// (an errno, EISDIR for a folder, or k_not_a_regular_file).
int open_regular_file(const std::filesystem::path& path, int& err, std::uint64_t* size = nullptr);

// The system's text for an `err` of open_regular_file.
std::string open_error_text(int err);

enum class FileRead { Read, Missing, OpenFailed, ReadFailed, TooLarge };

// The whole regular file into `out` when it holds at most `max_bytes`; on any other outcome `out` is left empty.
// Missing only when nothing stands at the path. `err` says why for Missing, OpenFailed (as open_regular_file's)
// and ReadFailed (an errno).
FileRead read_whole_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out,
                                 int& err);
FileRead read_whole_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                 std::vector<std::uint8_t>& out, int& err);

// The same as a result: the bytes, else the system's error text (EFBIG's past the cap).
Result<std::vector<std::uint8_t>> read_regular_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes);

// A small file of the program's own (a marker, a journal): the whole of a regular file of at most `max_bytes` that
// is not reached through a symbolic link; none for anything else, a read error included.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace corvalind
