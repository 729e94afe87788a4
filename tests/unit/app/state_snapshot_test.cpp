/*
 * Builds a state snapshot from stored settings and the remembered language and compares its JSON
 * text exactly. The same text must then go out as a single cv:state event through the recording
 * shell. The fixture fixes the locale variables and the data folder, so the result does not depend
 * on the machine.
 */
#include "lib/app/state_snapshot.hpp"

#include <gtest/gtest.h>

#include "lib/settings/language.hpp"
#include "support/recording_shell.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::RecordingShell;
using testing::ScopedEnvironment;
using testing::TempDataDir;

class StateSnapshotTest : public ::testing::Test {
protected:
    StateSnapshotTest() {
        // LC_ALL and LC_MESSAGES outrank LANG, so they are cleared for LANG to decide the language
        // en.
        m_env.set("LC_ALL", std::nullopt);
        m_env.set("LC_MESSAGES", std::nullopt);
        m_env.set("LANG", "en_US.UTF-8");
        forget_language_for_tests();
        m_app.platform.shell = &m_shell;
        m_app.state = make_shared_state(true);
    }
    ~StateSnapshotTest() override { forget_language_for_tests(); }

    ScopedEnvironment m_env;
    TempDataDir m_data;
    // Declared before m_app, which holds a pointer to it, so it is destroyed after m_app.
    RecordingShell m_shell;
    AppHandle m_app;
};

TEST_F(StateSnapshotTest, SerialisesExactlyAndIsSentToAllPages) {
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        std::optional<std::string> chosen_language;
        std::string payload;
    };
    // The order matters: the loop does not forget a remembered language, so the cases that expect
    // en come before those that choose zh and fr. In the second case Classic and DARK miss by
    // letter case and "false" is a string, so all three fall back to defaults.
    const std::vector<Case> cases = {
        {"fresh data folder", std::nullopt, std::nullopt,
         R"({"sounds":true,"suffix_out":true,"theme":"deck","appearance":"device","language":"en","platform":"linux"})"},
        {"stored values off their sets", R"({"theme":"Classic","appearance":"DARK","sounds":"false"})", std::nullopt,
         R"({"sounds":true,"suffix_out":true,"theme":"deck","appearance":"device","language":"en","platform":"linux"})"},
        {"every setting changed",
         R"({"sounds":false,"suffix_out":false,"theme":"classic","appearance":"light","zzz":1})", "zh",
         R"({"sounds":false,"suffix_out":false,"theme":"classic","appearance":"light","language":"zh","platform":"linux"})"},
        {"after set_language fr", std::nullopt, "fr",
         R"({"sounds":true,"suffix_out":true,"theme":"deck","appearance":"device","language":"fr","platform":"linux"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_data / "settings.json");
        if (c.settings) m_data.write("settings.json", *c.settings);
        if (c.chosen_language) remember_language(*c.chosen_language);
        {
            // The inner block releases the lock before emit_current_state runs on the same state.
            auto locked = m_app.state->lock();
            auto json = serialize_state_snapshot(build_state_snapshot(*locked));
            ASSERT_TRUE(json) << json.error();
            EXPECT_EQ(*json, c.payload);
        }
        m_shell.events.clear();
        emit_current_state(m_app);
        ASSERT_EQ(m_shell.events.size(), 1u);
        EXPECT_EQ(m_shell.events[0].name, "cv:state");
        EXPECT_EQ(m_shell.events[0].payload, c.payload);
    }
}

TEST_F(StateSnapshotTest, NothingIsSentWhenTheSnapshotCannotBeWritten) {
    StateSnapshot broken;
    // The byte 0xff cannot occur in UTF-8, so no JSON can be written.
    broken.theme = "\xff";
    auto json = serialize_state_snapshot(broken);
    ASSERT_FALSE(json);
    EXPECT_FALSE(json.error().empty());
    EXPECT_FALSE(emit_state(m_app, broken));
    EXPECT_TRUE(m_shell.events.empty());
}

}  // namespace
}  // namespace corvalind
