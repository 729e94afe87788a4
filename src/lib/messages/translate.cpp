#include "lib/messages/catalogue.hpp"

#include "base/text_case.hpp"
#include "lib/settings/language.hpp"

namespace corvalind {

namespace {

template <class Row>
std::string_view column(const Row& row, std::string_view english, Language language) {
    std::string_view text = english;
    if (language == Language::French) text = row.fr;
    else if (language == Language::Chinese) text = row.zh;
    return text.empty() ? english : text;
}

void replace_all(std::string& text, std::string_view pattern, std::string_view value) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
        out.append(text, from, at - from);
        out.append(value);
        from = at + pattern.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

Language language_from_code(std::string_view code) {
    if (code == "fr") return Language::French;
    if (code == "zh") return Language::Chinese;
    return Language::English;
}

Language current_message_language() { return language_from_code(current_language()); }

std::string_view translate_key(std::string_view key, Language language) {
    for (const CatalogueEntry& row : message_catalogue())
        if (row.key == key) return column(row, row.en, language);
    return key;
}

std::string_view translate_key(std::string_view key) { return translate_key(key, current_message_language()); }

std::string translate_with_params(std::string_view key, MessageParams params, Language language) {
    std::string text(translate_key(key, language));
    for (const MessageParam& param : params) {
        std::string pattern;
        pattern.reserve(param.name.size() + 2);
        pattern.append("{").append(param.name).append("}");
        replace_all(text, pattern, param.value);
    }
    return text;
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
    return utf8_to_lower(name);
}

std::string translate_tool_verb(std::string_view name) { return translate_tool_verb(name, current_message_language()); }

}  // namespace corvalind
