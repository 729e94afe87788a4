/*
 * Checks the input forms that tools offer, as JSON for the time and fixed forms and as field
 * structs for labels and options. A form is chosen by the exact tool name together with the file
 * family, and the clip length fills in limits and defaults for the time fields alone. The language
 * changes labels and placeholders but leaves option values as they are.
 */
#include "lib/tools/tool_forms.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvalind {
namespace {

using nlohmann::ordered_json;

ordered_json form(std::string_view tool, std::string_view family, std::optional<double> duration,
                  Language language = Language::English) {
    // Goes through the JSON step as well, so the tests that use this cover both building the
    // fields and writing them out.
    return tool_fields_json(build_tool_fields(tool, family, duration, language));
}

// Member order counts: ordered_json compares objects member by member.
void expect_form(std::string_view tool, std::string_view family, std::optional<double> duration, const char* expected) {
    // Names the form in a failure, as many calls share the comparison below.
    SCOPED_TRACE(std::string(tool) + " / " + std::string(family) + " / " +
                 (duration ? std::to_string(*duration) : "no duration"));
    auto got = form(tool, family, duration);
    auto want = ordered_json::parse(expected);
    // Numbers compare by value, so a 0 in the expected text equals a 0.0 in the form. The dump
    // shows the whole form when they differ.
    EXPECT_EQ(got, want) << got.dump();
}

TEST(ToolForms, TimeFieldsFollowTheClipLength) {
    // A missing length and a length of zero have to give the same forms.
    for (std::optional<double> none : {std::optional<double>(), std::optional<double>(0.0)}) {
        expect_form("Trim", "video", none, R"J([
            {"key":"start","label":"Start","kind":"time","default":0,"min":0,"max":0,"step":0.1,"unit":"s"},
            {"key":"end","label":"End","kind":"time","default":0,"min":0,"max":0,"step":0.1,"unit":"s"}])J");
        expect_form("Split At", "audio", none, R"J([
            {"key":"at","label":"Split at","kind":"time","default":0,"min":0,"max":0,"step":0.1,"unit":"s"}])J");
        // The length of the bleep has fixed limits of 0.1 to 60 and does not follow the clip.
        expect_form("Bleep", "audio", none, R"J([
            {"key":"at","label":"Bleep at","kind":"time","default":0,"min":0,"max":0,"step":0.1,"unit":"s"},
            {"key":"dur","label":"Duration","kind":"number","default":1,"min":0.1,"max":60,"step":0.1,"unit":"s"}])J");
        // With no known length this field leaves out max altogether, where the other time fields
        // set it to 0. It has no default either: it may stay empty, and the placeholder says what
        // that means.
        expect_form("Snapshot", "video", none, R"J([
            {"key":"at","label":"Frame at","kind":"time","min":0,"step":0.1,"unit":"s",
             "placeholder":"midpoint (50%)","optional":true}])J");
    }
    // The start defaults to the beginning and the end to the full length, so an untouched form
    // covers the whole clip.
    expect_form("Trim", "video", 120.0, R"J([
        {"key":"start","label":"Start","kind":"time","default":0,"min":0,"max":120,"step":0.1,"unit":"s"},
        {"key":"end","label":"End","kind":"time","default":120,"min":0,"max":120,"step":0.1,"unit":"s"}])J");
    // The default is the middle of the clip, 120 / 2 = 60.
    expect_form("Split At", "video", 120.0, R"J([
        {"key":"at","label":"Split at","kind":"time","default":60,"min":0,"max":120,"step":0.1,"unit":"s"}])J");
    expect_form("Bleep", "audio", 120.0, R"J([
        {"key":"at","label":"Bleep at","kind":"time","default":0,"min":0,"max":120,"step":0.1,"unit":"s"},
        {"key":"dur","label":"Duration","kind":"number","default":1,"min":0.1,"max":60,"step":0.1,"unit":"s"}])J");
    expect_form("Snapshot", "video", 120.0, R"J([
        {"key":"at","label":"Frame at","kind":"time","min":0,"max":120,"step":0.1,"unit":"s",
         "placeholder":"midpoint (50%)","optional":true}])J");
    // JSON has no infinity, so limits and defaults taken from it must be null in the object
    // itself: the comparison is made on values, before anything is written out as text.
    const double inf = std::numeric_limits<double>::infinity();
    expect_form("Trim", "video", inf, R"J([
        {"key":"start","label":"Start","kind":"time","default":0,"min":0,"max":null,"step":0.1,"unit":"s"},
        {"key":"end","label":"End","kind":"time","default":null,"min":0,"max":null,"step":0.1,"unit":"s"}])J");
    // Here max is present and null, unlike the case without a length, where the key is absent.
    expect_form("Snapshot", "video", inf, R"J([
        {"key":"at","label":"Frame at","kind":"time","min":0,"max":null,"step":0.1,"unit":"s",
         "placeholder":"midpoint (50%)","optional":true}])J");
}

