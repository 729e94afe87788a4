/*
 * Runs setup_app against a test app whose shell, data folder and login entry can be inspected,
 * then checks windows, stored settings, log and emitted events. Files and login state are put in
 * place before setup_app, because it reads them while it runs. The window tests then deliver close
 * and focus events to the handlers that setup installed.
 */
#include "lib/startup/setup.hpp"

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace corvalind {
namespace {

using testing::TestApp;
using Kind = platform::WindowEventKind;

TEST(Setup, ParksTheWheelAndShowsTheDashboardOnFirstStart) {
    // With no stored settings the dashboard appears even when started with --autostart.
    for (bool autostart : {false, true}) {
        TestApp t(autostart ? std::vector<std::string>{"--autostart"} : std::vector<std::string>{});
        ASSERT_TRUE(setup_app(t.app).ok());
        auto& wheel = t.shell.windows["wheel"];
        EXPECT_EQ(wheel.size.width, 420);
        EXPECT_EQ(wheel.size.height, 470);
        EXPECT_EQ(wheel.position, (platform::Point{-32000, -32000}));
        EXPECT_TRUE(t.shell.windows["dashboard"].visible);
        EXPECT_TRUE(t.shell.windows["dashboard"].focused);
        EXPECT_EQ(t.data.read("settings.json"), R"({"onboarded":true})");
        // setup's state, then show_dashboard's
        EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"cv:state", "cv:state"}));
    }
}

TEST(Setup, LaterStartsShowTheDashboardUnlessStartedAtLogin) {
    struct Case {
        const char* stored;
        std::vector<std::string> args;
        bool shown;
    };
    // The dashboard stays hidden only when onboarded is the JSON value true and the argument is
    // exactly --autostart. The string "true" and the number 1 count as not onboarded, and
    // --autostart=1 is not taken as the flag.
    for (const Case& c :
         {Case{R"({"onboarded":true})", {}, true}, Case{R"({"onboarded":true})", {"--autostart"}, false},
          Case{R"({"onboarded":true})", {"--autostart=1"}, true},
          Case{R"({"onboarded":"true"})", {"--autostart"}, true}, Case{R"({"onboarded":1})", {"--autostart"}, true}}) {
        TestApp t(c.args);
        t.data.write("settings.json", c.stored);
        ASSERT_TRUE(setup_app(t.app).ok());
        EXPECT_EQ(t.shell.windows["dashboard"].visible, c.shown) << c.stored;
    }
}

TEST(Setup, KeepsADamagedSettingsFileAsideAndSaysSoInTheLog) {
    TestApp t;
    // The text breaks off inside a value, so none of it parses. The new settings file below
    // therefore starts afresh, without theme or language.
    const std::string damaged = R"({"theme":"classic","language":"fr","sounds":fal)";
    t.data.write("settings.json", damaged);
    ASSERT_TRUE(setup_app(t.app).ok());
    EXPECT_TRUE(t.shell.windows["dashboard"].visible);
    EXPECT_EQ(t.data.read("settings.json"), R"({"onboarded":true})");
    EXPECT_EQ(t.data.read("settings.json.damaged"), damaged);
    EXPECT_EQ(t.data.read("log.txt"), "settings.json is damaged; it was kept as settings.json.damaged\n");
}

TEST(Setup, RenewsTheLoginEntryOnlyWhenItIsOn) {
    TestApp off;
    ASSERT_TRUE(setup_app(off.app).ok());
    EXPECT_EQ(off.login.calls, (std::vector<std::string>{"is_enabled"}));

    TestApp on;
    on.login.enabled = true;
    ASSERT_TRUE(setup_app(on.app).ok());
    EXPECT_EQ(on.login.calls, (std::vector<std::string>{"is_enabled", "enable"}));  // rewritten in place
    EXPECT_TRUE(on.login.enabled);
}

TEST(Setup, FailsWithoutTheWheelWindow) {
    TestApp t;
    t.shell.windows.erase("wheel");
    EXPECT_FALSE(setup_app(t.app).ok());
}

TEST(WindowHandling, CloseHidesExceptOnTheEditorAndTheWheel) {
    TestApp t({"--autostart"});
    t.data.write("settings.json", R"({"onboarded":true})");
    ASSERT_TRUE(setup_app(t.app).ok());
    // Setup emits events of its own; clearing them lets the count below cover the close requests
    // alone.
    t.shell.events.clear();

    for (const char* label : {"dashboard", "tool", "toast", "tray"}) {
        t.shell.windows[label].visible = true;
        EXPECT_TRUE(t.shell.deliver(label, Kind::CloseRequested)) << label;
        EXPECT_FALSE(t.shell.windows[label].visible) << label;
    }
    t.shell.windows["editor"].visible = true;
    EXPECT_TRUE(t.shell.deliver("editor", Kind::CloseRequested));
    EXPECT_TRUE(t.shell.windows["editor"].visible);
    // One event in all also shows that hiding the four windows above emitted nothing. The assert
    // stops the test before events[0] could be read from an empty list.
    ASSERT_EQ(t.shell.events.size(), 1u);
    EXPECT_EQ(t.shell.events[0].name, "cv:editor-close");
    EXPECT_EQ(t.shell.events[0].payload, "null");

    EXPECT_FALSE(t.shell.deliver("wheel", Kind::CloseRequested));  // no handler at all
}

TEST(WindowHandling, TrayHidesWhenItLosesTheFocus) {
    TestApp t({"--autostart"});
    ASSERT_TRUE(setup_app(t.app).ok());
    t.shell.windows["tray"].visible = true;
    // Gaining the focus must not hide the window; only the loss that follows does.
    t.shell.deliver("tray", Kind::FocusGained);
    EXPECT_TRUE(t.shell.windows["tray"].visible);
    t.shell.deliver("tray", Kind::FocusLost);
    EXPECT_FALSE(t.shell.windows["tray"].visible);
}

TEST(SecondInstance, BringsTheDashboardForward) {
    TestApp t;
    on_second_instance(t.app);
    EXPECT_TRUE(t.shell.windows["dashboard"].visible);
    // A single state event comes from showing the dashboard, as setup_app was not run here.
    EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"cv:state"}));
}

}  // namespace
}  // namespace corvalind
