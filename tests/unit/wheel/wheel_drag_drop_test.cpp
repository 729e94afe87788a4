/*
 * Plays drag events against a test app and checks the wheel's state, the events sent to its page
 * and the window's shape. A wheel starts out pending; the first Enter with paths opens it and
 * fills in its segments, Over then reports the segment under the cursor, and a Drop yields that
 * segment's index. State is read and changed under the lock of app.state, while the fake shell
 * records the events and holds timers back until a test fires them. Paths under /nowhere do not
 * exist: their extension alone decides the segments.
 */
#include "lib/wheel/wheel_drag_drop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/settings/settings.hpp"
#include "lib/wheel/wheel_segments.hpp"
#include "lib/wheel/wheel_show_close.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

using platform::DragDropEvent;
using platform::DragDropKind;
using testing::TestApp;
using namespace std::chrono_literals;

// The point is relative to the window and in physical pixels: at scale 2, x = 620 means the
// logical 310.
DragDropEvent drag(DragDropKind kind, std::vector<std::filesystem::path> paths = {}, double x = 0, double y = 0) {
    return {kind, std::move(paths), x, y};
}

// A shown wheel that the drag has not entered yet.
void show_wheel(TestApp& t) {
    // Changes the state only, without placing a window or starting a timer as a real trigger does,
    // so the timers and events a test sees come from the drag.
    auto s = t.app.state->lock();
    s->generation += 1;
    s->pending = true;
    s->mode = WheelMode::Formats;
}

std::vector<testing::RecordedEvent> events_named(TestApp& t, const std::string& name) {
    // Copies are taken under the shell's lock, so the result stays as it is when more events are
    // recorded.
    std::lock_guard g(t.shell.mutex);
    std::vector<testing::RecordedEvent> out;
    for (auto& e : t.shell.events)
        if (e.name == name) out.push_back(e);
    return out;
}

TEST(WheelSegmentsPayload, NotesAndSegmentsForEveryKindOfItem) {
    TestApp t;
    // The lengths come back as "size" in the payloads: 1000 here, 2 for "MZ", 0 for the empty clip
    // and for the folder.
    t.data.write("photo.png", std::string(1000, 'x'));
    t.data.write("setup.exe", "MZ");
    t.data.write("notes.md", "# a");
    t.data.write("data.csv", "a,b");
    t.data.write("film.srt", "1");
    t.data.write("clip.mp4", "");
    std::filesystem::create_directory(t.data / "Holiday");
    const std::string actions = R"(["Copy","Copy path","Move to","Copy to","Terminal","Show"])";
    struct Row {
        const char* item;
        WheelMode mode;
        // Compared as a whole string, so the order of the fields counts too. "opens" runs parallel
        // to "segs": nine flags for the nine video tools.
        std::string payload;
    };
    const Row rows[] = {
        {"photo.png", WheelMode::Formats,
         R"({"segs":["JPG","WEBP","AVIF","BMP","TIFF","ICO","PDF"],"opens":[false,false,false,false,false,false,false],"mode":"formats","note":"","name":"photo.png","family":"image","size":1000,"count":1})"},
        {"Holiday", WheelMode::Formats,
         R"({"segs":[],"opens":[],"mode":"formats","note":"Folders · Alt for file actions","name":"Holiday","family":"Folders","size":0,"count":1})"},
        {"Holiday", WheelMode::Tools,
         R"({"segs":[],"opens":[],"mode":"tools","note":"No tools for this file · Shift for formats","name":"Holiday","family":"Folders","size":0,"count":1})"},
        {"Holiday", WheelMode::Actions,
         R"({"segs":)" + actions + R"(,"opens":[false,false,false,false,false,false])" +
             R"(,"mode":"actions","note":"","name":"Holiday","family":"Folders","size":0,"count":1})"},
        {"setup.exe", WheelMode::Formats,
         R"({"segs":[],"opens":[],"mode":"formats","note":"Can't convert .exe · Alt for file actions","name":"setup.exe","family":"Can't convert .exe","size":2,"count":1})"},
        {"notes.md", WheelMode::Tools,
         R"({"segs":[],"opens":[],"mode":"tools","note":"No tools for this file · Shift for formats","name":"notes.md","family":"doc","size":3,"count":1})"},
        {"data.csv", WheelMode::Tools,
         R"({"segs":[],"opens":[],"mode":"tools","note":"No tools for this file · Shift for formats","name":"data.csv","family":"sheet","size":3,"count":1})"},
        {"film.srt", WheelMode::Tools,
         R"({"segs":[],"opens":[],"mode":"tools","note":"No tools for this file · Shift for formats","name":"film.srt","family":"sub","size":1,"count":1})"},
        {"clip.mp4", WheelMode::Tools,
         R"({"segs":["Mute","Snapshot","Metadata","Compress","Edit Tags","Trim","Split At","Speed","Join"],"opens":[false,true,false,true,true,true,true,true,false],"mode":"tools","note":"","name":"clip.mp4","family":"video","size":0,"count":1})"},
    };
    for (const auto& row : rows) {
        {
            std::lock_guard g(t.shell.mutex);
            // Without this the opening events of earlier rows would be counted again below.
            t.shell.events.clear();
        }
        {
            auto s = t.app.state->lock();
            // The previous row left the wheel open, and an Enter on an open wheel changes nothing.
            s->open = false;
        }
        show_wheel(t);
        // Has to follow show_wheel, which sets the mode to Formats, and come before the Enter,
        // which builds the segments for the mode it finds.
        t.app.state->lock()->mode = row.mode;
        handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {t.data / row.item}));
        auto opened = events_named(t, "cv:wheel-open");
        // An ASSERT, because opened[0] below must not be read from an empty list.
        ASSERT_EQ(opened.size(), 1u) << row.item;
        EXPECT_EQ(opened[0].payload, row.payload) << row.item;
    }
}

