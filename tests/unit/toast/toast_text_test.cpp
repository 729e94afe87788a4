/*
 * Checks how file names are cut so that a toast stays on one line, first through the fitting
 * function alone and then through a whole failure message. Width is counted in units, not bytes or
 * characters, and a cut name keeps its start and its end around an ellipsis.
 */
#include "lib/toast/toast_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "lib/failure/failure_text.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

TEST(ToastText, NamesAreShortenedInTheirMiddleToFitTheLine) {
    struct Case {
        const char* name;
        std::string_view file;
        // Units the text around the name already takes up.
        std::size_t rest;
        std::string_view fitted;
    };
    // Five wide characters fill the same room before the ellipsis as the ten letters of "A very
    // lon". With a rest of 200 nothing would be left for the name, so the minimum applies.
    const Case cases[] = {
        {"fits as it is", "photo.jpg", 40, "photo.jpg"},
        {"a long name keeps its start and its extension", "A very long holiday photo name from the summer trip.jpg", 40,
         "A very lon\u2026trip.jpg"},
        {"the rest never squeezes a name below the minimum", "A very long holiday photo name from the summer trip.jpg",
         200, "A very l\u2026rip.jpg"},
        {"wide characters count twice",
         "\u6691\u5047\u5728\u6d77\u8fb9\u62cd\u7684\u5f88\u957f\u7684\u7167\u7247\u540d\u5b57.png", 40,
         "\u6691\u5047\u5728\u6d77\u8fb9\u2026\u540d\u5b57.png"},
        {"a long extension is no extension", "notes.extraordinarilylong", 44, "notes.ex\u2026ilylong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fitted = fit_name_in_toast(c.file, c.rest);
        EXPECT_EQ(fitted, c.fitted);
        // The comparison comes before the subtraction because these are unsigned: a rest longer
        // than the line would wrap round to a huge budget.
        const std::size_t budget =
            std::max(k_toast_min_name_units, c.rest < k_toast_line_units ? k_toast_line_units - c.rest : 0);
        // At most, not exactly: a wide character that needs two units may leave one unused.
        EXPECT_LE(toast_text_units(fitted), budget);
    }
}

TEST(ToastText, AFailureAboutALongNameStillShowsItsReason) {
    testing::TempDataDir data;
    // The input names the file twice, in front and inside the reason. The message must name it
    // once, shortened, so that the reason still fits on the line.
    const std::string text = describe_conversion_error(
        "A very long holiday photo name from the summer trip.jpg: Couldn't read A very long holiday photo name from "
        "the summer trip.jpg: file is damaged.",
        Language::English);
    EXPECT_TRUE(text.starts_with("Couldn't convert A very")) << text;
    EXPECT_TRUE(text.ends_with("trip.jpg: the file is damaged.")) << text;
    EXPECT_LE(toast_text_units(text), k_toast_line_units);
}

}  // namespace
}  // namespace corvalind
