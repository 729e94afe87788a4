/*
 * Checks the message catalogue and the tool name tables in English, French and Chinese. The first
 * tests walk the tables for gaps, duplicates and placeholders that differ between languages. The
 * later ones look up single texts, fill in parameters and try the fallbacks for unknown keys,
 * languages and tools. The last test covers the Unicode lower-casing whose effect also shows in
 * the fallback for unknown tool verbs.
 */
#include "lib/messages/catalogue.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/text_case.hpp"

namespace corvalind {
namespace {

// Collects the distinct placeholders of a text, braces included. A set ignores order and repeats,
// so a translation may move its placeholders around. Names with capitals or digits, such as
// "{a1}", do not match the pattern.
std::set<std::string> placeholders(std::string_view text) {
    std::set<std::string> names;
    static const std::regex pattern(R"(\{[a-z]+\})");
    // The regex iterators point into this string, so it has to outlive the loop.
    std::string owned(text);
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), pattern); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

TEST(MessageCatalogue, EveryRowHasThreeTextsWithTheEnglishPlaceholders) {
    const auto rows = message_catalogue();
    // The row count is fixed here, so adding or removing a message means changing this number too.
    EXPECT_EQ(rows.size(), 119u);
    std::set<std::string_view> keys;
    // A key needs at least one dot, as in "err.unknown". Underscores may appear only after the
    // first dot, capitals and digits nowhere.
    const std::regex key_shape(R"([a-z]+(\.[a-z_]+)+)");
    // A placeholder that is new to the English texts has to be added here. The other two languages
    // are not checked against this list but against the English row.
    const std::set<std::string> allowed = {"{a}", "{code}",  "{d}", "{e}",    "{f}",     "{fam}",  "{file}",
                                           "{i}", "{items}", "{n}", "{name}", "{place}", "{size}", "{why}"};
    for (const CatalogueEntry& row : rows) {
        SCOPED_TRACE(std::string(row.key));
        // insert() reports false when the key is already in the set.
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key";
        EXPECT_TRUE(std::regex_match(std::string(row.key), key_shape));
        EXPECT_FALSE(row.en.empty());
        EXPECT_FALSE(row.fr.empty());
        EXPECT_FALSE(row.zh.empty());
        const auto english = placeholders(row.en);
        for (const auto& name : english) EXPECT_TRUE(allowed.count(name)) << name;
        EXPECT_EQ(placeholders(row.zh), english);
        // The French "Rien à traiter" drops its {a}; every other row keeps them all.
        if (row.key == "msg.nothing")
            EXPECT_TRUE(placeholders(row.fr).empty());
        else
            EXPECT_EQ(placeholders(row.fr), english);
    }
}

TEST(MessageCatalogue, ToolTablesHoldTheSameThirtyOneNames) {
    std::set<std::string_view> nouns, verbs;
    for (const ToolNounRow& row : tool_noun_table()) {
        EXPECT_FALSE(row.fr.empty() || row.zh.empty()) << row.en;
        nouns.insert(row.en);
    }
    for (const ToolVerbRow& row : tool_verb_table()) {
        EXPECT_FALSE(row.en.empty() || row.fr.empty() || row.zh.empty()) << row.key;
        verbs.insert(row.key);
    }
    // The set and the table both having 31 entries proves that no English name occurs twice.
    EXPECT_EQ(nouns.size(), 31u);
    EXPECT_EQ(tool_noun_table().size(), 31u);
    // Comparing the sets catches a tool that was added to one table and forgotten in the other.
    EXPECT_EQ(nouns, verbs);
}

TEST(MessageCatalogue, LookupsPickTheColumnAndFallBack) {
    struct Case {
        std::string_view key;
        Language language;
        std::string_view expected;
    };
    // A language code with no column of its own, such as "de", falls back to English. A key that
    // is not found comes back as it was given, and keys match by exact case.
    const Case cases[] = {
        {"err.unknown", Language::French, "une erreur est survenue"},
        {"err.unknown", Language::English, "something went wrong"},
        {"err.unknown", language_from_code("de"), "something went wrong"},
        {"err.unknown", Language::Chinese, "出了点问题"},
        {"err.nothing", Language::French, "err.nothing"},
        {"Err.unknown", Language::English, "Err.unknown"},
        {"", Language::English, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(translate_key(c.key, c.language), c.expected) << c.key;
    EXPECT_EQ(language_from_code("fr"), Language::French);
    EXPECT_EQ(language_from_code("zh"), Language::Chinese);
    EXPECT_EQ(language_from_code("FR"), Language::English);
}

TEST(MessageCatalogue, FillsPlaceholdersInOrder) {
    struct Case {
        std::string_view key;
        MessageParams params;
        Language language;
        std::string_view expected;
    };
    // A placeholder without a parameter stays in the text, and a parameter without a placeholder
    // is ignored. In the "WEBP" row the first pair turns the text into "Converting {a} to {a}",
    // and the second then fills both places.
    const Case cases[] = {
        {"saved.files", {{"n", "3"}}, Language::English, "Saved 3 files"},
        {"saved.files", {{"n", "3"}}, Language::French, "3 fichiers enregistrés"},
        {"err.convert",
         {{"file", "a.png"}, {"why", "the file is damaged"}},
         Language::English,
         "Couldn't convert a.png: the file is damaged."},
        {"err.convert",
         {{"file", "a.png"}, {"why", "the file is damaged"}},
         Language::Chinese,
         "无法转换 a.png：the file is damaged。"},
        {"msg.nothing", {{"a", "trim"}}, Language::English, "Nothing to trim"},
        {"msg.nothing", {{"a", "trim"}}, Language::French, "Rien à traiter"},
        {"prog.conv", {{"f", "x.png"}}, Language::English, "Converting x.png to {a}"},
        {"prog.conv", {{"f", "x.png"}, {"zz", "never"}}, Language::English, "Converting x.png to {a}"},
        // A value that looks like a later placeholder is filled by that later pair.
        {"prog.conv", {{"f", "{a}"}, {"a", "WEBP"}}, Language::English, "Converting WEBP to WEBP"},
        {"missing.key", {{"n", "1"}}, Language::English, "missing.key"},
    };
    for (const Case& c : cases) EXPECT_EQ(translate_with_params(c.key, c.params, c.language), c.expected) << c.key;
}

TEST(MessageCatalogue, ReplacesEveryOccurrenceOfAPlaceholder) {
    // No row repeats a placeholder, so check the replacement on an unknown key
    // that is returned as itself and then filled.
    EXPECT_EQ(translate_with_params("{n} and {n}", {{"n", "7"}}, Language::English), "7 and 7");
    // The inserted "{n}" must not be searched again by the same pair; a replacement that started
    // over from the beginning would never end.
    EXPECT_EQ(translate_with_params("{n}{n}", {{"n", "{n}"}}, Language::English), "{n}{n}");
}

// An unknown noun comes back unchanged, so "crop" stays "crop" because names match by exact case.
// An unknown verb comes back in lower case in any language: "Rotate" gives "rotate" even for
// French.
TEST(MessageCatalogue, ToolNamesTranslateOrFallBack) {
    EXPECT_EQ(translate_tool_noun("Crop", Language::French), "Recadrage");
    EXPECT_EQ(translate_tool_noun("Crop", Language::English), "Crop");
    EXPECT_EQ(translate_tool_noun("crop", Language::French), "crop");
    EXPECT_EQ(translate_tool_noun("Copy", Language::French), "Copie");
    EXPECT_EQ(translate_tool_noun("Copy to", Language::French), "Copie");
    EXPECT_EQ(translate_tool_noun("QR", Language::Chinese), "QR 码");
    EXPECT_EQ(translate_tool_verb("Add BG", Language::English), "add a background to");
    EXPECT_EQ(translate_tool_verb("Split At", Language::English), "split");
    EXPECT_EQ(translate_tool_verb("Split", Language::English), "split");
    EXPECT_EQ(translate_tool_verb("Terminal", Language::French), "ouvrir un terminal");
    EXPECT_EQ(translate_tool_verb("Rotate", Language::French), "rotate");
    EXPECT_EQ(translate_tool_verb("ÉCLAT", Language::English), "éclat");
}

TEST(TextCase, LowerCasesByTheFullUnicodeRules) {
    EXPECT_EQ(utf8_to_lower("ABC xyz 123"), "abc xyz 123");
    EXPECT_EQ(utf8_to_lower("ÉCLAT ΣΟΦΊΑ Ж"), "éclat σοφία ж");
    // The two bytes of this letter become three, so the result can be longer than the input and
    // cannot be written over it in place.
    EXPECT_EQ(utf8_to_lower("İ"), "i\xCC\x87");  // grows: i and a combining dot
    EXPECT_EQ(utf8_to_lower(""), "");
}

}  // namespace
}  // namespace corvalind
