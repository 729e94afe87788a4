#pragma once
// The dispatcher's table: every command by name, how it runs, and the
// function that reads its arguments and carries it out.

#include <span>
#include <string_view>

#include "lib/commands/dispatcher.hpp"

namespace corvalind {

enum class CommandRuns {
    Inline,  // answered before the dispatcher returns
    OnPool,  // moved whole onto the pool; answered when it ends
};

// Reads the call's arguments in order, then carries the command out.
using CommandRunner = Result<Answer> (*)(const AppHandle& app, const CommandCall& call);

struct CommandRow {
    std::string_view name;
    CommandRuns runs;
    CommandRunner run;
};

std::span<const CommandRow> command_table();
const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name);

// dispatch_command over another table (tests).
void dispatch_with_table(std::span<const CommandRow> table, const AppHandle& app, CommandCall call, AnswerFn answer);

}  // namespace corvalind
