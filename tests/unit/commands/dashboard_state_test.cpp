/*
 * Builds the dashboard state from a temporary data folder and a fake login switch, once with
 * nothing stored and once with settings, a switched-on login and one recorded conversion. The
 * folder and the stored files have to be in place before build_dashboard_state runs, since it
 * gathers its answers from them.
 */
#include "lib/commands/dashboard_state.hpp"

#include <gtest/gtest.h>

#include "lib/settings/language.hpp"
#include "lib/stats/stats.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

// Stands for a system that cannot tell whether autostart is on; the state must then say false
// instead of failing.
class UnaskableLoginSwitch : public platform::LoginSwitch {
public:
    Result<bool> is_enabled() override { return error("no"); }
    Status enable() override { return {}; }
    Status disable() override { return {}; }
};

TEST(DashboardState, EmptyDataFolderAnswersTheDefaults) {
    testing::TempDataDir data;
    ::setenv("LC_ALL", "C", 1);
    // Comes after the locale is set, so that a language settled by an earlier test does not carry
    // over.
    forget_language_for_tests();
    testing::RecordingShell shell;
    UnaskableLoginSwitch login;
    AppHandle app;
    app.platform = {&shell, &login, nullptr, nullptr, {}};
    app.state = make_shared_state(true);
    // Comparing the whole text also pins the key order, and null rather than "" for a missing top
    // format.
    EXPECT_EQ(serialize_dashboard_state(build_dashboard_state(app)),
              R"({"version":"1.0.2","sounds":true,"suffix_out":true,"theme":"deck","appearance":"device",)"
              R"("language":"en","autostart":false,"stats":{"total":0,"today":0,"days_used":0,"streak":0,)"
              R"("top_format":null,"top_family":null,"by_family":[],"by_format":[],"bytes_in":0,"bytes_out":0,)"
              R"("last_ts":0,"week":[0,0,0,0,0,0,0]}})");
}

TEST(DashboardState, ReadsSettingsSwitchAndStatistics) {
    testing::TempDataDir data;
    data.write("settings.json", R"({"appearance":"dark","language":"fr","sounds":false,"theme":"classic"})");
    forget_language_for_tests();
    data.write("out.png", "1234");
    // The output file must exist with its four bytes by now, as bytes_out is expected to be 4.
    record_usage_stats("image", "PNG", {}, {(data / "out.png").string()});
    testing::RecordingShell shell;
    testing::RecordingLoginSwitch login;
    login.enabled = true;
    AppHandle app;
    app.platform = {&shell, &login, nullptr, nullptr, {}};
    app.state = make_shared_state(true);
    const DashboardState s = build_dashboard_state(app);
    EXPECT_FALSE(s.sounds);
    // The settings file leaves this key out, so the default holds next to the stored values.
    EXPECT_TRUE(s.suffix_out);
    EXPECT_EQ(s.theme, "classic");
    EXPECT_EQ(s.appearance, "dark");
    EXPECT_EQ(s.language, "fr");
    EXPECT_TRUE(s.autostart);
    EXPECT_EQ(s.stats.total, 1u);
    EXPECT_EQ(s.stats.today, 1u);
    EXPECT_EQ(s.stats.bytes_out, 4u);
    EXPECT_EQ(s.stats.top_format, "PNG");
}

}  // namespace
}  // namespace corvalind
