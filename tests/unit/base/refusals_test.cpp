/*
 * Fills each text of the refusal table with sample values and checks that recognise_refusal leads
 * back to the same key and the same name and value pairs, in text order. The table itself drives
 * the loop, so its entries need no list of their own here. Texts that belong to no entry must give
 * an empty result.
 */
#include "base/refusals.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace corvalind {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// The placeholders of a text, in order, with a sample value each.
Values sample_values(std::string_view text) {
    static const std::regex placeholder(R"(\{([a-z]+)\})");
    Values values;
    // The regex iterators point into the string they walk, so this copy has to live until the loop
    // ends.
    const std::string owned(text);
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), placeholder); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        // A name that holds the text around its own placeholder stays whole.
        values.emplace_back(name, name == "name" ? "a has 3 pages.pdf" : name == "n" ? "12" : "8.0");
    }
    return values;
}

TEST(Refusals, EveryRefusalIsRecognisedWithTheValuesItWasFilledWith) {
    for (const Refusal& refusal : refusal_table()) {
        SCOPED_TRACE(std::string(refusal.key));
        const Values values = sample_values(refusal.text);
        std::vector<Placeholder> filled;
        for (const auto& [name, value] : values) filled.push_back({name, value});
        const std::string text = fill_placeholders(refusal.text, filled);
        auto recognised = recognise_refusal(text);
        ASSERT_TRUE(recognised);
        EXPECT_EQ(recognised->key, refusal.key);
        EXPECT_EQ(recognised->values, values);
    }
    EXPECT_EQ(refusal_text(k_refuse_pages_range, {{"name", "doc.pdf"}, {"n", "3"}}),
              "Give a page range like \"1-3,5\" \u2014 doc.pdf has 3 pages.");
}

TEST(Refusals, OtherTextsAreNoRefusals) {
    // These include the empty text and two that differ from "metadata is too large" only by a
    // leading word or a closing mark.
    for (std::string_view text :
         {"Invalid data found when processing input", "metadata is too large!", "Merge needs two or more PDFs",
          "the metadata is too large", "", "Trim needs a start inside the clip", "Speed factor must be 0.25-4.0"}) {
        EXPECT_FALSE(recognise_refusal(text)) << text;
    }
}

}  // namespace
}  // namespace corvalind
