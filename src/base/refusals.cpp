#include "base/refusals.hpp"

namespace corvalind {

namespace {

constexpr Refusal k_refusals[] = {
    k_refuse_merge_count,      k_refuse_pages_range,       k_refuse_pages_range_one, k_refuse_join_images,
    k_refuse_join_videos,      k_refuse_trim_times,        k_refuse_trim_order,      k_refuse_trim_start,
    k_refuse_split_time,       k_refuse_split_point,       k_refuse_speed_factor,    k_refuse_speed_range,
    k_refuse_snapshot_time,    k_refuse_snapshot_inside,   k_refuse_bleep_times,     k_refuse_bleep_range,
    k_refuse_bleep_past_end,   k_refuse_tag_fields,        k_refuse_metadata_size,   k_refuse_not_smaller,
    k_refuse_no_glyph,         k_refuse_too_many_fields,   k_refuse_not_tiff,        k_refuse_not_jpeg,
    k_refuse_tiff_images,      k_refuse_exif_formats,      k_refuse_archive_empty,   k_refuse_file_and_folder,
    k_refuse_not_pdf,          k_refuse_no_text,           k_refuse_bmp_size,        k_refuse_gif_size,
    k_refuse_ico_size,         k_refuse_webp_size,         k_refuse_joined_size,     k_refuse_video_duration,
    k_refuse_audio_duration,   k_refuse_split_duration,    k_refuse_ffmpeg_empty,    k_refuse_lone_surrogate,
    k_refuse_docx_no_document, k_refuse_not_utf8,          k_refuse_zip_too_large,   k_refuse_tar_member_size,
    k_refuse_tar_member_grew,  k_refuse_tar_member_shrank,
};

using Values = std::vector<std::pair<std::string, std::string>>;

// Whether `text` is `pattern` with its placeholders filled; each takes the
// longest value after which the rest still matches (a file name holding
// " has " stays whole).
bool matches(std::string_view pattern, std::string_view text, Values& values) {
    const std::size_t open = pattern.find('{');
    const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) return pattern == text;
    if (!text.starts_with(pattern.substr(0, open))) return false;
    const std::string name(pattern.substr(open + 1, close - open - 1));
    const std::string_view rest = pattern.substr(close + 1);
    text.remove_prefix(open);
    for (std::size_t length = text.size() + 1; length-- > 0;) {
        const std::size_t before = values.size();
        values.emplace_back(name, std::string(text.substr(0, length)));
        if (matches(rest, text.substr(length), values)) return true;
        values.resize(before);
    }
    return false;
}

}  // namespace

std::span<const Refusal> refusal_table() { return k_refusals; }

std::string refusal_text(const Refusal& refusal, std::initializer_list<Placeholder> values) {
    return fill_placeholders(refusal.text, std::span<const Placeholder>(values.begin(), values.size()));
}

std::optional<RecognisedRefusal> recognise_refusal(std::string_view reason) {
    for (const Refusal& refusal : k_refusals) {
        Values values;
        if (matches(refusal.text, reason, values)) return RecognisedRefusal{refusal.key, std::move(values)};
    }
    return std::nullopt;
}

}  // namespace corvalind
