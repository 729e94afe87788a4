/*
 * Scripts keys, button presses and cursor moves into a TriggerMachine and checks which modes it
 * sends back. The rig keeps the events from the send callback, and the tests compare them as a
 * string of digits: Shift gives 0, Ctrl 1, Alt 2 and a close 3. A mode needs a held primary
 * button, a move that reaches the threshold and then a fresh modifier press, so the order of the
 * calls is what counts. The shown flag is shared with the machine by pointer and is up once a mode
 * has gone out.
 */
#include "lib/wheel/trigger.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalind {
namespace {

// Drives a machine with a compact script and records the modes it sends.
struct Rig {
    std::vector<TriggerEvent> sent;
    std::atomic<bool> shown{false};
    bool accept_injected = false;
    int accept_reads = 0;
    // Declared after the members that its callbacks and pointer use, so they exist before it and
    // outlive it. The callbacks capture this, so a rig has to stay where it was built.
    TriggerMachine machine{[this](const TriggerEvent& e) { sent.push_back(e); },
                           [this] {
                               ++accept_reads;
                               return accept_injected;
                           },
                           &shown};
    TriggerPoint cursor{100, 100};
    int threshold = 8;

    bool key(TriggerKey k, bool down, bool injected = false) {
        // The true tells the machine that the primary button is down at the time of the key.
        return machine.key(k, down, injected, {cursor, true, threshold});
    }
    void tap(TriggerKey k, bool injected = false) {
        key(k, true, injected);
        key(k, false, injected);
    }
    void press() { machine.primary_press(cursor); }
    void move_to(int x, int y) {
        cursor = {x, y};
        machine.motion(cursor, threshold);
    }
    void drag() {
        press();
        move_to(cursor.x + threshold, cursor.y);
    }
    std::string modes() const {
        std::string out;
        for (auto& e : sent) out += char('0' + int(e.mode));
        return out;
    }
};

TEST(Trigger, ModifierTapsDuringADragSendModes) {
    Rig r;
    r.drag();
    r.tap(TriggerKey::Shift);
    r.tap(TriggerKey::Ctrl);
    // Ctrl came between, so this Shift changes the mode and sends again; a repeat of the last mode
    // sends nothing, as the next rig shows.
    r.tap(TriggerKey::Shift);
    EXPECT_EQ(r.modes(), "010");
    EXPECT_EQ(r.sent[0].x, 108);
    EXPECT_TRUE(r.shown.load());

    Rig twice;
    twice.drag();
    twice.tap(TriggerKey::Shift);
    twice.tap(TriggerKey::Shift);
    EXPECT_EQ(twice.modes(), "0");

    Rig held;  // auto-repeat sends downs without ups
    held.drag();
    for (int i = 0; i < 5; ++i) held.key(TriggerKey::Alt, true);
    EXPECT_EQ(held.modes(), "2");
}

TEST(Trigger, ModifierHeldBeforeTheDragCountsOnlyAfterItsRelease) {
    Rig r;
    r.key(TriggerKey::Shift, true);
    r.drag();
    // Still the same hold: a second down without an up is auto-repeat, so a drag that started
    // meanwhile does not make it count.
    r.key(TriggerKey::Shift, true);
    EXPECT_EQ(r.modes(), "");
    r.key(TriggerKey::Shift, false);
    r.tap(TriggerKey::Shift);
    EXPECT_EQ(r.modes(), "0");
}

TEST(Trigger, DragThresholdIsInclusivePerAxis) {
    struct Case {
        int dx, dy;
        bool started;
    };
    // The case 9,9 is about 12.7 px away and still starts nothing, because each axis is compared
    // with 10 on its own.
    for (Case c : {Case{10, 0, true}, Case{0, 10, true}, Case{-10, 0, true}, Case{9, 9, false}, Case{0, -9, false}}) {
        Rig r;
        r.threshold = 10;
        r.press();
        r.move_to(100 + c.dx, 100 + c.dy);
        r.tap(TriggerKey::Shift);
        EXPECT_EQ(r.modes(), c.started ? "0" : "") << c.dx << "," << c.dy;
    }
}

TEST(Trigger, ReleaseSendsOneCloseOnlyAfterAMode) {
    Rig r;
    r.drag();
    r.tap(TriggerKey::Shift);
    r.machine.primary_release();
    r.machine.primary_release();
    EXPECT_EQ(r.modes(), "03");

    Rig none;
    none.drag();
    none.machine.primary_release();
    EXPECT_EQ(none.modes(), "");
}

TEST(Trigger, EscapeClosesOnlyAShownWheelAndKeepsThePress) {
    Rig r;
    r.key(TriggerKey::Escape, true);
    EXPECT_EQ(r.modes(), "");

    r.drag();
    r.tap(TriggerKey::Shift);
    r.key(TriggerKey::Escape, true, /*injected=*/true);  // injected Esc always counts
    EXPECT_EQ(r.modes(), "03");
    r.tap(TriggerKey::Shift);  // same mode again during the same press: nothing
    // Alt brings the wheel back without a new press, so Escape ended the wheel but not the drag.
    r.tap(TriggerKey::Alt);
    EXPECT_EQ(r.modes(), "032");
}

TEST(Trigger, InjectedModifiersCountOnlyWhenAccepted) {
    Rig refused;
    refused.drag();
    refused.tap(TriggerKey::Shift, true);
    refused.tap(TriggerKey::Ctrl, true);
    EXPECT_EQ(refused.modes(), "");
    EXPECT_EQ(refused.accept_reads, 1);  // read once

    Rig accepted;
    accepted.accept_injected = true;
    accepted.drag();
    accepted.tap(TriggerKey::Shift, true);
    EXPECT_EQ(accepted.modes(), "0");
}

TEST(Trigger, AcceptInjectedNeedsExactlyOne) {
    // The first element names std::pair so that its type can be deduced; the plain braces after it
    // then convert to the same type.
    for (auto [value, expected] : {std::pair{"1", true}, {"true", false}, {"01", false}, {"", false}}) {
        ::setenv("CORVALIND_ACCEPT_INJECTED", value, 1);
        EXPECT_EQ(read_accept_injected_env(), expected) << value;
    }
    ::unsetenv("CORVALIND_ACCEPT_INJECTED");
    EXPECT_FALSE(read_accept_injected_env());
}

TEST(Trigger, AltIsSwallowedOnlyDuringAStartedDrag) {
    Rig r;
    r.press();
    EXPECT_FALSE(r.key(TriggerKey::Alt, true));
    EXPECT_FALSE(r.key(TriggerKey::Alt, false));
    r.move_to(120, 100);
    EXPECT_TRUE(r.key(TriggerKey::Alt, true));
    EXPECT_TRUE(r.key(TriggerKey::Alt, true));
    EXPECT_TRUE(r.key(TriggerKey::Alt, false));
    r.machine.primary_release();
    EXPECT_FALSE(r.key(TriggerKey::Alt, false));
}

TEST(Trigger, AMissedPressBeginsAtTheFirstModifier) {
    Rig r;  // button already held when the program started
    r.key(TriggerKey::Shift, true);
    r.key(TriggerKey::Shift, false);
    EXPECT_EQ(r.modes(), "");
    r.move_to(100, 130);
    r.tap(TriggerKey::Ctrl);
    EXPECT_EQ(r.modes(), "1");

    Rig up;
    // With the button up no press begins, so the 50 px between down and up are no drag.
    up.machine.key(TriggerKey::Shift, true, false, {{0, 0}, false, 8});
    up.machine.key(TriggerKey::Shift, false, false, {{50, 50}, false, 8});
    EXPECT_EQ(up.modes(), "");
}

}  // namespace
}  // namespace corvalind
