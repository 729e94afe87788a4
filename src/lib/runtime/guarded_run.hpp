#pragma once
// Work that runs away from its caller (a pool task, a job thread) must not
// end the program with what it throws: it is caught where the work starts
// and its words go to the log.

#include <functional>
#include <string>

namespace corvalind {

// The words of the exception being handled. Call only inside a catch.
std::string current_exception_words();

// Runs the body; what it throws is logged and answers false.
bool run_guarded(const std::function<void()>& body) noexcept;

}  // namespace corvalind
