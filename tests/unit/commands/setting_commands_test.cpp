#include "lib/commands/setting_commands.hpp"

#include <gtest/gtest.h>

#include "lib/settings/language.hpp"
#include "lib/settings/settings.hpp"
#include "lib/tray/deck_picture.hpp"
#include "lib/tray/tray_icon.hpp"
#include "support/recording_shell.hpp"
#include "support/recording_tray.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

// Each fixture brings its own data directory and empty recorders, so a test can build several in
// turn and start each time with no stored settings and no events.
struct SettingsFixture {
    testing::TempDataDir data;
    testing::RecordingShell shell;
    testing::RecordingLoginSwitch login;
    testing::RecordingTrayHost tray;
    AppHandle app;

    SettingsFixture() {
        ::setenv("LC_ALL", "C", 1);
        // The language is cached for the whole process, so one chosen by an earlier test would
        // still apply here. With the cache dropped and the locale set to C, the machine's own
        // language has no say either.
        forget_language_for_tests();
        app.platform = {&shell, &login, &tray, nullptr, {}};
        app.state = make_shared_state(false);
        app.context = std::make_shared<AppContext>();
    }
    // Reduces the recorded events to name and payload, so that one comparison covers contents,
    // number and order.
    std::vector<std::pair<std::string, std::string>> events() {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& e : shell.events) out.emplace_back(e.name, e.payload);
        return out;
    }
};

