#include <gtest/gtest.h>

#include <zlib.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "convert/deflate_runs.hpp"

namespace corvalind {
namespace {

// Pieces coded apart, joined in turn, inflated by zlib as one raw stream.
std::vector<std::uint8_t> inflate_joined(const std::vector<std::vector<std::uint8_t>>& pieces, bool* complete) {
    std::vector<std::uint8_t> stream;
    SampleBuffer coded;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t n = deflate_runs(pieces[i], i + 1 == pieces.size(), coded);
        stream.insert(stream.end(), coded.begin(), coded.begin() + std::ptrdiff_t(n));
    }
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    }
    *complete = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

// Bytes whose counts grow as the Fibonacci numbers: Huffman's own code
// for them is longer than 15 bits, so the limit has to shorten it.
std::vector<std::uint8_t> skewed() {
    std::vector<std::uint8_t> bytes;
    std::uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 26; ++symbol) {
        for (std::uint32_t k = 0; k < a; ++k) bytes.push_back(std::uint8_t(symbol * 7));
        b = a + b;
        a = b - a;
    }
    // Apart, so that they stay literals rather than runs.
    std::vector<std::uint8_t> spread(bytes.size());
    for (std::size_t i = 0, j = 0; i < bytes.size(); ++i, j = (j + 7919) % bytes.size()) spread[j] = bytes[i];
    return spread;
}

using Case = std::pair<std::string, std::vector<std::vector<std::uint8_t>>>;

// Inputs of every kind the coder meets, some as pieces coded apart.
std::vector<Case> coder_cases() {
    std::vector<std::uint8_t> runs;
    for (std::size_t length : {1, 2, 3, 4, 257, 258, 259, 1000, 70000})
        runs.insert(runs.end(), length, std::uint8_t(length));
    std::vector<std::uint8_t> periodic(200000);
    for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = std::uint8_t(i % 3 == 0 ? 0 : i);
    // Repeats of one to six of the byte before, at every offset of the
    // eight bytes the coder looks at together.
    std::vector<std::uint8_t> short_runs;
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t length = 1; length <= 6; ++length) {
            const auto lead = noise(offset + 1, unsigned(offset * 7 + length));
            short_runs.insert(short_runs.end(), lead.begin(), lead.end());
            short_runs.insert(short_runs.end(), length, short_runs.back());
        }
    // Runs that start in the last bytes of a 64 KiB block, or reach past it.
    std::vector<std::uint8_t> block_ends;
    for (std::size_t before_end : {1, 2, 3, 4, 17}) {
        auto lead = noise(65536 - before_end - block_ends.size() % 65536, unsigned(before_end));
        block_ends.insert(block_ends.end(), lead.begin(), lead.end());
        block_ends.insert(block_ends.end(), before_end + 20, std::uint8_t(before_end));
    }
    return {
        {"empty", {{}}},
        {"one byte", {{42}}},
        {"two bytes of one kind", {{0, 0}}},
        {"runs of every length class", {runs}},
        {"noise over several blocks", {noise(300000, 1)}},
        {"few runs and many literals", {periodic}},
        {"short repeats at every offset", {short_runs}},
        {"runs at a block's end", {block_ends}},
        {"longer codes than the limit", {skewed()}},
        {"pieces joined, one empty", {noise(1000, 2), {}, std::vector<std::uint8_t>(5000, 9), noise(70000, 3)}},
    };
}

TEST(DeflateRuns, InflatesToItsInputJoinedOrAlone) {
    for (const auto& [name, pieces] : coder_cases()) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> whole;
        for (const auto& piece : pieces) whole.insert(whole.end(), piece.begin(), piece.end());
        bool complete = false;
        EXPECT_EQ(inflate_joined(pieces, &complete), whole);
        EXPECT_TRUE(complete);
    }
}

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t n, std::uint64_t hash = 0xcbf29ce484222325ull) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// The saved PNGs keep their bytes from build to build: the coder is made
// quicker, never different. Taken from the coder as it first shipped;
// regenerate only for a change meant to alter the coded bytes.
TEST(DeflateRuns, CodesTheSameBytesAsBefore) {
    const std::uint64_t expected[] = {
        0xdb1da3aeaa761262ull, 0xd62bfcd81af922a3ull, 0x3356a0dc3f239495ull, 0x280f399241dc5991ull,
        0xee1bebb2d977b17bull, 0x76abc43c5d0107eaull, 0x44755f1b2c48bd4bull, 0xaf8440c9ccd4880cull,
        0x7e0acc2629111420ull, 0x558aad0f06d47b18ull,
    };
    const std::vector<Case> cases = coder_cases();
    ASSERT_EQ(cases.size(), std::size(expected));
    SampleBuffer coded;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].first);
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (std::size_t i = 0; i < cases[k].second.size(); ++i) {
            const std::size_t n = deflate_runs(cases[k].second[i], i + 1 == cases[k].second.size(), coded);
            hash = fnv1a(coded.data(), n, hash);
        }
        EXPECT_EQ(hash, expected[k]);
    }
}

TEST(DeflateRuns, RunsAndSkewedBytesCodeSmall) {
    SampleBuffer coded;
    const std::vector<std::uint8_t> flat(1 << 20, 7);
    EXPECT_LT(deflate_runs(flat, true, coded), 5000u);
    const auto spread = skewed();
    EXPECT_LT(deflate_runs(spread, true, coded), spread.size() / 3);
}

}  // namespace
}  // namespace corvalind