TEST(WheelSegmentsPayload, ModeKeysRebuildAndTheLookFollowsTheSettings) {
    TestApp t;
    show_wheel(t);
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {"/nowhere/a.pdf"}));
    EXPECT_TRUE(t.app.state->lock()->deck);
    // The five are the targets of a PDF: PNG, JPG, TXT, DOCX and EPUB.
    EXPECT_EQ(t.shell.windows["wheel"].shape.polygons.size(), 5u);  // a card per segment

    save_setting("theme", "classic");
    {
        auto s = t.app.state->lock();
        s->mode = WheelMode::Tools;
        // Works on the state that the caller has locked, so one guard covers the change of mode,
        // the rebuild and the checks.
        build_and_emit_wheel_segments(t.app, *s, "cv:wheel-segs");
        EXPECT_EQ(s->segs, (std::vector<std::string>{"Split", "Merge", "Pages", "Compress"}));
        EXPECT_FALSE(s->deck);
        // Back to formats: the targets found at the Enter.
        s->mode = WheelMode::Formats;
        // No new Enter is needed for this: the rebuild goes by the mode and by what the state
        // still holds of the dragged file.
        build_and_emit_wheel_segments(t.app, *s, "cv:wheel-segs");
        EXPECT_EQ(s->segs, (std::vector<std::string>{"PNG", "JPG", "TXT", "DOCX", "EPUB"}));
    }
    auto segs = events_named(t, "cv:wheel-segs");
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_NE(segs[0].payload.find(R"("mode":"tools")"), std::string::npos);
    // The classic disc replaces the deck cards in the window's shape.
    EXPECT_TRUE(t.shell.windows["wheel"].shape.polygons.empty());
    EXPECT_EQ(t.shell.windows["wheel"].shape.ellipses.at(0).left, 35);
}

TEST(WheelSegmentsPayload, WithoutTheWindowTheStateStillChanges) {
    TestApp t;
    t.shell.windows.erase("wheel");
    show_wheel(t);
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {"/nowhere/a.mp3"}));
    // The seven targets are stored even though no window is there to receive an event.
    EXPECT_EQ(t.app.state->lock()->segs.size(), 7u);
    EXPECT_TRUE(t.shell.event_names().empty());
}

