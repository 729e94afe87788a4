#pragma once
// Fitting a file name into the one line of the toast's pill: the name is
// shortened in its middle, so that what the message says about it (the
// reason of a failure, the target, the size) always shows.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvalind {

// What the pill's line holds, in width units: a Latin letter is one, a
// wide East Asian character two (about 7 and 14 px at the toast's size).
inline constexpr std::size_t k_toast_line_units = 60;
// A name is never cut below this, however long the rest of the message.
inline constexpr std::size_t k_toast_min_name_units = 16;

// Width units of a UTF-8 text (invalid bytes count one each).
std::size_t toast_text_units(std::string_view text);

// `name` as it fits beside `rest_units` of other text on the line: unchanged
// when it fits, else its start, "…" and its end (the extension kept whole).
std::string fit_name_in_toast(std::string_view name, std::size_t rest_units);

// The message that `render` makes of a name, with the name fitted beside the
// rest of it and `extra_units` of other things on the line (a Show link).
template <class Render>
std::string render_with_fitted_name(std::string_view name, Render&& render, std::size_t extra_units = 0) {
    const std::size_t rest = toast_text_units(render(std::string_view{})) + extra_units;
    return render(fit_name_in_toast(name, rest));
}

// The Show link and its folder icon beside a result.
inline constexpr std::size_t k_toast_show_link_units = 10;

}  // namespace corvalind
