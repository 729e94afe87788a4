/*
 * Turns members into a tar byte stream that goes to a single sink in order, with nothing kept back
 * or rewritten. A header precedes its data, so a member's size has to be known before its first
 * byte, and the data is then held to that size. A failure is returned with earlier bytes already
 * sent. finish() closes the stream, so it comes after the last member.
 */
#include "archive/tar_writer.hpp"
#include "base/refusals.hpp"

#include <cstdio>
#include <cstring>

namespace corvalind {
namespace {

constexpr std::size_t k_block = 512;
constexpr std::uint8_t k_zeros[2 * k_block] = {};

// Zero-padded octal filling the field but its last byte, which stays NUL.
void put_octal(std::uint8_t* field, std::size_t length, std::uint64_t value) {
    // Works from the last digit back: 0644 in 8 bytes gives "0000644", and digits that don't fit
    // are dropped.
    for (std::size_t i = length - 1; i-- > 0;) {
        field[i] = std::uint8_t('0' + (value & 7));
        value >>= 3;
    }
}

}  // namespace

Status TarWriter::write_header(std::string_view name, char type, std::uint64_t size) {
    std::uint8_t header[k_block] = {};
    std::memcpy(header, name.data(), std::min<std::size_t>(name.size(), 100));
    put_octal(header + 100, 8, 0644);
    put_octal(header + 124, 12, size);
    put_octal(header + 136, 12, 0);
    header[156] = std::uint8_t(type);
    std::memcpy(header + 257, "ustar  ", 8);  // GNU magic "ustar " and version " \0"
    // The checksum is summed with its own field read as spaces, so this comes before the loop.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t byte : header) sum += byte;
    std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", sum);
    header[155] = ' ';
    return m_sink(header);
}

Status TarWriter::pad(std::uint64_t size) {
    // 513 bytes leave 1 in the last block, so 511 zeros follow; for 512 the outer modulo turns 512
    // into 0.
    const std::size_t rest = std::size_t((k_block - size % k_block) % k_block);
    if (rest == 0) return {};
    return m_sink(std::span<const std::uint8_t>(k_zeros, rest));
}

Status TarWriter::write_headers(std::string_view path, std::uint64_t size) {
    // The 12-byte size field holds 11 octal digits, which is 33 bits.
    if (size >= (std::uint64_t(1) << 33)) return error(refusal_text(k_refuse_tar_member_size));
    if (path.size() >= 100) {
        // The record carries the path and a closing NUL.
        CV_TRY(write_header("././@LongLink", 'L', path.size() + 1));
        CV_TRY(m_sink(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(path.data()), path.size())));
        CV_TRY(m_sink(std::span<const std::uint8_t>(k_zeros, 1)));
        CV_TRY(pad(path.size() + 1));
    }
    return write_header(path, '0', size);
}

Status TarWriter::add_file(std::string_view path, std::span<const std::uint8_t> data) {
    CV_TRY(write_headers(path, data.size()));
    if (!data.empty()) CV_TRY(m_sink(data));
    return pad(data.size());
}

Status TarWriter::add_streamed(std::string_view path, std::uint64_t size,
                               const std::function<Status(const ByteSink&)>& produce) {
    CV_TRY(write_headers(path, size));
    std::uint64_t written = 0;
    CV_TRY(produce([&](std::span<const std::uint8_t> piece) -> Status {
        written += piece.size();
        // Checked before the piece goes on, so the sink gets no more than the header announced.
        if (written > size) return error(refusal_text(k_refuse_tar_member_grew));
        return m_sink(piece);
    }));
    if (written != size) return error(refusal_text(k_refuse_tar_member_shrank));
    return pad(size);
}

Status TarWriter::finish() { return m_sink(k_zeros); }

}  // namespace corvalind
