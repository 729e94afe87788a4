/*
 * Finds texts by key or tool name and picks the column of the wanted language. The overloads
 * without a language ask for the current one and pass it to those that take it. Each lookup scans
 * its table from the start and has a fallback, so a missing row still yields a text.
 */
#include "lib/messages/catalogue.hpp"

#include "base/text_case.hpp"
#include "lib/settings/language.hpp"

namespace corvalind {

namespace {

// Works for any row type with `fr` and `zh`. An empty translation falls back to the English text,
// so an untranslated cell never shows as a blank.
template <class Row>
std::string_view column(const Row& row, std::string_view english, Language language) {
    std::string_view text = english;
    if (language == Language::French)
        text = row.fr;
    else if (language == Language::Chinese)
        text = row.zh;
    return text.empty() ? english : text;
}

}  // namespace

// Only the exact codes match: "FR" or "fr-CA" gives English.
Language language_from_code(std::string_view code) {
    if (code == "fr") return Language::French;
    if (code == "zh") return Language::Chinese;
    return Language::English;
}

// Asked afresh on each call; no language is cached here.
Language current_message_language() { return language_from_code(current_language()); }

std::string_view translate_key(std::string_view key, Language language) {
    for (const CatalogueEntry& row : message_catalogue())
        if (row.key == key) return column(row, row.en, language);
    return key;
}

std::string_view translate_key(std::string_view key) { return translate_key(key, current_message_language()); }

std::string translate_with_params(std::string_view key, MessageParams params, Language language) {
    // The span views the initializer list's own array, which lives only as long as the caller's
    // expression, so it must not be kept.
    return fill_placeholders(translate_key(key, language),
                             std::span<const MessageParam>(params.begin(), params.size()));
}

std::string translate_with_params(std::string_view key, MessageParams params) {
    return translate_with_params(key, params, current_message_language());
}

std::string translate_tool_noun(std::string_view name, Language language) {
    for (const ToolNounRow& row : tool_noun_table())
        if (row.en == name) return std::string(column(row, row.en, language));
    return std::string(name);
}

std::string translate_tool_noun(std::string_view name) { return translate_tool_noun(name, current_message_language()); }

std::string translate_tool_verb(std::string_view name, Language language) {
    for (const ToolVerbRow& row : tool_verb_table())
        if (row.key == name) return std::string(column(row, row.en, language));
    // An unknown "Split At" would become "split at", to sit inside a sentence such as "Nothing to
    // {a}".
    return utf8_to_lower(name);
}

std::string translate_tool_verb(std::string_view name) { return translate_tool_verb(name, current_message_language()); }

}  // namespace corvalind
