#include "lib/actions/file_transfer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A folder moved or copied where its name is taken lands under the next free name, whole, and nothing
// else (no empty reserved folder, no hidden half) is left in the chosen folder.
TEST(TransferItem, AFolderTakesTheNextFreeNameAndLeavesNothingElse) {
    for (TransferKind kind : {TransferKind::Move, TransferKind::Copy}) {
        SCOPED_TRACE(kind == TransferKind::Move ? "move" : "copy");
        testing::TempDir dir;
        fs::create_directories(dir / "work/photos");
        fs::create_directories(dir / "to/photos");
        dir.write("work/photos/a.txt", "alpha");
        dir.write("to/photos/theirs.txt", "theirs");
        auto to = canonical_folder(dir / "to");
        ASSERT_TRUE(to) << to.error();
        Status moved = transfer_item(dir / "work/photos", *to, kind);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(names_in(dir / "to"), (std::set<std::string>{"photos", "photos (2)"}));
        EXPECT_EQ(dir.read("to/photos (2)/a.txt"), "alpha");
        EXPECT_EQ(names_in(dir / "to/photos"), std::set<std::string>{"theirs.txt"});
        EXPECT_EQ(fs::exists(dir / "work/photos"), kind == TransferKind::Copy);
    }
}

}  // namespace
}  // namespace corvalind
