#pragma once
// The interface language: "en", "fr" or "zh".

#include <string>

namespace corvalind {

std::string current_language();

}  // namespace corvalind
