#pragma once
// The program's own texts in English, French and Simplified Chinese: the
// message catalogue, the tool and action names as nouns and as verb
// phrases, and their lookups. Callable from any thread.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/placeholders.hpp"

namespace corvalind {

enum class Language { English, French, Chinese };

// "fr" and "zh" pick their language; every other code picks English.
Language language_from_code(std::string_view code);
// The interface language as the lookups use it.
Language current_message_language();

struct CatalogueEntry {
    std::string_view key;
    std::string_view en;
    std::string_view fr;
    std::string_view zh;
};

struct ToolNounRow {
    std::string_view en;  // the name as the wheel labels it; the lookup key
    std::string_view fr;
    std::string_view zh;
};

struct ToolVerbRow {
    std::string_view key;
    std::string_view en;
    std::string_view fr;
    std::string_view zh;
};

std::span<const CatalogueEntry> message_catalogue();
std::span<const ToolNounRow> tool_noun_table();
std::span<const ToolVerbRow> tool_verb_table();

// One filled placeholder: `name` without braces.
using MessageParam = Placeholder;
using MessageParams = std::initializer_list<MessageParam>;

// The text of `key` in the language; a key the catalogue lacks comes back
// as itself (the view then refers to the caller's text).
std::string_view translate_key(std::string_view key, Language language);
std::string_view translate_key(std::string_view key);

// Replaces every "{name}" of each pair in order; placeholders without a
// pair stay as written.
std::string translate_with_params(std::string_view key, MessageParams params, Language language);
std::string translate_with_params(std::string_view key, MessageParams params);

// A name the noun table lacks comes back unchanged.
std::string translate_tool_noun(std::string_view name, Language language);
std::string translate_tool_noun(std::string_view name);

// A name the verb table lacks comes back lower-cased.
std::string translate_tool_verb(std::string_view name, Language language);
std::string translate_tool_verb(std::string_view name);

}  // namespace corvalind
