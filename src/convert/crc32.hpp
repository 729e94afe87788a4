#pragma once
// The CRC-32 of PNG chunks and zlib, as zlib's crc32() gives it, folding
// 64 bytes a step by carry-less products where the processor has them: the
// PNG writer sums every byte of a picture's file.

#include <cstddef>
#include <cstdint>

namespace corvalind {

// `crc` carried on over `n` bytes; 0 starts a sum.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n);

}  // namespace corvalind
