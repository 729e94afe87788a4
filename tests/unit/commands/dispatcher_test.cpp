/*
 * Exercises command dispatch from the incoming call to its single answer: looking the name up in a
 * table, reading the arguments, converting them for the command's function, and running it either
 * on the calling thread or on a pool. Tests that use the real table go through the fixture, which
 * blocks until the callback has answered and checks that it answered once. Tests about scheduling
 * and exceptions pass small tables of their own, so they decide what the command does while
 * dispatch is under way. Argument conversion is tested beneath the table, by handing functions and
 * argument specs straight to the binding. Expected error texts are compared in full, so any
 * rewording in the dispatcher has to be repeated here.
 */
#include "lib/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <set>

#include "lib/commands/command_binding.hpp"
#include "lib/commands/command_table.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using nlohmann::json;

// The app keeps a raw pointer to the shell, so the shell has to outlive it. Members are destroyed
// in reverse order of declaration, which is why app comes last.
struct Dispatch {
    testing::TempDataDir data;
    testing::RecordingShell shell;
    AppHandle app;

    Dispatch() {
        app.platform.shell = &shell;
        app.state = make_shared_state(true);
    }

    // Dispatches and waits for the one answer, counting every answer given.
    Result<Answer> call(const std::string& command, json args, const std::string& window = "editor") {
        // The counter and the promise are shared with the callback because a pool command may
        // answer from another thread, and a surplus answer could arrive after call() has returned.
        // Shared ownership keeps both alive for it.
        auto answers = std::make_shared<std::atomic<int>>(0);
        auto promise = std::make_shared<std::promise<Result<Answer>>>();
        dispatch_command(app, CommandCall{window, command, std::move(args)}, [answers, promise](Result<Answer> r) {
            // fetch_add returns the count before the increment, so only the first answer sees 0. A
            // second set_value on the same promise would throw, hence later answers are counted
            // but not stored.
            if (answers->fetch_add(1) == 0) promise->set_value(std::move(r));
        });
        auto future = promise->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << command;
        Result<Answer> result = future.get();
        // Leaves a surplus answer a moment to arrive before the count is read; without the pause,
        // one sent just after the first could go unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(answers->load(), 1) << command;
        return result;
    }

    // For commands expected to fail. If the command succeeds after all, the test is marked as
    // failed and an empty text comes back, so error() is not read from a successful result.
    std::string error_of(const std::string& command, json args) {
        auto r = call(command, std::move(args));
        EXPECT_FALSE(r.ok()) << command << " " << (r.ok() ? r->dump() : "");
        return r.ok() ? std::string() : r.error();
    }
};

TEST(Dispatcher, NamesOutsideTheTableAreNotFound) {
    Dispatch d;
    // Near misses of real names: different case, a trailing space, a longer name with a real one's
    // beginning, and the empty text. The lookup must match exactly, and the message repeats the
    // name as it was sent, so "get_state " keeps its space.
    for (const char* name : {"get_State", "quit", "", "get_state ", "GET_STATE", "tool_thumbnail_extra"})
        EXPECT_EQ(d.error_of(name, json::object()), std::string("Command ") + name + " not found");
}

TEST(Dispatcher, KnowsTheThirtyThreeCommands) {
    // Both sides are sets, so the order of the table's rows doesn't matter here. Adding, removing
    // or renaming a command means editing this list too.
    const std::set<std::string> expected = {
        "get_state",         "dashboard_state", "show_dashboard",    "tray_hide",        "quit_app",
        "open_support",      "set_sounds",      "set_suffix_out",    "set_theme",        "set_appearance",
        "set_language",      "set_autostart",   "check_update",      "install_update",   "wheel_ready",
        "wheel_legend_rect", "show_in_folder",  "editor_load",       "editor_load_full", "editor_has_alpha",
        "editor_hide",       "abstract_bgs",    "compress_estimate", "save_compress",    "save_bytes",
        "save_crop",         "save_resize",     "save_ops",          "tool_apply",       "tool_cancel",
        "tool_resize",       "tool_thumb",      "toast_rect"};
    std::set<std::string> names;
    for (const CommandRow& row : command_table()) {
        // The bounds are the lengths of the shortest and longest names: quit_app has 8 characters,
        // wheel_legend_rect has 17. A new name outside that range needs new bounds as well as a
        // new entry above.
        EXPECT_GE(row.name.size(), 8u);
        EXPECT_LE(row.name.size(), 17u);
        names.insert(std::string(row.name));
    }
    EXPECT_EQ(names, expected);
}

