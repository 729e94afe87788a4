#include "lib/commands/dispatcher.hpp"

namespace corvalind {

void dispatch_command(const AppHandle&, CommandCall call, AnswerFn answer) {
    answer(error("Command " + call.command + " not found"));
}

}  // namespace corvalind
