#pragma once
// The interface language: "en", "fr" or "zh". The stored choice wins, else
// the user's locale; the answer is cached in one byte for the process.

#include <string>
#include <string_view>

namespace corvalind {

// Never fails; callable from any thread.
std::string current_language();

// set_language stores the code it saved, so every later answer is that code
// ("fr", "zh"; anything else counts as "en").
void remember_language(std::string_view code);

// The locale name by LC_ALL, then LC_MESSAGES, then LANG (first one set and
// not empty); empty when none is.
std::string locale_name_from_environment();
// "fr" or "zh" when the locale name, cut at '-', '_', '.' or '@' and
// lower-cased, is exactly that; "en" otherwise.
std::string language_of_locale(std::string_view locale_name);

// Unit tests only: back to "not yet known".
void forget_language_for_tests();

}  // namespace corvalind
