#pragma once
// gzip decoding as a stream, and deflate streams for the writers: raw
// deflate (ZIP members) and the gzip member around it (TAR.GZ). zlib stays
// out of this header.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive/file_sink.hpp"
#include "base/result.hpp"

namespace corvalind {

// The decompressed content of a gzip file, member after member, each one's
// CRC-32 and length checked. Every byte produced is taken from the budget;
// the texts are the damaged and too-large ones with the display name.
class GunzipReader {
public:
    GunzipReader(int fd, std::string_view display_name, std::uint64_t& budget);
    ~GunzipReader();
    GunzipReader(const GunzipReader&) = delete;
    GunzipReader& operator=(const GunzipReader&) = delete;

    // Up to n bytes into dst, at least one unless the last member has ended.
    Result<std::size_t> read(std::uint8_t* dst, std::size_t n);

private:
    Error fail(std::string text);
    Status refill();

    struct State;
    std::unique_ptr<State> m_state;
    int m_fd;
    std::string m_name;
    std::uint64_t& m_budget;
    std::string m_failure;
    bool m_input_ended = false;
    bool m_in_member = false;  // part of a member consumed, its end not yet seen
    bool m_seen_member = false;
    bool m_ended = false;
};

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
        return [this](std::span<const std::uint8_t> bytes) {
            return write(bytes);
        };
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
