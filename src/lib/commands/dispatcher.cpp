/*
 * Looks a command up by name in a constant table and runs its row, either before returning or as a
 * pool task. Each row passes a command function and its argument keys to call_with, which reads
 * the arguments, resolves item ids, calls the function and converts its result. Both paths go
 * through run_guarded, which turns exceptions into error answers. Inline rows and unknown names
 * are answered on the calling thread, the other rows from their pool task.
 */
#include "lib/commands/dispatcher.hpp"

#include <exception>
#include <memory>

#include "lib/commands/command_binding.hpp"
#include "lib/commands/command_table.hpp"
#include "lib/commands/setting_commands.hpp"
#include "lib/commands/shell_commands.hpp"
#include "lib/commands/tool_commands.hpp"
#include "lib/commands/update_commands.hpp"
#include "lib/commands/wheel_commands.hpp"
#include "lib/editor/editor_commands.hpp"
#include "lib/runtime/task_pool.hpp"

namespace corvalind {

namespace {

using command_binding::call_with;
using Call = const CommandCall&;
using App = const AppHandle&;
constexpr CommandRuns Inline = CommandRuns::Inline;
constexpr CommandRuns OnPool = CommandRuns::OnPool;

// Arguments in the order they are read.
constexpr CommandRow k_commands[] = {
    {"get_state", Inline,
     [](App a, Call c) {
         // The lambdas capture nothing, so each converts to a plain CommandRunner pointer and the
         // table can be constexpr. With no keys listed, the call's arguments are not looked at.
         return call_with(a, c, cmd_get_state);
     }},
    {"dashboard_state", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_dashboard_state);
     }},
    {"show_dashboard", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_show_dashboard);
     }},
    {"tray_hide", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_tray_hide);
     }},
    {"quit_app", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_quit_app);
     }},
    {"open_support", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_open_support);
     }},
    {"set_sounds", Inline,
     [](App a, Call c) {
         // If `on` cannot be read, call_with answers that error and the setter is not called.
         return call_with(a, c, cmd_set_sounds, flag("on"));
     }},
    {"set_suffix_out", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_set_suffix_out, flag("on"));
     }},
    {"set_theme", Inline,
     [](App a, Call c) {
         // Any readable text passes here; mapping it into the allowed set is left to the command.
         return call_with(a, c, cmd_set_theme, text("theme"));
     }},
    {"set_appearance", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_set_appearance, text("appearance"));
     }},
    {"set_language", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_set_language, text("language"));
     }},
    {"set_autostart", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_set_autostart, flag("on"));
     }},
    {"check_update", OnPool,
     [](App a, Call c) {
         // The whole row runs in the pool task, so for OnPool rows argument reading and item
         // lookup happen there too, not on the dispatching thread.
         return call_with(a, c, cmd_check_update);
     }},
    {"install_update", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_install_update);
     }},
    {"wheel_ready", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_wheel_ready);
     }},
    {"wheel_legend_rect", Inline,
     [](App a, Call c) {
         // Values reach the function by position, not by key. Keys of the same type, such as
         // these, could be swapped and still compile, so their order must match the parameters.
         return call_with(a, c, cmd_wheel_legend_rect, real("x"), real("y"), real("w"), real("h"));
     }},
    {"toast_rect", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_toast_rect, real("x"), real("y"), real("w"), real("h"), real("r"));
     }},
    {"show_in_folder", Inline,
     [](App a, Call c) {
         // The page sends a number, but the command receives an ItemPath; when the lookup fails,
         // its error is the answer and the command does not run.
         return call_with(a, c, cmd_show_in_folder, item("id"));
     }},
    {"editor_load", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_editor_load, item("id"));
     }},
    {"editor_load_full", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_editor_load_full, item("id"));
     }},
    {"editor_has_alpha", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_editor_has_alpha, item("id"));
     }},
    {"editor_hide", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_editor_hide);
     }},
    {"abstract_bgs", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_abstract_bgs);
     }},
    {"compress_estimate", OnPool,
     [](App a, Call c) {
         // Lookup waits until all three arguments are read: with an id that has no item and an
         // unreadable `maxEdge`, the answer is the `maxEdge` error.
         return call_with(a, c, cmd_compress_estimate, item("id"), u8("quality"), u32("maxEdge"));
     }},
    {"save_compress", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_save_compress, item("id"), u8("quality"), u32("maxEdge"));
     }},
    {"save_bytes", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_save_bytes, item("id"), text("pngB64"), text("kind"));
     }},
    {"save_crop", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_save_crop, item("id"), u32("x"), u32("y"), u32("w"), u32("h"), u32("radius"));
     }},
    {"save_resize", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_save_resize, item("id"), u32("w"), u32("h"));
     }},
    {"save_ops", OnPool,
     [](App a, Call c) {
         // `params` is handed over as JSON, so checking its members is the command's job.
         return call_with(a, c, cmd_save_ops, item("id"), text("tool"), any("params"));
     }},
    {"tool_apply", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_tool_apply, any("params"));
     }},
    {"tool_cancel", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_tool_cancel);
     }},
    {"tool_resize", Inline,
     [](App a, Call c) {
         return call_with(a, c, cmd_tool_resize, real("height"));
     }},
    {"tool_thumb", OnPool,
     [](App a, Call c) {
         return call_with(a, c, cmd_tool_thumb, text("path"));
     }},
};

// A command that throws still answers, once, with the reason.
Result<Answer> run_guarded(const CommandRow& row, const AppHandle& app, const CommandCall& call) {
    // An exception would otherwise escape into the dispatcher's caller or the pool, leaving the
    // page without an answer. If save_ops throws "bad size", the page gets "save_ops failed: bad
    // size".
    try {
        return row.run(app, call);
    } catch (const std::exception& e) {
        return error(std::string(row.name) + " failed: " + e.what());
    } catch (...) {
        return error(std::string(row.name) + " failed");
    }
}

}  // namespace

// The table has static storage, so the span and pointers to its rows stay valid for the whole run.
std::span<const CommandRow> command_table() { return k_commands; }

// Exact, case-sensitive match over a linear scan. If a name appeared twice, the first row would
// win. The result points into `table`, and null means there is no such command.
const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name) {
    for (const CommandRow& row : table)
        if (row.name == name) return &row;
    return nullptr;
}

// `table` must outlive the pool tasks started from it, because they keep a pointer to their row,
// not a copy.
void dispatch_with_table(std::span<const CommandRow> table, const AppHandle& app, CommandCall call, AnswerFn answer) {
    const CommandRow* row = find_command(table, call.command);
    if (!row) {
        answer(error("Command " + call.command + " not found"));
        return;
    }
    if (row->runs == CommandRuns::Inline) {
        answer(run_guarded(*row, app, call));
        return;
    }
    // The task may run after this function has returned, so it owns its own app handle, call and
    // answer callback. `row` points into the table, not into `call`, so moving the call leaves it
    // valid.
    run_on_pool(
        [row, app, call = std::move(call), answer = std::move(answer)] { answer(run_guarded(*row, app, call)); });
}

void dispatch_command(const AppHandle& app, CommandCall call, AnswerFn answer) {
    dispatch_with_table(command_table(), app, std::move(call), std::move(answer));
}

}  // namespace corvalind
