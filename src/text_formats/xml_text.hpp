#pragma once
// Character data of the XML we write and read: escaping on the way out
// (dropping what XML 1.0 cannot hold), reference resolution on the way in.

#include <optional>
#include <string>
#include <string_view>

namespace corvalind {

enum class CarriageReturns { Keep, Drop };

// Appends the text with "&", "<", ">" and '"' escaped. Characters that XML 1.0
// forbids (C0 controls other than tab, LF and CR; U+FFFE, U+FFFF) are dropped,
// invalid UTF-8 becomes U+FFFD, and CR is dropped when asked.
void append_escaped_xml_text(std::string& out, std::string_view text,
                             CarriageReturns carriage_returns = CarriageReturns::Keep);
std::string escape_xml_text(std::string_view text);

// Character data with the five predefined entities and character references
// resolved; nothing when a reference is unknown or malformed, or the result
// would not be valid UTF-8. No other entity is ever expanded.
std::optional<std::string> resolve_xml_references(std::string_view raw);

}  // namespace corvalind