TEST(Dispatcher, ArgumentErrorsHaveTheExactTexts) {
    Dispatch d;
    const std::string prefix = "invalid args `id` for command `editor_load`: ";
    struct Case {
        json args;
        std::string reason;
    };
    // An array or an empty object counts as a missing key, while a bytes payload gets a text of
    // its own. For the value, 4294967296 is one more than 32 bits can hold, and 3.0 is refused
    // although it is whole, because it was written as a floating point number.
    const Case cases[] = {
        {json::object(), "command editor_load missing required key id"},
        {json::array({3}), "command editor_load missing required key id"},
        {json::binary({1, 2, 3}),
         "command editor_load expected a value for key id but the IPC call used a bytes payload"},
        {json::parse(R"({"id":"3"})"), "invalid type: string \"3\", expected an unsigned 32-bit integer"},
        {json::parse(R"({"id":-1})"), "invalid value: integer `-1`, expected an unsigned 32-bit integer"},
        {json::parse(R"({"id":4294967296})"),
         "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {json::parse(R"({"id":3.5})"), "invalid type: floating point `3.5`, expected an unsigned 32-bit integer"},
        {json::parse(R"({"id":3.0})"), "invalid type: floating point `3.0`, expected an unsigned 32-bit integer"},
        {json::parse(R"({"id":null})"), "invalid type: null, expected an unsigned 32-bit integer"},
        {json::parse(R"({"id":true})"), "invalid type: boolean `true`, expected an unsigned 32-bit integer"},
        {json::parse(R"({"id":[1]})"), "invalid type: sequence, expected an unsigned 32-bit integer"},
    };
    for (const Case& c : cases) EXPECT_EQ(d.error_of("editor_load", c.args), prefix + c.reason) << c.args.dump();

    // 256 is one past the 8-bit maximum. No item is registered in this test, yet the answer is
    // about `quality` and not about the id: arguments are read before the item is looked up.
    EXPECT_EQ(d.error_of("compress_estimate", json::parse(R"({"id":1,"quality":256,"maxEdge":0})")),
              "invalid args `quality` for command `compress_estimate`: invalid value: integer `256`, expected an "
              "unsigned 8-bit integer");
    EXPECT_EQ(d.error_of("set_sounds", json::parse(R"({"on":"true"})")),
              "invalid args `on` for command `set_sounds`: invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(d.error_of("tool_thumb", json::parse(R"({"path":7})")),
              "invalid args `path` for command `tool_thumb`: invalid type: integer `7`, expected a string");
    // A numeric text is not converted: "1" stays a string and is refused where a number is wanted.
    EXPECT_EQ(d.error_of("wheel_legend_rect", json::parse(R"({"x":"1","y":2,"w":3,"h":4})")),
              "invalid args `x` for command `wheel_legend_rect`: invalid type: string \"1\", expected a number");
    // Keys are read in the table's order: the first failing one answers.
    EXPECT_EQ(d.error_of("wheel_legend_rect", json::parse(R"({"y":2})")),
              "invalid args `x` for command `wheel_legend_rect`: command wheel_legend_rect missing required key x");
    EXPECT_EQ(d.error_of("save_crop", json::parse(R"({"id":1,"x":0,"y":0,"w":-1})")),
              "invalid args `w` for command `save_crop`: invalid value: integer `-1`, expected an unsigned 32-bit "
              "integer");
    // A call without arguments needs no object: its reads are none.
    EXPECT_TRUE(d.call("get_state", json::binary({1})).ok());
}

// Calls the binding directly with test functions in place of the real commands, so the converted
// values can be inspected on arrival and each kind of return value can be followed into its
// answer.
TEST(Dispatcher, AcceptedValuesReachTheCommandConverted) {
    using command_binding::call_with;
    Dispatch d;
    {
        // The inner block releases the state before the calls below begin; holding the lock across
        // them could block a binding that needs the same state to resolve an id.
        auto s = d.app.state->lock();
        register_item_path(*s, "/tmp/a.png");
    }
    // The specs stand in the same order as the function's parameters after the app handle: the
    // first spec fills the first of those parameters, and so on.
    auto bind = [&](const char* command, const char* args, auto fn, auto... specs) {
        return call_with(d.app, CommandCall{"editor", command, json::parse(args)}, fn, specs...);
    };

    // The two calls cover both ends of the ranges: 0 and 255 for the 8-bit value, 0 and 4294967295
    // for the 32-bit one. None of these may be refused or cut short.
    for (const char* args : {R"({"id":1,"quality":0,"maxEdge":0})", R"({"id":1,"quality":255,"maxEdge":4294967295})"}) {
        // Starts at 1, which neither call sends, so a function that never ran can't pass the
        // comparison below.
        std::uint8_t quality = 1;
        auto r = bind(
            "compress_estimate", args,
            [&](const AppHandle&, const ItemPath& item, std::uint8_t q, std::uint32_t) -> Result<Answer> {
                quality = q;
                // Each inner list is a pair that begins with a string, so the JSON library builds
                // an object from them, with the members path and id.
                return Answer{{"path", item.path}, {"id", item.id}};
            },
            item("id"), u8("quality"), u32("maxEdge"));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, Answer::parse(R"({"path":"/tmp/a.png","id":1})"));
        EXPECT_EQ(quality, json::parse(args)["quality"].get<int>());
    }

    // Extra members are ignored; an integer is taken for a double.
    double w = 0;
    auto rect = bind(
        "wheel_legend_rect", R"({"x":92,"y":-3,"w":236,"h":46.5,"foo":1})",
        [&](const AppHandle&, double, double y, double width, double h) -> Status {
            w = width;
            EXPECT_EQ(y, -3.0);
            EXPECT_EQ(h, 46.5);
            return {};
        },
        real("x"), real("y"), real("w"), real("h"));
    ASSERT_TRUE(rect.ok());
    // A command that returns only a Status has no value to give, so its success is answered with
    // null.
    EXPECT_TRUE(rect->is_null());
    EXPECT_EQ(w, 236.0);

    // Any JSON value is taken unchanged; an optional text answers the text or null.
    auto ops = bind(
        "save_ops", R"({"id":1,"tool":"adjust","params":[1,"x",null]})",
        [](const AppHandle&, const ItemPath&, const std::string& tool, const json& params) -> Result<Answer> {
            // The first element is a plain string and not a pair, so this list becomes an array of
            // two: the tool name, then the params nested as they came.
            return Answer{tool, Answer(params)};
        },
        item("id"), text("tool"), any("params"));
    EXPECT_EQ(*ops, json::parse(R"(["adjust",[1,"x",null]])"));
    auto none = bind("check_update", "{}", [](const AppHandle&) -> Result<std::optional<std::string>> {
        return std::optional<std::string>();
    });
    EXPECT_TRUE(none->is_null());
    auto version = bind("check_update", "{}", [](const AppHandle&) -> Result<std::optional<std::string>> {
        return std::optional<std::string>("1.1.0");
    });
    EXPECT_EQ(*version, json("1.1.0"));
    // A command's own failure comes back unchanged.
    auto failed = bind(
        "tool_apply", R"({"params":null})",
        [](const AppHandle&, const json&) -> Status { return error("job refused"); }, any("params"));
    EXPECT_EQ(failed.error(), "job refused");
}

