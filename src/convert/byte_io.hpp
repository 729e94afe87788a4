/*
 * Assembles and splits integers byte by byte with shifts, so results do not depend on the host's
 * byte order or alignment; the readers check no bounds, so the caller must first make sure that
 * the two or four bytes from `at` on exist.
 */
#pragma once
// Little- and big-endian reads and writes for the hand-written formats.

#include <cstdint>
#include <span>
#include <vector>

namespace corvalind {

inline std::uint16_t read_le16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
inline std::uint32_t read_le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
inline std::uint16_t read_be16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}
inline std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           std::uint32_t(b[at + 3]);
}

// Bits above the low 16 are dropped: 0x12345 appends 0x45, then 0x23.
inline void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
inline void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

}  // namespace corvalind
