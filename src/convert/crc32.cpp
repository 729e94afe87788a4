#include "convert/crc32.hpp"

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace corvalind {

namespace {

std::uint32_t crc32_zlib(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    return std::uint32_t(crc32_z(crc, bytes, n));
}

#if defined(__x86_64__) && defined(__GNUC__)
// Folding as Intel describes it for the bit-reflected polynomial 0xEDB88320
// ("Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"): four
// 128-bit lanes are carried 512 bits on by multiplying with x^(512 ± 32)
// mod P, folded into one, brought down to 64 and then 32 bits, and reduced
// by Barrett's method. The lanes hold the register before its final
// inversion, which zlib's sums include at both ends.
constexpr std::uint64_t k_fold_4[2] = {0x0154442bd4, 0x01c6e41596};
constexpr std::uint64_t k_fold_1[2] = {0x01751997d0, 0x00ccaa009e};
constexpr std::uint64_t k_fold_64 = 0x0163cd6124;
constexpr std::uint64_t k_barrett[2] = {0x01db710641, 0x01f7011641};

[[gnu::target("pclmul,sse4.1")]] inline __m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `lane` carried on by the constants' distance, with `next` added.
[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00)), next);
}

// The register over n bytes, n at least 64 and a multiple of 16.
[[gnu::target("pclmul,sse4.1")]] std::uint32_t fold_register(std::uint32_t reg, const std::uint8_t* bytes,
                                                             std::size_t n) {
    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(int(reg)));
    __m128i x2 = load(bytes + 16), x3 = load(bytes + 32), x4 = load(bytes + 48);
    bytes += 64, n -= 64;
    const __m128i four = _mm_set_epi64x(std::int64_t(k_fold_4[1]), std::int64_t(k_fold_4[0]));
    for (; n >= 64; bytes += 64, n -= 64) {
        x1 = fold(x1, four, load(bytes));
        x2 = fold(x2, four, load(bytes + 16));
        x3 = fold(x3, four, load(bytes + 32));
        x4 = fold(x4, four, load(bytes + 48));
    }
    const __m128i one = _mm_set_epi64x(std::int64_t(k_fold_1[1]), std::int64_t(k_fold_1[0]));
    x1 = fold(x1, one, x2);
    x1 = fold(x1, one, x3);
    x1 = fold(x1, one, x4);
    for (; n >= 16; bytes += 16, n -= 16) x1 = fold(x1, one, load(bytes));

    // 128 bits to 64, then to 32 and the rest.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, one, 0x10));
    const __m128i k64 = _mm_set_epi64x(0, std::int64_t(k_fold_64));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k64, 0x00), _mm_srli_si128(x1, 4));
    const __m128i barrett = _mm_set_epi64x(std::int64_t(k_barrett[1]), std::int64_t(k_barrett[0]));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return std::uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

std::uint32_t crc32_folded(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    if (n < 64) return crc32_zlib(crc, bytes, n);
    const std::size_t folded = n & ~std::size_t(15);
    crc = ~fold_register(~crc, bytes, folded);
    return crc32_zlib(crc, bytes + folded, n - folded);
}

using Update = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
const Update k_update =
    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") ? crc32_folded : crc32_zlib;
#else
using Update = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
const Update k_update = crc32_zlib;
#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    return k_update(crc, bytes, n);
}

}  // namespace corvalind
