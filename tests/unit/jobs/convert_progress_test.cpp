#include "lib/jobs/convert_progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_app.hpp"

namespace corvalind {
namespace {

using namespace std::chrono_literals;
using Step = std::pair<std::string, unsigned>;

std::vector<Step> steps_shown(testing::TestApp& t) {
    t.shell.drain_main();
    std::vector<Step> out;
    for (const auto& e : t.shell.events) {
        if (e.name != "cv:toast") continue;
        const auto toast = nlohmann::json::parse(e.payload);
        out.emplace_back(toast["msg"].get<std::string>(), toast["pct"].get<unsigned>());
    }
    return out;
}

std::string label_of(std::size_t i) { return "file " + std::to_string(i + 1); }

// Steps that come close together wait and go together, in their order, when
// the timer fires or the job ends; none is lost, none goes after the end.
TEST(JobProgress, CloseStepsWaitAndGoTogetherInTheirOrder) {
    testing::TestApp t;
    std::vector<Step> expected;
    {
        JobProgress progress(t.app, 4, label_of, 1h);
        progress.begin();  // the first step goes at once
        expected = {{"file 1", 0}};
        EXPECT_EQ(steps_shown(t), expected);

        progress.report(0, 0.5f);
        progress.report(1, 0.5f);
        progress.report(1, 0.4f);  // smaller: ignored
        progress.finish(0, true);  // its share, then the label moves on
        EXPECT_EQ(steps_shown(t), expected);
        ASSERT_EQ(t.shell.timers.size(), 1u);  // one timer for all that waits

        t.shell.fire_timers();
        expected.insert(expected.end(), {{"file 1", 13}, {"file 1", 25}, {"file 1", 38}, {"file 2", 38}});
        EXPECT_EQ(steps_shown(t), expected);

        progress.finish(1, false);  // a failed file only counts: the label moves on at its share
        progress.report(2, 1.0f);
        EXPECT_EQ(steps_shown(t), expected);  // too soon after the last ones
        ASSERT_EQ(t.shell.timers.size(), 1u);
        progress.end();
        expected.insert(expected.end(), {{"file 3", 50}, {"file 3", 75}});
        EXPECT_EQ(steps_shown(t), expected);

        progress.report(3, 1.0f);  // after the end: nothing more
        t.shell.fire_timers();
        EXPECT_EQ(steps_shown(t), expected);
    }
    // The timer may outlive the job's progress: it sends nothing then.
    t.shell.fire_timers();
    EXPECT_EQ(steps_shown(t), expected);
}

// A step that comes once the spacing has passed goes at once, timer or none.
TEST(JobProgress, AStepAfterTheSpacingGoesAtOnce) {
    testing::TestApp t;
    JobProgress progress(t.app, 2, label_of, 20ms);
    progress.begin();
    std::this_thread::sleep_for(25ms);  // at least the spacing, on any machine
    progress.report(0, 0.5f);
    EXPECT_EQ(steps_shown(t), (std::vector<Step>{{"file 1", 0}, {"file 1", 25}}));
    EXPECT_TRUE(t.shell.timers.empty());
}

}  // namespace
}  // namespace corvalind
