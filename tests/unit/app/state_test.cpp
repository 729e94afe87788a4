/*
 * Checks the item registry kept in AppState, where registering a path yields the next id and old
 * entries drop out beyond 256, and the values a new shared state starts with.
 */
#include "lib/app/state.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

TEST(ItemRegistry, HandsOutIncreasingIdsFromOne) {
    AppState s;
    EXPECT_EQ(register_item_path(s, "/a"), 1u);
    EXPECT_EQ(register_item_path(s, "/b"), 2u);
    EXPECT_EQ(*lookup_item_path_by_id(s, 1), "/a");
    EXPECT_EQ(*lookup_item_path_by_id(s, 2), "/b");
    EXPECT_EQ(lookup_item_path_by_id(s, 0).error(), "bad id");
    EXPECT_EQ(lookup_item_path_by_id(s, 3).error(), "bad id");
}

TEST(ItemRegistry, KeepsOnlyThe256Newest) {
    struct Case {
        int registrations;
        std::uint32_t first_kept;
    };
    // The first id kept is registrations - 256 + 1, so 1000 registrations leave 745 to 1000.
    for (Case c : {Case{256, 1}, Case{257, 2}, Case{1000, 745}}) {
        AppState s;
        for (int i = 1; i <= c.registrations; ++i) register_item_path(s, "/f" + std::to_string(i));
        SCOPED_TRACE(c.registrations);
        EXPECT_EQ(s.item_paths.size(), 256u);
        // With 256 registrations nothing has been dropped, so there is no older id to look up.
        if (c.first_kept > 1) {
            EXPECT_EQ(lookup_item_path_by_id(s, c.first_kept - 1).error(), "bad id");
        }
        for (std::uint32_t id = c.first_kept; id <= std::uint32_t(c.registrations); ++id)
            ASSERT_EQ(*lookup_item_path_by_id(s, id), "/f" + std::to_string(id));
    }
}

TEST(ItemRegistry, CounterWrapsWithoutLosingTheNewest) {
    AppState s;
    // Two steps before the counter wraps: the next ids are 0xFFFFFFFF and then 0, which becomes a
    // valid id although a fresh registry answers bad id for it.
    s.last_item_id = 0xFFFFFFFEu;
    EXPECT_EQ(register_item_path(s, "/x"), 0xFFFFFFFFu);
    EXPECT_EQ(register_item_path(s, "/y"), 0u);
    EXPECT_EQ(*lookup_item_path_by_id(s, 0), "/y");
}

TEST(AppStateDefaults, MatchTheStartValues) {
    auto shared = make_shared_state(false);
    auto s = shared->lock();
    EXPECT_FALSE(s->deck);
    EXPECT_EQ(s->generation, 0u);
    EXPECT_FALSE(s->open || s->pending || s->ready);
    EXPECT_EQ(s->legend_rect.x, 92);
    EXPECT_EQ(s->legend_rect.y, 14);
    EXPECT_EQ(s->legend_rect.w, 236);
    EXPECT_EQ(s->legend_rect.h, 46);
    EXPECT_FALSE(s->wheel_pos || s->drop_point || s->pending_tool);
}

}  // namespace
}  // namespace corvalind
