/*
 * Checks how the interface language is chosen: a valid stored choice comes first, then the first
 * non-empty one of LC_ALL, LC_MESSAGES and LANG, cut down to "fr", "zh" or otherwise "en". The
 * answer is cached for the process, so a test must prepare its settings file and environment
 * first, then call forget_language_for_tests, and only then ask. Each test that asks also forgets
 * at its end, so that its answer doesn't reach the next one.
 */
#include "lib/settings/language.hpp"

#include <gtest/gtest.h>

#include "lib/settings/settings.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::ScopedEnvironment;
using testing::TempDataDir;

// The language part ends at "_", "-", "." or "@" and is compared whole, in any letter case.
// "fra_FR" and "fil-PH" would go wrong if only the first letters were compared, and "f" is shorter
// than any known code.
TEST(LanguageOfLocale, CutsTheNameAndKeepsOnlyFrenchAndChinese) {
    struct Case {
        const char* locale;
        const char* language;
    };
    for (Case c : {Case{"fr_FR.UTF-8", "fr"}, Case{"fr-CA", "fr"}, Case{"FR-fr", "fr"}, Case{"fr@euro", "fr"},
                   Case{"fr", "fr"}, Case{"zh_TW.UTF-8", "zh"}, Case{"zh-Hant-HK", "zh"}, Case{"zh_CN.GB18030", "zh"},
                   Case{"de_DE.UTF-8", "en"}, Case{"en_GB", "en"}, Case{"fil-PH", "en"}, Case{"fra_FR", "en"},
                   Case{"f", "en"}, Case{"C", "en"}, Case{"C.UTF-8", "en"}, Case{"POSIX", "en"}, Case{"", "en"}}) {
        EXPECT_EQ(language_of_locale(c.locale), c.language) << c.locale;
    }
}

TEST(CurrentLanguage, StoredChoiceThenTheLocaleVariablesInOrder) {
    struct Case {
        const char* name;
        // An empty optional means that the variable isn't set or that no settings file is written,
        // which differs from an empty string.
        std::optional<std::string> lc_all, lc_messages, lang, settings;
        const char* language;
    };
    // The first non-empty variable decides even when its language isn't supported: in "LC_ALL
    // wins" the German value gives "en", and the Chinese and French ones after it aren't tried. A
    // stored value, unlike a locale name, must match a code exactly, so "FR" and "fr-FR" fall
    // through to the locale.
    const std::vector<Case> cases = {
        {"LANG", std::nullopt, std::nullopt, "fr_FR.UTF-8", std::nullopt, "fr"},
        {"LANG Chinese", std::nullopt, std::nullopt, "zh_TW.UTF-8", std::nullopt, "zh"},
        {"LANG German", std::nullopt, std::nullopt, "de_DE.UTF-8", std::nullopt, "en"},
        {"C", std::nullopt, std::nullopt, "C", std::nullopt, "en"},
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en"},
        {"LC_ALL wins", "de_DE.UTF-8", "zh_CN.UTF-8", "fr_FR.UTF-8", std::nullopt, "en"},
        {"LC_MESSAGES before LANG", std::nullopt, "zh_CN.UTF-8", "fr_FR.UTF-8", std::nullopt, "zh"},
        {"empty LC_ALL is skipped", "", std::nullopt, "fr_FR.UTF-8", std::nullopt, "fr"},
        {"stored fr beats the locale", std::nullopt, std::nullopt, "en_US.UTF-8", R"({"language":"fr"})", "fr"},
        {"stored en beats the locale", std::nullopt, std::nullopt, "zh_CN.UTF-8", R"({"language":"en"})", "en"},
        {"stored FR is ignored", std::nullopt, std::nullopt, "zh_CN.UTF-8", R"({"language":"FR"})", "zh"},
        {"stored fr-FR is ignored", std::nullopt, std::nullopt, "en_US.UTF-8", R"({"language":"fr-FR"})", "en"},
        {"stored number is ignored", std::nullopt, std::nullopt, "fr_FR.UTF-8", R"({"language":3})", "fr"},
        {"broken file is ignored", std::nullopt, std::nullopt, "fr_FR.UTF-8", R"({"language":"zh"} x)", "fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataDir data;
        if (c.settings) data.write("settings.json", *c.settings);
        ScopedEnvironment env;
        env.set("LC_ALL", c.lc_all);
        env.set("LC_MESSAGES", c.lc_messages);
        env.set("LANG", c.lang);
        // Has to follow the file and the variables and come before the question; otherwise the
        // answer of the previous case would be returned.
        forget_language_for_tests();
        EXPECT_EQ(current_language(), c.language);
    }
    forget_language_for_tests();
}

TEST(CurrentLanguage, IsCachedUntilSetLanguageStoresANewCode) {
    TempDataDir data;
    ScopedEnvironment env;
    env.set("LC_ALL", std::nullopt);
    env.set("LC_MESSAGES", std::nullopt);
    env.set("LANG", "en_US.UTF-8");
    forget_language_for_tests();
    // This call fills the cache that the next checks rely on.
    EXPECT_EQ(current_language(), "en");

    // Neither a hand edit nor a new locale counts before the next start.
    data.write("settings.json", R"({"language":"zh"})");
    env.set("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(current_language(), "en");

    struct Step {
        const char* stored;
        const char* answer;
    };
    // Unknown codes turn into "en" instead of being ignored. The step before "FR" left "fr", LANG
    // is French and the hand-edited file said "zh", so "en" can come from none of them.
    for (Step s : {Step{"zh", "zh"}, Step{"fr", "fr"}, Step{"FR", "en"}, Step{"de", "en"}}) {
        remember_language(s.stored);
        EXPECT_EQ(current_language(), s.answer) << s.stored;
    }
    forget_language_for_tests();
}

}  // namespace
}  // namespace corvalind
