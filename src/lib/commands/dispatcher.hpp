#pragma once
// Every page call arrives here by name, with JSON arguments, and gets
// exactly one answer: a JSON value or an error text.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "platform/page_bridge.hpp"

namespace corvalind {

struct CommandCall {
    std::string window;  // label of the calling window
    std::string command;
    nlohmann::json args;  // normally an object; members the command does not read are ignored.
                          // A raw byte body arrives as a JSON binary value.
};

// Runs on the main thread. A name outside the table answers
// "Command NAME not found"; check_update, install_update and the editor's
// picture commands answer later, from the pool.
void dispatch_command(const AppHandle& app, CommandCall call, AnswerFn answer);

}  // namespace corvalind
