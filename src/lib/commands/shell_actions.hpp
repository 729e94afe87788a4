#pragma once
// Shell commands with more to them than one window call.

#include "lib/app/app.hpp"

namespace corvalind {

// Ends the event loop with exit code 0.
void quit_app(const AppHandle& app);

// Opens a new message to the support address in the user's mail program;
// does not wait, and a failure to start it is ignored.
void open_support();

}  // namespace corvalind
