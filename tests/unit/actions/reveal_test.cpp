/*
 * Sends show_in_folder through dispatch_command with the id of a registered item and checks which
 * path the recording file manager receives and which answer or error text comes back.
 */
#include "lib/actions/reveal.hpp"

#include <gtest/gtest.h>

#include "lib/commands/dispatcher.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

Result<Answer> show_in_folder(const AppHandle& app, Answer args) {
    std::optional<Result<Answer>> answer;
    // The callback writes into a local by reference, so it must run before this function returns.
    dispatch_command(app, CommandCall{"toast", "show_in_folder", std::move(args)},
                     [&answer](Result<Answer> r) { answer.emplace(std::move(r)); });
    EXPECT_TRUE(answer.has_value());  // answered before the dispatcher returns
    return answer ? std::move(*answer) : Result<Answer>(error("no answer"));
}

TEST(ShowInFolder, RevealsTheRegisteredItem) {
    testing::TestApp t;
    // The lock is a temporary that ends with this statement, before the command is dispatched.
    const std::uint32_t id = register_item_path(*t.app.state->lock(), "/tmp/out dir/photo_webp.webp");
    auto shown = show_in_folder(t.app, {{"id", id}});
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown->is_null());
    EXPECT_EQ(t.file_manager.shown, (std::vector<std::filesystem::path>{"/tmp/out dir/photo_webp.webp"}));

    // The file manager's failure is the page's error text; an unknown id never reaches it.
    t.file_manager.failure = "xdg-open: not found";
    EXPECT_EQ(show_in_folder(t.app, {{"id", id}}).error(), "xdg-open: not found");
    EXPECT_EQ(show_in_folder(t.app, {{"id", id + 1}}).error(), "bad id");
    // Two entries: the first call and the failed one. The unknown id added none.
    EXPECT_EQ(t.file_manager.shown.size(), 2u);

    t.app.platform.file_manager = nullptr;
    EXPECT_EQ(reveal_in_explorer(t.app, "/tmp/x").error(), "no file manager is available");
}

}  // namespace
}  // namespace corvalind
