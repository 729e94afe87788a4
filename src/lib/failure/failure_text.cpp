#include "lib/failure/failure_text.hpp"

#include <initializer_list>

#include "base/missing_support.hpp"
#include "base/text_case.hpp"
#include "lib/failure/log.hpp"

namespace corvalind {

namespace {

// Reasons that stand alone, compared exactly.
struct ExactRule {
    std::string_view reason;
    std::string_view key;
};

constexpr ExactRule k_exact_rules[] = {
    {k_ffmpeg_missing_text, "err.ffmpeg_missing"},
    {k_pdf_missing_text, "err.pdf_missing"},
};

// Tested in order on the lower-cased reason; the first that holds wins.
struct SubstringRule {
    std::initializer_list<std::string_view> needles;
    std::string_view key;
};

const SubstringRule k_substring_rules[] = {
    {{"password"}, "err.password"},
    {{"drm"}, "err.drm"},
    {{"is too large to open"}, "err.too_large"},
    {{"damaged", "invalid data", "moov atom", "could not find codec"}, "err.damaged"},
    {{"permission", "denied"}, "err.nowrite"},
    {{"disk", "space"}, "err.disk_full"},
};

constexpr std::string_view k_fallback_key = "err.unknown";

}  // namespace

std::string_view conversion_error_key(std::string_view reason) {
    for (const ExactRule& rule : k_exact_rules)
        if (reason == rule.reason) return rule.key;
    const std::string lowered = utf8_to_lower(reason);
    for (const SubstringRule& rule : k_substring_rules)
        for (std::string_view needle : rule.needles)
            if (lowered.find(needle) != std::string::npos) return rule.key;
    return k_fallback_key;
}

std::string describe_conversion_error(std::string_view raw, Language language) {
    append_log_line(raw);

    std::string_view file;
    std::string_view reason = raw;
    if (std::size_t colon = raw.find(": "); colon != std::string_view::npos) {
        file = raw.substr(0, colon);
        reason = raw.substr(colon + 2);
    } else {
        file = translate_key("err.file", language);
    }

    for (const ExactRule& rule : k_exact_rules)
        if (reason == rule.reason) return std::string(translate_key(rule.key, language));

    const std::string_view why = translate_key(conversion_error_key(reason), language);
    return translate_with_params("err.convert", {{"file", file}, {"why", why}}, language);
}

std::string describe_conversion_error(std::string_view raw) {
    return describe_conversion_error(raw, current_message_language());
}

}  // namespace corvalind
