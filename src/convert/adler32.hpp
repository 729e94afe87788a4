#pragma once
// The Adler-32 sum of a zlib stream, as zlib's adler32() gives it, taking
// 32 bytes an instruction where the processor can: the PNG writer sums
// every filtered byte of a picture.

#include <cstddef>
#include <cstdint>

namespace corvalind {

// `adler` carried on over `n` bytes; 1 starts a sum.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t n);

}  // namespace corvalind
