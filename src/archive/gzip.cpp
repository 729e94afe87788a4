// gzip decoding (several members, each checked) and the deflate and gzip
// encoders of the archive writers.

#include "archive/gzip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "base/file_names.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_output_piece = 32 * 1024;
constexpr std::size_t k_input_buffer = 64 * 1024;

}  // namespace

// Passing an earlier result as `crc` continues it over the next bytes. An empty span returns `crc`
// unchanged without reaching zlib, which answers a null pointer with its starting value instead of
// the running one.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = std::uint32_t(::crc32_z(crc, bytes.data(), piece));
        bytes = bytes.subspan(piece);
    }
    return crc;
}

struct GunzipReader::State {
    z_stream z{};
    bool ready = false;
    std::vector<std::uint8_t> input = std::vector<std::uint8_t>(k_input_buffer);
    ~State() {
        if (ready) ::inflateEnd(&z);
    }
};

GunzipReader::GunzipReader(int fd, std::string_view display_name, std::uint64_t& budget)
    : m_state(std::make_unique<State>()), m_fd(fd), m_name(display_name), m_budget(budget) {
    // 16 + MAX_WBITS makes zlib accept only the gzip wrapper and check each member's header and
    // trailer itself.
    m_state->ready = ::inflateInit2(&m_state->z, 16 + MAX_WBITS) == Z_OK;
    // A constructor has no status to return, so the failure is kept and the first read() reports
    // it.
    if (!m_state->ready) m_failure = archive_texts::damaged(m_name);
}

GunzipReader::~GunzipReader() = default;

// The first failure stays: read() tests m_failure before decoding, so every later call for bytes
// gives the same text.
Error GunzipReader::fail(std::string text) {
    if (m_failure.empty()) m_failure = std::move(text);
    return error(m_failure);
}

Status GunzipReader::refill() {
    for (;;) {
        const ssize_t got = ::read(m_fd, m_state->input.data(), m_state->input.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(archive_texts::damaged(m_name));
        }
        // Zero bytes only mark the end of the file here; read() decides whether that end is clean
        // or cuts a member short.
        m_input_ended = got == 0;
        m_state->z.next_in = m_state->input.data();
        m_state->z.avail_in = uInt(got);
        return {};
    }
}

Result<std::size_t> GunzipReader::read(std::uint8_t* dst, std::size_t n) {
    z_stream& z = m_state->z;
    while (n > 0) {
        if (!m_failure.empty()) return error(m_failure);
        if (m_ended) return 0;
        if (z.avail_in == 0 && !m_input_ended) {
            CV_TRY(refill());
            continue;
        }
        if (z.avail_in == 0) {
            // A clean end only between members, and only after one of them.
            if (m_in_member || !m_seen_member) return fail(archive_texts::damaged(m_name));
            m_ended = true;
            return 0;
        }
        z.next_out = dst;
        z.avail_out = uInt(std::min<std::size_t>(n, 1u << 30));
        const uInt room = z.avail_out;
        // Set before decoding, since a single header byte already begins a member. A file that
        // stops inside a second header is therefore damaged, and so are stray bytes after the last
        // member.
        m_in_member = true;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = room - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Another member may follow; its header is checked in turn.
            m_seen_member = true;
            m_in_member = false;
            if (::inflateReset(&z) != Z_OK) return fail(archive_texts::damaged(m_name));
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            // Z_BUF_ERROR only says that no progress was possible with this input; the loop then
            // refills, or finds the input ended within a member.
            return fail(archive_texts::damaged(m_name));
        }
        // Compared before subtracting, because the unsigned budget would wrap around to a huge
        // value.
        if (produced > m_budget) return fail(archive_texts::too_large(m_name));
        m_budget -= produced;
        // A call may consume only header or trailer bytes. Returning 0 for it would look like the
        // end to callers, so the loop goes on.
        if (produced > 0) return produced;
    }
    return 0;
}

Result<std::vector<std::uint8_t>> gunzip_file_to_memory(const std::filesystem::path& path, std::uint64_t& budget) {
    const std::string name = file_name_or_default(path);
    auto file = CV_TRY(open_archive_file(path, name));
    GunzipReader reader(file.fd(), name, budget);
    // The content grows with what is decoded, never to a size the file claims.
    std::vector<std::uint8_t> out(64 * 1024);
    std::size_t filled = 0;
    for (;;) {
        // The size doubles, but stops one byte past what the budget allows. With 65536 filled and
        // 100 left it grows to 65637: the extra byte lets read() either find the end or exceed the
        // budget and fail. It also keeps the space offered above zero, as a read of 0 bytes would
        // pass for the end.
        if (filled == out.size())
            out.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(out.size()) * 2, filled + budget + 1)));
        const std::size_t got = CV_TRY(reader.read(out.data() + filled, out.size() - filled));
        if (got == 0) break;
        filled += got;
    }
    out.resize(filled);
    return out;
}

struct DeflateStream::State {
    z_stream z{};
    ByteSink sink;
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(k_output_piece);
    bool ready = false;

    Status pump(std::span<const std::uint8_t> input, int flush) {
        // Set up on first use, where a failure can be returned. The negative window size selects
        // raw deflate, without header or checksum.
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
            // An output buffer filled to the brim may mean that more is waiting inside zlib, so
            // plain writes stop only when the input is used up and room is left over. Finishing
            // goes on until zlib reports the stream's end.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
        }
        if (flush == Z_FINISH) ::deflateReset(&z);
        return {};
    }
};

DeflateStream::DeflateStream(ByteSink sink) : m_state(std::make_unique<State>()) { m_state->sink = std::move(sink); }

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

// Without any write before it, this still sets up the stream and emits a valid empty one.
Status DeflateStream::finish() { return m_state->pump({}, Z_FINISH); }

// Both get the same sink, so header, compressed data and trailer arrive there in call order.
GzipWriter::GzipWriter(ByteSink sink) : m_sink(sink), m_deflate(sink) {}

Status GzipWriter::write(std::span<const std::uint8_t> input) {
    if (!m_header_written) {
        static constexpr std::uint8_t k_header[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF};
        CV_TRY(m_sink(k_header));
        m_header_written = true;
    }
    m_crc = crc32_of(input, m_crc);
    // The trailer holds the length modulo 2^32, which the 32-bit sum gives by wrapping: 5 GiB of
    // input is recorded as 1073741824.
    m_length += std::uint32_t(input.size());
    return m_deflate.write(input);
}

Status GzipWriter::finish() {
    // An empty write puts out the header if nothing was written before, so empty content still
    // becomes a whole member.
    CV_TRY(write({}));
    CV_TRY(m_deflate.finish());
    // Both numbers go lowest byte first: a CRC of 0x12345678 is stored as 78 56 34 12.
    const std::uint8_t trailer[8] = {std::uint8_t(m_crc),          std::uint8_t(m_crc >> 8),
                                     std::uint8_t(m_crc >> 16),    std::uint8_t(m_crc >> 24),
                                     std::uint8_t(m_length),       std::uint8_t(m_length >> 8),
                                     std::uint8_t(m_length >> 16), std::uint8_t(m_length >> 24)};
    return m_sink(trailer);
}

}  // namespace corvalind