TEST(ToolForms, FixedFormsIgnoreTheClipLength) {
    // Each form is built without a length and with one, against the same expected text.
    for (std::optional<double> d : {std::optional<double>(), std::optional<double>(120.0)}) {
        expect_form("Speed", "video", d, R"J([
            {"key":"factor","label":"Speed","kind":"select",
             "options":["0.5x","0.75x","1.25x","1.5x","2x","3x","4x"],"default":"2x"}])J");
        // The same tool asks for a resolution on a pdf and for a target size in the other families
        // below.
        expect_form("Compress", "pdf", d, R"J([
            {"key":"dpi","label":"Quality (DPI)","kind":"number","default":150,"min":72,"max":300,"step":1,
             "unit":"dpi"}])J");
        for (std::string_view family : {"audio", "video", "image"})
            expect_form("Compress", family, d, R"J([
                {"key":"target_mb","label":"Target size","kind":"number","default":25,"min":1,"max":500,"step":1,
                 "unit":"MB"}])J");
        expect_form("Pages", "pdf", d, R"J([{"key":"range","label":"Pages","kind":"text","default":"1-3"}])J");
        expect_form("Join", "image", d, R"J([
            {"key":"layout","label":"Layout","kind":"select","options":["Side by side","Stacked","Grid"],
             "default":"Side by side"},
            {"key":"gap","label":"Gap","kind":"range","default":0,"min":0,"max":200,"step":1,"unit":"px"}])J");
        // Two tool names share one form, in each of the three families.
        for (std::string_view tool : {"Tags", "Edit Tags"})
            for (std::string_view family : {"image", "audio", "video"})
                expect_form(tool, family, d, R"J([
                    {"key":"title","label":"Title","kind":"text","default":""},
                    {"key":"artist","label":"Artist","kind":"text","default":""},
                    {"key":"comment","label":"Comment","kind":"text","default":""},
                    {"key":"copyright","label":"Copyright","kind":"text","default":""}])J");
    }
}

TEST(ToolForms, OtherToolsAndFamiliesHaveNoForm) {
    struct Case {
        const char* tool;
        const char* family;
    };
    // Names are matched to the letter: lower case or a trailing space already finds no form. Join
    // has one for images but not for these families.
    for (const Case& c : std::vector<Case>{{"Join", "video"},
                                           {"Join", "audio"},
                                           {"Join", "pdf"},
                                           {"tags", "image"},
                                           {"trim", "video"},
                                           {"Trim ", "video"},
                                           {"Mute", "video"},
                                           {"Normalize", "audio"},
                                           {"Merge", "pdf"},
                                           {"", "video"}}) {
        // A valid length is passed, so an empty result can't be put down to a missing one.
        EXPECT_TRUE(build_tool_fields(c.tool, c.family, 120.0, Language::English).empty())
            << c.tool << " / " << c.family;
    }
}

TEST(ToolForms, LabelsInEveryLanguage) {
    struct Case {
        const char* tool;
        const char* family;
        // Labels in the order of the fields, so the comparison also catches a missing, extra or
        // moved field.
        std::vector<std::string> en, fr, zh;
    };
    for (const Case& c : std::vector<Case>{
             {"Trim", "video", {"Start", "End"}, {"Début", "Fin"}, {"开始", "结束"}},
             {"Split At", "video", {"Split at"}, {"Scinder à"}, {"分割点"}},
             {"Snapshot", "video", {"Frame at"}, {"Image à"}, {"帧位置"}},
             {"Speed", "video", {"Speed"}, {"Vitesse"}, {"速度"}},
             {"Bleep", "audio", {"Bleep at", "Duration"}, {"Bip à", "Durée"}, {"消音点", "时长"}},
             {"Compress", "pdf", {"Quality (DPI)"}, {"Qualité (DPI)"}, {"质量 (DPI)"}},
             {"Compress", "video", {"Target size"}, {"Taille cible"}, {"目标大小"}},
             {"Pages", "pdf", {"Pages"}, {"Pages"}, {"页码"}},
             {"Edit Tags",
              "audio",
              {"Title", "Artist", "Comment", "Copyright"},
              {"Titre", "Artiste", "Commentaire", "Copyright"},
              {"标题", "艺术家", "备注", "版权"}},
             {"Join", "image", {"Layout", "Gap"}, {"Disposition", "Écart"}, {"布局", "间距"}},
         }) {
        // Pairs each language with a pointer to its list, which stays valid because the cases live
        // as long as the outer loop.
        for (auto [language, labels] : {std::pair{Language::English, &c.en}, std::pair{Language::French, &c.fr},
                                        std::pair{Language::Chinese, &c.zh}}) {
            std::vector<std::string> got;
            for (const ToolField& f : build_tool_fields(c.tool, c.family, 10.0, language)) got.push_back(f.label);
            EXPECT_EQ(got, *labels) << c.tool << " in language " << int(language);
        }
    }
    // Placeholders are translated too, though the table above compares labels alone.
    auto snapshot = build_tool_fields("Snapshot", "video", 10.0, Language::Chinese);
    EXPECT_EQ(snapshot.at(0).placeholder, "中点 (50%)");
}

TEST(ToolForms, OptionsStayInEnglish) {
    auto snapshot = build_tool_fields("Snapshot", "video", 10.0, Language::French);
    // The French form has a space before the percent sign, so the whole text is translated and not
    // just the word.
    EXPECT_EQ(snapshot.at(0).placeholder, "milieu (50 %)");
    for (Language language : {Language::French, Language::Chinese}) {
        // These two forms do not depend on the clip, so no length is needed.
        auto speed = build_tool_fields("Speed", "video", std::nullopt, language);
        EXPECT_EQ(speed.at(0).options, (std::vector<std::string>{"0.5x", "0.75x", "1.25x", "1.5x", "2x", "3x", "4x"}));
        auto join = build_tool_fields("Join", "image", std::nullopt, language);
        // The default has to stay the same string as one of the options, so it is left in English
        // along with them.
        EXPECT_EQ(join.at(0).default_value, ToolFieldValue(std::string("Side by side")));
    }
}

}  // namespace
}  // namespace corvalind
