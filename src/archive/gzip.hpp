#pragma once
// Deflate streams for the writers: raw deflate (ZIP members) and the gzip
// member around it (TAR.GZ). zlib stays out of this header.

#include <cstdint>
#include <memory>
#include <span>

#include "archive/file_sink.hpp"
#include "base/result.hpp"

namespace corvalind {

// Raw deflate at level 6; output leaves in 32 KiB pieces.
class DeflateStream {
public:
    explicit DeflateStream(ByteSink sink);
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    Status write(std::span<const std::uint8_t> input);
    // Ends the stream; the next write starts a new one.
    Status finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// One gzip member: the header 1F 8B 08 00 00000000 00 FF, deflate level 6,
// then CRC-32 and length.
class GzipWriter {
public:
    explicit GzipWriter(ByteSink sink);
    Status write(std::span<const std::uint8_t> input);
    Status finish();
    ByteSink as_sink() {
        return [this](std::span<const std::uint8_t> bytes) { return write(bytes); };
    }

private:
    ByteSink m_sink;
    DeflateStream m_deflate;
    bool m_header_written = false;
    std::uint32_t m_crc = 0;
    std::uint32_t m_length = 0;
};

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace corvalind
