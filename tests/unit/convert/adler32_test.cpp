#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <vector>

#include "convert/adler32.hpp"

namespace corvalind {
namespace {

// zlib's own sum over every length around the vector width and the
// reduction block, from several starting sums and byte kinds: all 255 is
// where sums grow fastest.
TEST(Adler32, SumsAsZlibDoes) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(20000), full(20000, 255);
    for (auto& b : noise) b = std::uint8_t(random());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (std::size_t n = 5500; n <= 5600; n += 3) lengths.push_back(n);
    lengths.insert(lengths.end(), {11072, 11073, 16607, 20000});
    for (const std::vector<std::uint8_t>* bytes : {&noise, &full})
        for (std::uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u})
            for (std::size_t n : lengths)
                for (std::size_t offset : {0, 1, 31}) {
                    if (offset + n > bytes->size()) continue;
                    const std::uint8_t* at = bytes->data() + offset;
                    ASSERT_EQ(adler32_update(start, at, n), std::uint32_t(adler32_z(start, at, n)))
                        << "length " << n << " offset " << offset << " start " << start;
                }
}

}  // namespace
}  // namespace corvalind
