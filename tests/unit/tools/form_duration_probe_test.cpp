#include "lib/tools/form_duration_probe.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "media/media_test_support.hpp"

namespace corvalind {
namespace {

using testing::FakeFfmpeg;
using testing::ScopedEnv;

TEST(FormDurationProbe, AnswersOnAPoolThreadOrNothingPastItsLimit) {
    FakeFfmpeg fake;
    ScopedEnv env("CORVALIND_FFMPEG", fake.path().string());
    struct Case {
        std::vector<std::string> script;
        std::optional<double> seconds;
    };
    for (const Case& c :
         std::vector<Case>{{{"err:  Duration: 00:02:00.00, start: 0"}, 120.0}, {{"sleep:20"}, std::nullopt}}) {
        fake.script(c.script);
        // Shared with the pool task, which may still answer after a failed wait.
        auto answer = std::make_shared<std::promise<std::pair<std::optional<double>, std::thread::id>>>();
        auto got = answer->get_future();
        probe_media_duration_async("/tmp/a.mp4", std::chrono::milliseconds(2000), [answer](std::optional<double> s) {
            answer->set_value({s, std::this_thread::get_id()});
        });
        // Only a hang fails here: the limit itself is the probe's to keep.
        ASSERT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto [seconds, thread] = got.get();
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_TRUE(thread != std::this_thread::get_id());
    }
}

}  // namespace
}  // namespace corvalind
