#include "convert/adler32.hpp"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace corvalind {

namespace {

constexpr std::uint32_t k_base = 65521;

std::uint32_t adler32_zlib(std::uint32_t adler, const std::uint8_t* bytes, std::size_t n) {
    return std::uint32_t(adler32_z(adler, bytes, n));
}

#if defined(__x86_64__) && defined(__GNUC__)
// The eight 32-bit lanes added.
[[gnu::target("avx2")]] inline std::uint64_t total(__m256i v) {
    const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i pair = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    return std::uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(pair, _mm_shuffle_epi32(pair, 0xB1))));
}

// Blocks of 173 × 32 bytes, the most whose sums cannot pass 32 bits
// before they are reduced. Over a block of n bytes that follows the sums
// s1 and s2: s1 gains the bytes' sum, s2 gains n × s1 and each byte times
// its distance from the block's end. Per 32-byte chunk k of K, that
// distance is 32 (K - 1 - k) + (32 - j) for its byte j: the second term by
// weights, the first by adding the sum of the chunks before to `before`
// at every chunk.
[[gnu::target("avx2")]] std::uint32_t adler32_avx2(std::uint32_t adler, const std::uint8_t* bytes, std::size_t n) {
    constexpr std::size_t k_block = 173 * 32;
    std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                             13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    while (n >= 32) {
        const std::size_t block = std::min(n, k_block) & ~std::size_t(31);
        s2 += s1 * block;
        __m256i sum = zero, before = zero, weighted = zero;
        for (std::size_t k = 0; k < block; k += 32) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
            before = _mm256_add_epi32(before, sum);
            sum = _mm256_add_epi32(sum, _mm256_sad_epu8(d, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
        }
        s1 += total(sum);
        s2 += 32 * total(before) + total(weighted);
        s1 %= k_base;
        s2 %= k_base;
        bytes += block;
        n -= block;
    }
    return adler32_zlib(std::uint32_t(s2 << 16 | s1), bytes, n);
}

using Update = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
const Update k_update = __builtin_cpu_supports("avx2") ? adler32_avx2 : adler32_zlib;
#else
using Update = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
const Update k_update = adler32_zlib;
#endif

}  // namespace

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t n) {
    return k_update(adler, bytes, n);
}

}  // namespace corvalind
