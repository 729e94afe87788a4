#include "base/early_writeback.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::TempDir;

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The follower is only a hint to the kernel: it must end when asked, whether
// the file never came or was written, cut short and written again, and leave
// the bytes exactly as the writer left them.
TEST(GrowingFileWriteback, EndsWhenAskedAndLeavesTheBytesAsWritten) {
    TempDir dir;
    { const GrowingFileWriteback never_written(dir / "absent.partial"); }
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.partial"));

    const std::filesystem::path path = dir / "out.partial";
    std::string expected;
    {
        const GrowingFileWriteback followed(path);
        std::ofstream out(path, std::ios::binary);
        const std::string piece(256 * 1024, 'a');
        for (int i = 0; i < 12; ++i) out.write(piece.data(), std::streamsize(piece.size())) << std::flush;
        out.close();
        std::ofstream again(path, std::ios::binary | std::ios::trunc);
        expected = std::string(3 * 1024 * 1024, 'b') + "end";
        again << expected << std::flush;
    }
    EXPECT_EQ(read_all(path), expected);
}

}  // namespace
}  // namespace corvalind