TEST(WheelDragDrop, TheFirstEnterFillsTheWheelAndLaterOnesChangeNothing) {
    TestApp t;
    t.data.write("a.png", std::string(300, 'a'));
    t.data.write("b.txt", std::string(45, 'b'));
    std::filesystem::create_directory(t.data / "dir");
    t.data.write("dir/inside.bin", std::string(5000, 'c'));
    show_wheel(t);
    // Read after show_wheel has raised the number, so the step checked below belongs to the Enter.
    const std::uint64_t before = t.app.state->lock()->generation;
    handle_wheel_drag_drop(t.app,
                           drag(DragDropKind::Enter, {t.data / "a.png", t.data / "b.txt", t.data / "dir", "/gone.x"}));
    // Neither the name nor the size of b.txt may replace what the first Enter stored.
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {t.data / "b.txt"}));
    auto s = t.app.state->lock();
    EXPECT_TRUE(s->open);
    EXPECT_FALSE(s->pending);
    EXPECT_EQ(s->family, "image");
    EXPECT_EQ(s->name, "a.png");
    EXPECT_EQ(s->count, 4u);
    // 300 for a.png plus 45 for b.txt. The folder and /gone.x still count as items, hence the
    // count of 4.
    EXPECT_EQ(s->size, 345u);  // a folder's contents and unreadable paths add nothing
    // One step for two Enters: the first raises the generation, the second leaves it.
    EXPECT_EQ(s->generation, before + 1);
    EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"cv:wheel-open"}));
}

TEST(WheelDragDrop, AnEnterWithoutPathsClosesTheWheel) {
    TestApp t;
    show_wheel(t);
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter));
    // Checked before the timers run: the state changes at once, while the page hears of the close
    // from a timer.
    EXPECT_FALSE(t.app.state->lock()->pending);
    t.shell.fire_timers();
    EXPECT_EQ(t.shell.event_names(), (std::vector<std::string>{"cv:wheel-close"}));
}

TEST(WheelDragDrop, EveryOverSendsOneHighlightAndLeaveClearsIt) {
    TestApp t;
    t.app.state->lock()->deck = false;
    show_wheel(t);
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Over, {}, 210, 150));  // not open yet: nothing
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {"/nowhere/photo.png"}));
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Over, {}, 210, 150));
    // The same point again sends the same highlight again; repeats are not filtered out.
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Over, {}, 210, 150));
    t.shell.windows["wheel"].scale = 2;
    // That is 100 px right of the hub's centre at (210, 262), so 90 degrees clockwise. Seven
    // segments take about 51.4 degrees each with the first centred at the top, so 90 / 51.4 = 1.75
    // rounds to index 2, AVIF.
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Over, {}, 420 + 200, 524));  // logical (310, 262)
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Over, {}, 420, 524));  // the hub
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Leave));
    std::vector<std::string> payloads;
    for (auto& e : events_named(t, "cv:wheel-seg")) payloads.push_back(e.payload);
    // Seven calls give five events: the Over before the opening and the Enter itself send no
    // highlight. The hub and the Leave both report -1 with an empty label.
    EXPECT_EQ(payloads, (std::vector<std::string>{R"({"idx":0,"label":"JPG"})", R"({"idx":0,"label":"JPG"})",
                                                  R"({"idx":2,"label":"AVIF"})", R"({"idx":-1,"label":""})",
                                                  R"({"idx":-1,"label":""})"}));
    EXPECT_TRUE(t.app.state->lock()->open);  // Leave keeps the wheel open
}

