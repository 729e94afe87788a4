/*
 * Covers the commands that act on windows, report state or open the support link, by calling them
 * directly and looking at what the recording shell and the shared state hold afterwards. They
 * share one habit: a rejected rectangle, an absent window or a missing opener still answers
 * success and just has no effect. The state queries run on a fresh data directory, so they show
 * the defaults.
 */
#include "lib/commands/shell_commands.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "config/build_settings.hpp"
#include "lib/editor/editor_commands.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

struct ShellFixture {
    testing::TempDataDir data;
    testing::RecordingShell shell;
    AppHandle app;
    ShellFixture() {
        app.platform.shell = &shell;
        app.state = make_shared_state(true);
    }
};

TEST(ShellCommands, LegendRectIsStoredOnlyWhenValid) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, w, h;
        bool stored;
    };
    // A width of 420 and a height of 120 are still accepted, while 421 or 121 is not. Zero or
    // negative sizes, a negative x, infinity and NaN are refused too.
    const Case cases[] = {
        {92, 14, 236, 46, true}, {-3, 0, 10, 10, false},  {0, 0, 420, 120, true},  {0, 0, 0, 46, false},
        {0, 0, -5, 46, false},   {0, 0, 421, 46, false},  {0, 0, 236, 121, false}, {0, 0, 236, 0, false},
        {inf, 0, 10, 10, false}, {0, nan, 10, 10, false}, {0, 0, nan, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<double>{c.x, c.y, c.w, c.h}));
        ShellFixture f;
        // A recognisable earlier value: a refused rectangle must leave exactly this in place and
        // not reset it to zeros.
        f.app.state->lock()->legend_rect = {1, 2, 3, 4};
        EXPECT_TRUE(cmd_wheel_legend_rect(f.app, c.x, c.y, c.w, c.h).ok());
        const LegendRect r = f.app.state->lock()->legend_rect;
        if (c.stored) {
            EXPECT_EQ((std::vector<double>{r.x, r.y, r.w, r.h}), (std::vector<double>{c.x, c.y, c.w, c.h}));
        } else {
            EXPECT_EQ((std::vector<double>{r.x, r.y, r.w, r.h}), (std::vector<double>{1, 2, 3, 4}));
        }
    }
}

TEST(ShellCommands, WindowRowsHideQuitAndShow) {
    ShellFixture f;
    f.shell.windows["tray"].visible = true;
    EXPECT_TRUE(cmd_tray_hide(f.app).ok());
    EXPECT_FALSE(f.shell.windows["tray"].visible);
    EXPECT_TRUE(cmd_editor_hide(f.app).ok());  // already hidden: nothing else happens
    f.shell.windows.erase("editor");
    EXPECT_TRUE(cmd_editor_hide(f.app).ok());
    // Three hide commands leave two recorded calls, because a window that no longer exists is
    // passed over without an error.
    EXPECT_EQ(f.shell.calls, (std::vector<std::string>{"hide:tray", "hide:editor"}));

    // Show and quit come after the call list has been compared, so whatever they record can't
    // disturb it.
    EXPECT_TRUE(cmd_show_dashboard(f.app).ok());
    EXPECT_TRUE(f.shell.windows["dashboard"].visible);
    EXPECT_TRUE(cmd_quit_app(f.app).ok());
    EXPECT_EQ(f.shell.exit_code, 0);
}

TEST(ShellCommands, StateQueriesAnswerObjects) {
    ShellFixture f;
    auto state = cmd_get_state(f.app);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ((*state)["theme"], "deck");
    EXPECT_EQ((*state)["platform"], "linux");
    auto dashboard = cmd_dashboard_state(f.app);
    ASSERT_TRUE(dashboard.ok());
    // This literal has to change together with the version in the app configuration.
    EXPECT_EQ((*dashboard)["version"], "1.0.2");
    EXPECT_EQ((*dashboard)["autostart"], false);  // no switch to ask
    // One number for each of seven days, all zero because the data directory is new.
    EXPECT_EQ((*dashboard)["stats"]["week"], nlohmann::json::parse("[0,0,0,0,0,0,0]"));
    // The answer keeps the members in the order the page contract gives them.
    EXPECT_EQ(dashboard->dump().substr(0, 60), R"({"version":"1.0.2","sounds":true,"suffix_out":true,"theme":")");
}

// The mail link goes to the desktop's opener; without one the command still
// answers success.
TEST(ShellCommands, SupportLinkGoesToTheDesktopOpener) {
    testing::TestApp t;
    EXPECT_TRUE(cmd_open_support(t.app).ok());
    EXPECT_EQ(t.file_manager.links, std::vector<std::string>{"mailto:" + std::string(build::support_address)});
    // Without an opener the command has nowhere to send the link, and must not use the null
    // pointer.
    t.app.platform.file_manager = nullptr;
    EXPECT_TRUE(cmd_open_support(t.app).ok());
}

}  // namespace
}  // namespace corvalind
