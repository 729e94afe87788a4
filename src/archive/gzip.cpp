// gzip decoding of whole files (several members, each checked) and the
// deflate and gzip encoders of the archive writers.

#include "archive/gzip.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "base/output_files.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_output_piece = 32 * 1024;

// How much room to give the output before decoding: the last member's
// recorded length (exact for one member under 4 GiB), capped by the budget
// and by what deflate can expand the file's bytes into (about 1032:1).
std::size_t output_size_hint(int fd, std::uint64_t cap) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 18) return 0;
    std::uint8_t trailer[4];
    if (::pread(fd, trailer, 4, st.st_size - 4) != 4) return 0;
    const std::uint64_t recorded = std::uint64_t(trailer[0]) | std::uint64_t(trailer[1]) << 8 |
                                   std::uint64_t(trailer[2]) << 16 | std::uint64_t(trailer[3]) << 24;
    const std::uint64_t expandable = std::uint64_t(st.st_size) * 1032 + 1;
    return std::size_t(std::min({recorded + 1, cap, expandable}));
}

}  // namespace

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = std::uint32_t(::crc32_z(crc, bytes.data(), piece));
        bytes = bytes.subspan(piece);
    }
    return crc;
}

Result<std::vector<std::uint8_t>> gunzip_file_to_memory(const std::filesystem::path& path, std::uint64_t& budget) {
    const std::string name = file_name_or_default(path);
    auto file = CV_TRY(open_archive_file(path, name));
    const int fd = file.fd();

    z_stream z{};
    if (::inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return error(archive_texts::damaged(name));
    struct InflateEnd {
        z_stream* z;
        ~InflateEnd() { ::inflateEnd(z); }
    } end_guard{&z};

    const std::uint64_t cap = budget + 1;
    std::vector<std::uint8_t> out(std::max<std::size_t>(output_size_hint(fd, cap), 64 * 1024));
    std::size_t filled = 0;
    std::vector<std::uint8_t> input(64 * 1024);
    bool input_ended = false;
    bool in_member = false;  // part of a member consumed, its end not yet seen
    bool seen_member = false;
    for (;;) {
        if (z.avail_in == 0 && !input_ended) {
            const ssize_t got = ::read(fd, input.data(), input.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                return error(archive_texts::damaged(name));
            }
            input_ended = got == 0;
            z.next_in = input.data();
            z.avail_in = uInt(got);
            continue;
        }
        if (z.avail_in == 0) {
            // A clean end only between members, and only after one of them.
            if (in_member || !seen_member) return error(archive_texts::damaged(name));
            break;
        }
        if (filled == out.size()) {
            if (out.size() >= cap) break;
            out.resize(std::size_t(std::min<std::uint64_t>(cap, std::uint64_t(out.size()) * 2)));
        }
        z.next_out = out.data() + filled;
        z.avail_out = uInt(std::min<std::size_t>(out.size() - filled, 1u << 30));
        const uInt room = z.avail_out;
        in_member = true;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        filled += room - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Another member may follow; its header is checked in turn.
            seen_member = true;
            in_member = false;
            if (::inflateReset(&z) != Z_OK) return error(archive_texts::damaged(name));
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return error(archive_texts::damaged(name));
        }
    }
    if (filled > budget) return error(archive_texts::too_large(name));
    out.resize(filled);
    budget -= filled;
    return out;
}

struct DeflateStream::State {
    z_stream z{};
    ByteSink sink;
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(k_output_piece);
    bool ready = false;

    Status pump(std::span<const std::uint8_t> input, int flush) {
        if (!ready) {
            if (::deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return error("compression failed");
            ready = true;
        }
        z.next_in = const_cast<Bytef*>(input.data());
        z.avail_in = uInt(input.size());
        for (;;) {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            const int rc = ::deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) return error("compression failed");
            const std::size_t produced = out.size() - z.avail_out;
            if (produced) CV_TRY(sink(std::span<const std::uint8_t>(out.data(), produced)));
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
        }
        if (flush == Z_FINISH) ::deflateReset(&z);
        return {};
    }
};

DeflateStream::DeflateStream(ByteSink sink) : m_state(std::make_unique<State>()) {
    m_state->sink = std::move(sink);
}

DeflateStream::~DeflateStream() {
    if (m_state->ready) ::deflateEnd(&m_state->z);
}

Status DeflateStream::write(std::span<const std::uint8_t> input) {
    // zlib counts in 32 bits; feed large pieces in parts.
    while (!input.empty()) {
        const std::size_t piece = std::min<std::size_t>(input.size(), 1u << 30);
        CV_TRY(m_state->pump(input.first(piece), Z_NO_FLUSH));
        input = input.subspan(piece);
    }
    return {};
}

Status DeflateStream::finish() { return m_state->pump({}, Z_FINISH); }

GzipWriter::GzipWriter(ByteSink sink) : m_sink(sink), m_deflate(sink) {}

Status GzipWriter::write(std::span<const std::uint8_t> input) {
    if (!m_header_written) {
        static constexpr std::uint8_t k_header[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF};
        CV_TRY(m_sink(k_header));
        m_header_written = true;
    }
    m_crc = crc32_of(input, m_crc);
    m_length += std::uint32_t(input.size());
    return m_deflate.write(input);
}

Status GzipWriter::finish() {
    CV_TRY(write({}));
    CV_TRY(m_deflate.finish());
    const std::uint8_t trailer[8] = {std::uint8_t(m_crc),          std::uint8_t(m_crc >> 8),
                                     std::uint8_t(m_crc >> 16),    std::uint8_t(m_crc >> 24),
                                     std::uint8_t(m_length),       std::uint8_t(m_length >> 8),
                                     std::uint8_t(m_length >> 16), std::uint8_t(m_length >> 24)};
    return m_sink(trailer);
}

}  // namespace corvalind