// The ids here are well-formed 32-bit numbers that were never registered. They pass the argument
// reads and fail at the item lookup, which has its own short text without the "invalid args"
// prefix.
TEST(Dispatcher, UnregisteredIdsAnswerBadIdAfterTheArgumentReads) {
    Dispatch d;
    for (const char* command : {"editor_load", "editor_load_full", "editor_has_alpha", "show_in_folder"})
        EXPECT_EQ(d.error_of(command, json::parse(R"({"id":3})")), "bad id") << command;
    EXPECT_EQ(d.error_of("save_resize", json::parse(R"({"id":9,"w":1,"h":2})")), "bad id");
    // An argument error comes first.
    EXPECT_EQ(d.error_of("save_resize", json::parse(R"({"id":9,"w":1})")),
              "invalid args `h` for command `save_resize`: command save_resize missing required key h");
}

TEST(Dispatcher, PoolCommandsLeaveOthersAnswering) {
    // A slow check stays pending while a quick command answers at once.
    std::latch release(1);
    // The row's function captures nothing, so it can't reach the local latch directly. A static
    // pointer needs no capture and gives it the way in.
    static std::latch* gate = nullptr;
    gate = &release;
    const CommandRow table[] = {
        {"check_update", CommandRuns::OnPool,
         [](const AppHandle&, const CommandCall&) -> Result<Answer> {
             // Holds the pool thread until the test counts the latch down, so the slow command is
             // certainly unfinished while the quick one runs.
             gate->wait();
             return Answer("2.0.0");
         }},
        {"get_state", CommandRuns::Inline,
         [](const AppHandle&, const CommandCall&) -> Result<Answer> {
             return Answer(1);
         }},
    };
    Dispatch d;
    // The callback refers to these locals by reference, so the test must not end before the slow
    // answer has come in.
    std::promise<Result<Answer>> slow;
    std::atomic<int> slow_answers = 0;
    dispatch_with_table(table, d.app, {"dashboard", "check_update", json::object()}, [&](Result<Answer> r) {
        if (slow_answers++ == 0) slow.set_value(std::move(r));
    });
    auto slow_future = slow.get_future();

    // A plain bool is enough: an inline command calls back on this same thread, before dispatch
    // returns.
    bool quick_answered = false;
    dispatch_with_table(table, d.app, {"dashboard", "get_state", json::object()},
                        [&](Result<Answer> r) { quick_answered = r.ok() && *r == json(1); });
    EXPECT_TRUE(quick_answered);  // answered before dispatch returned
    // The slow answer must still be absent here. Had the pool row run inline, the dispatch above
    // would have blocked on the latch and never reached this line.
    EXPECT_EQ(slow_future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    // From here on the pool command can finish. The latch has to be opened before the long wait,
    // which would otherwise run into its timeout.
    release.count_down();
    ASSERT_EQ(slow_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(*slow_future.get(), json("2.0.0"));
    EXPECT_EQ(slow_answers.load(), 1);

    // The rows above belong to this test alone, so the real table is asked separately whether its
    // long-running commands are marked for the pool.
    for (const char* name : {"check_update", "install_update", "editor_load_full"})
        EXPECT_EQ(find_command(command_table(), name)->runs, CommandRuns::OnPool) << name;
}

TEST(Dispatcher, AThrowingCommandStillAnswersOnce) {
    const CommandRow table[] = {
        {"editor_load", CommandRuns::Inline,
         [](const AppHandle&, const CommandCall&) -> Result<Answer> {
             // A number has no members, so at("x") throws. The dispatcher has to turn the
             // exception into an error answer; otherwise it would leave dispatch and the caller
             // would get no answer.
             return Answer(1).at("x");
         }},
    };
    Dispatch d;
    int answers = 0;
    std::string text;
    dispatch_with_table(table, d.app, {"editor", "editor_load", json::object()}, [&](Result<Answer> r) {
        ++answers;
        text = r.ok() ? "" : r.error();
    });
    EXPECT_EQ(answers, 1);
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest open, where the exception's own wording belongs.
    EXPECT_EQ(text.rfind("editor_load failed: ", 0), 0u) << text;
}

}  // namespace
}  // namespace corvalind
