/*
 * Checks a store that keeps bytes for a window under a random-looking token until they are fetched
 * once, expire or lose their window. Putting returns the token, and taking needs both that token
 * and the window it was put for. The time is passed in with these calls, so the tests reach an
 * expiry without sleeping.
 */
#include "base/handoff_store.hpp"

#include <gtest/gtest.h>

using namespace corvalind;
using namespace std::chrono_literals;

namespace {

// A fixed start for the lifetimes; later moments are written as t0 plus seconds.
const HandoffStore::Clock::time_point t0{};

std::string put(HandoffStore& store, const std::string& window, const std::string& bytes,
                HandoffStore::Clock::time_point now = t0) {
    auto token = store.put(window, Handoff{{bytes.begin(), bytes.end()}, "text/plain"}, now);
    EXPECT_TRUE(token.ok());
    return token.ok() ? *token : std::string();
}

}  // namespace

TEST(HandoffStore, HandsTheBytesOutOnceAndOnlyToTheirWindow) {
    HandoffStore store;
    const std::string token = put(store, "editor", "picture");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(put(store, "editor", "other"), token);

    // A refused take must leave the entry in place: the right window still gets it two steps
    // further down.
    EXPECT_FALSE(store.take("wheel", token, t0)) << "another window's token";
    EXPECT_FALSE(store.take("editor", std::string(32, 'f'), t0)) << "an unknown token";
    const auto taken = store.take("editor", token, t0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(std::string(taken->bytes.begin(), taken->bytes.end()), "picture");
    EXPECT_EQ(taken->content_type, "text/plain");
    EXPECT_FALSE(store.take("editor", token, t0)) << "a second fetch";
}

TEST(HandoffStore, EntriesGoAfterTheirLifetimeOrWithTheirWindow) {
    HandoffStore store(10s);
    const std::string late = put(store, "editor", "a");
    const std::string in_time = put(store, "editor", "b");
    EXPECT_TRUE(store.take("editor", in_time, t0 + 9s));
    // The lifetime's end is excluded: with 10 s, an entry is handed out at 9 s and gone at exactly
    // 10 s.
    EXPECT_FALSE(store.take("editor", late, t0 + 10s));

    const std::string hidden = put(store, "editor", "c");
    const std::string kept = put(store, "tool", "d");
    store.drop_window("editor");
    EXPECT_FALSE(store.take("editor", hidden, t0));
    EXPECT_TRUE(store.take("tool", kept, t0));
}
