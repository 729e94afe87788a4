/*
 * Checks which files of a batch have to wait for an earlier one because their output names could
 * collide. The table pairs lists of paths with the expected answer per file; the paths need not
 * exist, as just the folders sub and the temporary one are created.
 */
#include "lib/jobs/output_name_groups.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

TEST(OutputNameGroups, FilesWaitOnlyForEarlierFilesWhoseNamesMayMeet) {
    testing::TempDir dir;
    fs::create_directories(dir / "sub");
    const fs::path d = dir.path();
    struct Case {
        std::string name;
        std::vector<fs::path> files;
        // One entry per file: the index of the latest earlier file in its group, or empty if it
        // waits for none. With photo (2).png, x.png, photo_webp.png and photo.jpg, the third waits
        // for 0 and the fourth for 2, forming a chain.
        std::vector<std::optional<std::size_t>> previous;
    };
    const Case cases[] = {
        {"distinct stems", {d / "a.png", d / "b.png", d / "c.jpg"}, {{}, {}, {}}},
        {"one stem, three formats", {d / "photo.jpg", d / "photo.png", d / "photo.webp"}, {{}, 0, 1}},
        {"numbering and suffix continue a stem",
         {d / "photo (2).png", d / "x.png", d / "photo_webp.png", d / "photo.jpg"},
         {{}, {}, 0, 2}},
        {"a chain joins what it links", {d / "a_b_c.png", d / "a.png", d / "a_b.png"}, {{}, 0, 1}},
        {"other characters after a stem never meet it",
         {d / "IMG_1.jpg", d / "IMG_10.jpg", d / "photo.x.png", d / "photo.png", d / "photo-1.png"},
         {{}, {}, {}, {}, {}}},
        {"case is ignored", {d / "Photo.png", d / "photo.JPG"}, {{}, 0}},
        {"a stem that is not text is also \"file\"",
         {d / "\xff.png", d / "x.png", d / "file_webp.png", d / "\xfe (2).jpg"},
         {{}, {}, 0, 2}},
        {"other folders never meet", {d / "photo.png", d / "sub" / "photo.png"}, {{}, {}}},
        {"one folder spelled two ways", {d / "photo.png", d / "sub" / ".." / "photo.jpg"}, {{}, 0}},
        {"folders that do not exist compare by name", {"nowhere/a.png", "nowhere/./a.jpg"}, {{}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previous_name_sharers(c.files), c.previous);
    }
}

}  // namespace
}  // namespace corvalind
