#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <vector>

#include "convert/crc32.hpp"

namespace corvalind {
namespace {

// zlib's own CRC over every length around the 16- and 64-byte folds, from
// several starting values, at offsets that leave the bytes unaligned, and
// carried on piece by piece as a PNG chunk's is.
TEST(Crc32, SumsAsZlibDoes) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> noise(70000), zeros(70000, 0), full(70000, 255);
    for (auto& b : noise) b = std::uint8_t(random());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    lengths.insert(lengths.end(), {1023, 1024, 1025, 65536, 69999});
    for (const std::vector<std::uint8_t>* bytes : {&noise, &zeros, &full})
        for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x35AF1234u})
            for (std::size_t n : lengths)
                for (std::size_t offset : {0, 1, 15}) {
                    if (offset + n > bytes->size()) continue;
                    const std::uint8_t* at = bytes->data() + offset;
                    ASSERT_EQ(crc32_update(start, at, n), std::uint32_t(crc32_z(start, at, n)))
                        << "length " << n << " offset " << offset << " start " << start;
                }
    std::uint32_t pieces = 0;
    for (std::size_t at = 0, step = 1; at < noise.size(); at += step, step = step * 3 + 7)
        pieces = crc32_update(pieces, noise.data() + at, std::min(step, noise.size() - at));
    EXPECT_EQ(pieces, std::uint32_t(crc32_z(0, noise.data(), noise.size())));
}

}  // namespace
}  // namespace corvalind