TEST(WheelDragDrop, DropStoresThePointInScreenPixelsAndHitTestsLogically) {
    TestApp t;
    t.app.state->lock()->deck = false;
    t.shell.windows["wheel"].scale = 1.5;
    t.shell.windows["wheel"].position = {100, 200};
    show_wheel(t);
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {"/nowhere/photo.png"}));
    // (300, 393) is the logical (200, 262), in the hub: no segment.
    EXPECT_EQ(take_wheel_drop(t.app, drag(DragDropKind::Drop, {"/nowhere/photo.png"}, 300, 393)), -1);
    // The window's position plus the unscaled point: 100 + 300 and 200 + 393.
    EXPECT_EQ(t.app.state->lock()->drop_point, (ScreenPoint{400, 593}));

    t.app.state->lock()->open = false;  // closed by that drop
    show_wheel(t);
    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {"/nowhere/photo.png"}));
    t.app.state->lock()->open = false;  // the release's close came first
    // Logical (210, 112): the top segment; unscaled it would be the second.
    EXPECT_EQ(take_wheel_drop(t.app, drag(DragDropKind::Drop, {"/nowhere/photo.png"}, 315, 168)), 0);
    EXPECT_EQ(t.app.state->lock()->drop_point, (ScreenPoint{415, 368}));
}

TEST(WheelDragDrop, OnlyADropAfterAnEnterWithPathsOfThisWheelDispatches) {
    TestApp t;
    // With the page ready, the trigger shows the wheel directly instead of polling for it first.
    t.app.state->lock()->ready = true;
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    EXPECT_EQ(take_wheel_drop(t.app, drag(DragDropKind::Drop, {"/nowhere/a.png"}, 210, 100)), std::nullopt);
    // A refused drop leaves no point behind either.
    EXPECT_FALSE(t.app.state->lock()->drop_point);

    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {"/nowhere/a.png"}));
    schedule_wheel_close(t.app, 0);
    // A new wheel that the drag never entered: the earlier Enter does not count.
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    EXPECT_EQ(take_wheel_drop(t.app, drag(DragDropKind::Drop, {"/nowhere/a.png"}, 210, 100)), std::nullopt);

    handle_wheel_drag_drop(t.app, drag(DragDropKind::Enter, {"/nowhere/a.png"}));
    // Only the presence of a result matters here; which segment was hit is checked in the test
    // above.
    EXPECT_TRUE(take_wheel_drop(t.app, drag(DragDropKind::Drop, {"/nowhere/a.png"}, 210, 100)).has_value());
    // The drop used it up.
    EXPECT_EQ(take_wheel_drop(t.app, drag(DragDropKind::Drop, {"/nowhere/a.png"}, 210, 100)), std::nullopt);
}

TEST(WheelDragDrop, TheWindowHandlerClosesTheWheelAtOnceOnADrop) {
    TestApp t;
    show_wheel(t);
    t.shell.add_window_event_handler("wheel", wheel_window_event_closure(t.app));
    platform::WindowEvent enter{platform::WindowEventKind::DragDrop};
    enter.drag = drag(DragDropKind::Enter, {"/nowhere/a.png"});
    // The handler just added is the last in the list; calling it directly plays the part of the
    // window system.
    t.shell.windows["wheel"].handlers.back()(enter);
    EXPECT_TRUE(t.app.state->lock()->open);
    // Other window events are no drags.
    EXPECT_FALSE(convert_wheel_window_event(platform::WindowEvent{platform::WindowEventKind::FocusLost}));

    platform::WindowEvent drop{platform::WindowEventKind::DragDrop};
    drop.drag = drag(DragDropKind::Drop, {"/nowhere/a.png"}, 210, 262);  // the hub: nothing to run
    t.shell.windows["wheel"].handlers.back()(drop);
    // Closed before any timer has run, so the state does not wait for the close event that the
    // page gets below.
    EXPECT_FALSE(t.app.state->lock()->open);
    t.shell.fire_timers();
    EXPECT_EQ(events_named(t, "cv:wheel-close").size(), 1u);
}

// Fractions are cut off toward zero, values out of range stop at the nearest limit and NaN becomes
// 0. A plain cast of the last three inputs to int would be undefined behaviour.
TEST(WheelDragDrop, SaturatingConversion) {
    EXPECT_EQ(saturating_int32(12.9), 12);
    EXPECT_EQ(saturating_int32(-12.9), -12);
    EXPECT_EQ(saturating_int32(1e12), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
    // have another type.
    EXPECT_EQ(saturating_int32(-1e12), -2147483647 - 1);
    EXPECT_EQ(saturating_int32(std::nan("")), 0);
}

}  // namespace
}  // namespace corvalind
