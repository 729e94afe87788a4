/*
 * Checks which calls from a page are let through and which error the others get back. The route
 * helper passes one JSON message to route_page_message, together with a fake shell that records
 * what it is asked to run, and returns the answer its callback caught. The tests then compare the
 * error text or the recorded calls.
 */
#include "lib/startup/page_calls.hpp"

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace corvalind {
namespace {

using testing::TestApp;

Result<Answer> route(TestApp& t, const std::string& window, const nlohmann::json& message,
                     std::vector<std::string>* ran = nullptr) {
    std::optional<Result<Answer>> answer;
    int answers = 0;
    route_page_message(
        t.app, window, message,
        [ran](const std::string& w, const std::string& call, const nlohmann::json&) -> Result<Answer> {
            if (ran) ran->push_back(w + ":" + call);
            return Answer(nullptr);
        },
        [&](Result<Answer> r) {
            ++answers;
            answer = std::move(r);
        });
    // Counting catches a second answer, which the optional alone would hide. This check does not
    // stop the test, so value_or below turns a missing answer into an error instead of reading an
    // empty optional.
    EXPECT_EQ(answers, 1);
    return answer.value_or(error("no answer"));
}

TEST(PageCalls, BuiltinCallsNeedThePermissionTable) {
    TestApp t;
    std::vector<std::string> ran;
    for (const char* window : {"wheel", "dashboard", "editor", "tool", "toast", "tray"}) {
        EXPECT_TRUE(route(t, window, {{"kind", "builtin"}, {"call", "event.listen"}}, &ran).ok()) << window;
    }
    EXPECT_TRUE(route(t, "tool", {{"kind", "builtin"}, {"call", "window.start_dragging"}}, &ran).ok());
    // Six windows listening and one drag make seven.
    EXPECT_EQ(ran.size(), 7u);

    for (const char* refused : {"window.set_size", "window.hide", "autostart.enable", "updater.install", ""}) {
        auto r = route(t, "tool", {{"kind", "builtin"}, {"call", refused}}, &ran);
        EXPECT_EQ(r.error(), std::string(refused) + " not allowed");
    }
    EXPECT_EQ(ran.size(), 7u);  // refused calls never reach the shell
}

TEST(PageCalls, OnlyTheSixWindowsMayCall) {
    TestApp t;
    EXPECT_EQ(route(t, "evil", {{"kind", "invoke"}, {"cmd", "get_state"}}).error(), "unknown window evil");
    // Labels are matched with their case, so Wheel is unknown although wheel may make this same
    // call.
    EXPECT_EQ(route(t, "Wheel", {{"kind", "builtin"}, {"call", "event.listen"}}).error(), "unknown window Wheel");
}

TEST(PageCalls, MalformedMessagesAreRefused) {
    TestApp t;
    for (const nlohmann::json& m : {nlohmann::json::array(), nlohmann::json{{"kind", "other"}}, nlohmann::json(3)})
        EXPECT_EQ(route(t, "dashboard", m).error(), "malformed call");
}

TEST(PageCalls, CommandsGoToTheDispatcher) {
    TestApp t;
    auto r = route(t, "dashboard", {{"kind", "invoke"}, {"cmd", "get_State"}, {"args", nlohmann::json::object()}});
    EXPECT_EQ(r.error(), "Command get_State not found");
}

}  // namespace
}  // namespace corvalind
