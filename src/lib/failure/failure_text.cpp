#include "lib/failure/failure_text.hpp"

#include <initializer_list>
#include <optional>
#include <vector>

#include "base/missing_support.hpp"
#include "base/refusals.hpp"
#include "base/text_case.hpp"
#include "lib/failure/log.hpp"
#include "lib/toast/toast_text.hpp"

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
    {{"damaged", "invalid data", "moov atom", "could not find codec", "not on whitelist"}, "err.damaged"},
    {{"permission", "denied", "read-only file system", "operation not permitted"}, "err.nowrite"},
    {{"disk", "space", "file too large"}, "err.disk_full"},
};

constexpr std::string_view k_fallback_key = "err.unknown";

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c & 0x80) != 0;
}

// The file's name stands at `i` as a whole word (a one-letter name inside
// another word is no mention of it).
bool names_file_at(std::string_view text, std::size_t i, std::string_view file) {
    if (file.empty() || !text.substr(i).starts_with(file)) return false;
    const std::size_t end = i + file.size();
    return (i == 0 || !is_word_byte(text[i - 1])) && (end == text.size() || !is_word_byte(text[end]));
}

bool starts_path_at(std::string_view text, std::size_t i) {
    if (text[i] != '/') return false;
    if (i == 0) return true;
    const char before = text[i - 1];
    return before == ' ' || before == '\'' || before == '"' || before == '(' || text.substr(0, i).ends_with("file:");
}

// The reason without what names the file: every occurrence of the file's
// name, and every path (from a "/" that starts a word up to the next ": ",
// where ffmpeg and the system end a path). "passwords-2024.jpg" or a folder
// called "disk" must not decide what went wrong.
std::string without_names(std::string_view reason, std::string_view file) {
    std::string out;
    out.reserve(reason.size());
    for (std::size_t i = 0; i < reason.size();) {
        if (names_file_at(reason, i, file)) {
            i += file.size();
            continue;
        }
        if (starts_path_at(reason, i)) {
            const std::size_t end = reason.find(": ", i);
            i = end == std::string_view::npos ? reason.size() : end;
            continue;
        }
        out += reason[i++];
    }
    return out;
}

// A tool's own refusal, as the user reads it: its catalogue text in the
// language, filled with the values the English text carried.
std::string refusal_reason(const RecognisedRefusal& refusal, Language language) {
    std::vector<Placeholder> values;
    values.reserve(refusal.values.size());
    for (const auto& [name, value] : refusal.values) values.push_back({name, value});
    return fill_placeholders(translate_key(refusal.key, language), values);
}

// A converter may word its refusal inside a frame that names the file
// ("Couldn't convert notes.txt: no installed font has a glyph for U+E000.",
// "Couldn't extract a.zip: the archive is empty."); the refusal is what the
// frame holds, and only the frame of the file the job names counts.
std::optional<RecognisedRefusal> recognise_framed_refusal(std::string_view reason, std::string_view file) {
    if (auto refusal = recognise_refusal(reason)) return refusal;
    if (file.empty() || !reason.ends_with(".")) return std::nullopt;
    for (std::string_view opening : k_refusal_frames) {
        const std::string frame = std::string(opening) + std::string(file) + ": ";
        if (reason.starts_with(frame))
            return recognise_refusal(reason.substr(frame.size(), reason.size() - frame.size() - 1));
    }
    return std::nullopt;
}

}  // namespace

std::string_view conversion_error_key(std::string_view reason, std::string_view file) {
    for (const ExactRule& rule : k_exact_rules)
        if (reason == rule.reason) return rule.key;
    const std::string lowered = utf8_to_lower(without_names(reason, file));
    for (const SubstringRule& rule : k_substring_rules)
        for (std::string_view needle : rule.needles)
            if (lowered.find(needle) != std::string::npos) return rule.key;
    return k_fallback_key;
}

std::string describe_conversion_error(std::string_view raw, Language language) {
    append_log_line(raw);

    std::string_view file;
    std::string_view named_file;  // only a name the raw text carries is left out of the reason
    std::string_view reason = raw;
    if (std::size_t colon = raw.find(": "); colon != std::string_view::npos) {
        file = named_file = raw.substr(0, colon);
        reason = raw.substr(colon + 2);
    } else {
        file = translate_key("err.file", language);
    }

    for (const ExactRule& rule : k_exact_rules)
        if (reason == rule.reason) return std::string(translate_key(rule.key, language));

    const auto refusal = recognise_framed_refusal(reason, named_file);
    const std::string why = refusal ? refusal_reason(*refusal, language)
                                    : std::string(translate_key(conversion_error_key(reason, named_file), language));
    return render_with_fitted_name(file, [&](std::string_view name) {
        return translate_with_params("err.convert", {{"file", name}, {"why", why}}, language);
    });
}

std::string describe_conversion_error(std::string_view raw) {
    return describe_conversion_error(raw, current_message_language());
}

}  // namespace corvalind
