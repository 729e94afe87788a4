#pragma once
// Writing archive bytes to an open file: optionally gathered in a buffer,
// with the count of bytes written so far so that headers can be patched.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

// Where a stream writer hands its bytes.
using ByteSink = std::function<Status(std::span<const std::uint8_t>)>;

// Every byte, retrying short writes; the system's text on failure.
Status write_all_bytes(int fd, std::span<const std::uint8_t> bytes);

enum class RegionCopy { Copied, SourceEnded, Failed };

// Appends `length` bytes of `from`, starting at `offset`, to `to`: inside the
// kernel (copy_file_range) where the file systems allow it, else through
// `buffer`. SourceEnded: `from` holds fewer bytes; Failed: errno tells why.
RegionCopy copy_file_region(int from, std::uint64_t offset, std::uint64_t length, int to,
                            std::span<std::uint8_t> buffer);

class FileSink {
public:
    // buffer_size 0: every write goes straight to the file.
    FileSink(int fd, std::size_t buffer_size);

    Status write(std::span<const std::uint8_t> bytes);
    Status flush();
    // Overwrites bytes written earlier (flushes first).
    Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::uint64_t position() const { return m_position; }
    ByteSink as_sink() {
        return [this](std::span<const std::uint8_t> bytes) {
            return write(bytes);
        };
    }

private:
    int m_fd;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_used = 0;
    std::uint64_t m_position = 0;
};

}  // namespace corvalind
