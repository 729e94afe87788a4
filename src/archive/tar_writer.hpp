#pragma once
// GNU tar streams: one 512-byte header per member (a GNU long-name record
// ahead of paths of 100 bytes or more), the data padded to 512, and two zero
// blocks at the end. Every member is a regular file, mode 0644, time 0.

#include <span>
#include <string_view>

#include "archive/file_sink.hpp"

namespace corvalind {

class TarWriter {
public:
    explicit TarWriter(ByteSink sink) : m_sink(std::move(sink)) {}
    Status add_file(std::string_view path, std::span<const std::uint8_t> data);
    // A member of `size` bytes handed over in pieces: `produce` gives every
    // piece to the sink it is given, exactly `size` bytes in all.
    Status add_streamed(std::string_view path, std::uint64_t size,
                        const std::function<Status(const ByteSink&)>& produce);
    Status finish();

private:
    Status write_headers(std::string_view path, std::uint64_t size);
    Status write_header(std::string_view name, char type, std::uint64_t size);
    Status pad(std::uint64_t size);
    ByteSink m_sink;
};

}  // namespace corvalind
