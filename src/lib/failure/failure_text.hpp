#pragma once
// A failed conversion or tool, as the user reads it: the raw text is logged
// and turned into "Couldn't convert {file}: {why}.", where the why is a
// tool's own refusal in the user's language, else the reason that the first
// matching rule picks.

#include <string>
#include <string_view>

#include "lib/messages/catalogue.hpp"

namespace corvalind {

// Logs `raw` (append_log_line), then renders it in the language. Never fails.
std::string describe_conversion_error(std::string_view raw, Language language);
std::string describe_conversion_error(std::string_view raw);

// The catalogue key that the reason of a raw text selects ("err.damaged", …),
// tested without the file's name and without paths; the two missing-support
// keys mean the message stands alone.
std::string_view conversion_error_key(std::string_view reason, std::string_view file = {});

}  // namespace corvalind