TEST(SettingCommands, MapValuesOutsideTheirSet) {
    // Holds the mapping function next to its input, which lets one loop cover all three settings.
    struct Case {
        std::string (*map)(std::string_view);
        const char* argument;
        const char* value;
    };
    // Matching is exact, with no trimming or case folding: "FR" and " fr" both miss "fr". A miss
    // gives the setting's fallback, which is deck for the theme, device for the appearance and en
    // for the language.
    const Case cases[] = {
        {theme_value, "classic", "classic"},
        {theme_value, "Classic", "deck"},
        {theme_value, "", "deck"},
        {theme_value, "fan", "deck"},
        {appearance_value, "dark", "dark"},
        {appearance_value, "light", "light"},
        {appearance_value, "auto", "device"},
        {appearance_value, "DARK", "device"},
        {language_value, "fr", "fr"},
        {language_value, "zh", "zh"},
        {language_value, "de", "en"},
        {language_value, "FR", "en"},
        {language_value, " fr", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(c.map(c.argument), c.value);
    }
}

TEST(SettingCommands, StoreAndSendTheirEventsInOrder) {
    const std::string state_deck_device_en =
        R"({"sounds":true,"suffix_out":true,"theme":"deck","appearance":"device","language":"en","platform":"linux"})";
    {
        SettingsFixture f;
        (void)cmd_set_appearance(f.app, "auto");
        // What gets stored is the mapped value: "auto" is not in the set, so the file says
        // "device".
        EXPECT_EQ(load_settings().at("appearance"), "device");
        // Payloads are JSON texts, so a string value carries its own quotes. The setting's own
        // event goes out before the full state.
        EXPECT_EQ(f.events(), (std::vector<std::pair<std::string, std::string>>{{"cv:appearance", "\"device\""},
                                                                                {"cv:state", state_deck_device_en}}));
    }
    {
        SettingsFixture f;
        (void)cmd_set_language(f.app, "fr");
        (void)cmd_set_language(f.app, "de");
        EXPECT_EQ(load_settings().at("language"), "en");
        EXPECT_EQ(current_language(), "en");  // the cache follows at once
        const auto events = f.events();
        // Two calls with two events each. Stopping here on a wrong count keeps the indexing below
        // within the list.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"cv:lang", "\"fr\""}));
        EXPECT_EQ(events[2], (std::pair<std::string, std::string>{"cv:lang", "\"en\""}));
        EXPECT_EQ(events[3], (std::pair<std::string, std::string>{"cv:state", state_deck_device_en}));
    }
    {
        SettingsFixture f;
        (void)cmd_set_sounds(f.app, false);
        (void)cmd_set_suffix_out(f.app, false);
        // Only the settings that were changed are written. The remaining ones are filled in with
        // defaults when the state is sent, as the payload below shows.
        EXPECT_EQ(f.data.read("settings.json"), R"({"sounds":false,"suffix_out":false})");
        // These two switches have no event of their own; each change sends just the full state.
        EXPECT_EQ(f.shell.event_names(), (std::vector<std::string>{"cv:state", "cv:state"}));
        EXPECT_EQ(
            f.shell.events[1].payload,
            R"({"sounds":false,"suffix_out":false,"theme":"deck","appearance":"device","language":"en","platform":"linux"})");
    }
}

TEST(SettingCommands, ThemeSendsOnlyItsEventAndSwitchesWheelAndTray) {
    SettingsFixture f;
    (void)cmd_set_theme(f.app, "Classic");  // before the tray exists: no picture change, nothing fails
    EXPECT_EQ(load_settings().at("theme"), "deck");
    EXPECT_EQ(f.events(), (std::vector<std::pair<std::string, std::string>>{{"cv:theme", "\"deck\""}}));
    EXPECT_TRUE(f.app.state->lock()->deck);

    // The tray is built only now, so the pictures counted below come from the theme changes that
    // follow.
    ASSERT_TRUE(build_tray_icon(f.app).ok());
    (void)cmd_set_theme(f.app, "fan");
    // "fan" is unknown and maps to deck, so the icon gets the deck picture even though the stored
    // theme does not change.
    ASSERT_EQ(f.tray.icon->pictures.size(), 1u);
    EXPECT_EQ(f.tray.icon->pictures[0].rgba, draw_deck_picture().rgba);

    (void)cmd_set_theme(f.app, "classic");
    EXPECT_FALSE(f.app.state->lock()->deck);
    EXPECT_EQ(load_settings().at("theme"), "classic");
    ASSERT_EQ(f.tray.icon->pictures.size(), 2u);
    // Going back to classic restores the picture that the tray host holds as built in, and does
    // not draw a new one.
    EXPECT_EQ(f.tray.icon->pictures[1].rgba, f.tray.builtin->rgba);
    EXPECT_EQ(f.shell.event_names(), (std::vector<std::string>{"cv:theme", "cv:theme", "cv:theme"}));

    // No stored picture at all: the classic look leaves the icon alone.
    f.tray.builtin.reset();
    (void)cmd_set_theme(f.app, "classic");
    EXPECT_EQ(f.tray.icon->pictures.size(), 2u);
}

// A login switch that refuses every change. While askable is true it reports "off"; once that is
// false, even the question fails.
class RefusingLoginSwitch : public platform::LoginSwitch {
public:
    Result<bool> is_enabled() override {
        if (!askable) return error("cannot ask");
        return false;
    }
    Status enable() override { return error("refused"); }
    Status disable() override { return error("refused"); }
    bool askable = true;
};

TEST(SettingCommands, AutostartAnswersTheStateReached) {
    SettingsFixture f;
    EXPECT_TRUE(*cmd_set_autostart(f.app, true));
    EXPECT_TRUE(f.login.enabled);
    EXPECT_FALSE(*cmd_set_autostart(f.app, false));
    // Each change is followed by a question, and the answer comes from that question and not from
    // the request.
    EXPECT_EQ(f.login.calls, (std::vector<std::string>{"enable", "is_enabled", "disable", "is_enabled"}));
    EXPECT_EQ(f.shell.event_names(), (std::vector<std::string>{"cv:state", "cv:state"}));
    // The login switch is the only place that holds this setting; nothing about it goes into the
    // settings file.
    EXPECT_FALSE(std::filesystem::exists(f.data / "settings.json"));

    RefusingLoginSwitch refusing;
    f.app.platform.login = &refusing;
    EXPECT_FALSE(*cmd_set_autostart(f.app, true));  // refused: what the switch then reports
    refusing.askable = false;
    EXPECT_TRUE(*cmd_set_autostart(f.app, true));  // cannot be asked: the requested state
}

}  // namespace
}  // namespace corvalind
