// Resident-memory bound of the EXIF tag editor, in the plain build.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "convert/picture_fixtures.hpp"
#include "imagefx/exif_tags.hpp"
#include "imagefx/hand_tiff.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

TEST(ExifTags, SharedValuesKeepMemorySmall) {
    testing::TempDir dir;
    testing::write_bytes(dir / "shared.tif", testing::shared_values_tiff());
    dir.write("out", "");  // reserved beforehand, as the tool job does
    // The source read whole, its structure and the new file: well under a MiB.
    const auto peak = testing::measure_peak_memory([&] {
        const Status edited =
            edit_image_exif_tags(dir / "shared.tif", dir / "out", nlohmann::json{{"title", "Shared"}});
        return edited ? std::string("ok") : edited.error();
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_EQ(peak.answer, "ok");
    EXPECT_LT(peak.growth, 8u << 20);
}

}  // namespace
}  // namespace corvalind
