/*
 * Turns a list of picture files into one PNG in two stages: planning from sizes alone, then pixel
 * work. Every source is decoded first, since a plan needs all the sizes, and an oversized canvas
 * is refused before any resampling. The plan lists placements in input order, so one index serves
 * the sizes, the pictures and the placements. The encoder then pulls the canvas row by row through
 * a callback that copies in whichever pictures cross that row.
 */
#include "imagefx/join.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/file_names.hpp"
#include "base/refusals.hpp"
#include "base/streamed_output.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/resample.hpp"

namespace corvalind {

namespace {

// Both limits must hold: a canvas 65536 wide passes at a height of 4096, exactly 268,435,456
// pixels, and fails at 4097.
constexpr std::uint64_t k_max_side = 65536;
constexpr std::uint64_t k_max_pixels = 268'435'456;
constexpr double k_max_gap = 200.0;
constexpr std::string_view k_too_large = k_refuse_joined_size.text;

struct LayoutName {
    std::string_view name;
    JoinLayout layout;
};

constexpr LayoutName k_layouts[] = {
    {"Side by side", JoinLayout::SideBySide},
    {"Stacked", JoinLayout::Stacked},
    {"Grid", JoinLayout::Grid},
};

// Rounded half away from zero, clamped to 32 bits, at least 1.
std::uint32_t new_side(double value) {
    const double rounded = std::round(value);
    // Written as a negated comparison so that NaN also lands on 1; converting NaN to an integer
    // would be undefined.
    if (!(rounded >= 1.0)) return 1;
    if (rounded >= 4294967295.0) return 4294967295u;
    return std::uint32_t(rounded);
}

bool fits(std::uint64_t width, std::uint64_t height) {
    // The side test comes first and short-circuits, so the product is at most 65536 × 65536 and
    // cannot overflow 64 bits.
    return std::max(width, height) <= k_max_side && width * height <= k_max_pixels;
}

// One gap between each neighbour; in 64 bits, as sums of 32-bit sides may not fit 32.
std::uint64_t gaps(std::size_t n, std::uint32_t gap) { return std::uint64_t(n - 1) * gap; }

// Needs at least one size, as the gap count is one less than the number of pictures. Sizes 400 ×
// 300 and 200 × 600 placed across with a gap of 10 share the height 600: the first becomes 800 ×
// 600, the second keeps its size, the canvas is 1010 × 600 and the second picture starts at x 810.
Result<JoinPlan> plan_in_line(const std::vector<JoinSize>& sizes, bool across, std::uint32_t gap) {
    // Across: every picture takes the tallest height; down: the widest width.
    std::uint32_t common = 0;
    for (const JoinSize& s : sizes) common = std::max(common, across ? s.height : s.width);
    std::vector<JoinSize> scaled;
    std::uint64_t length = gaps(sizes.size(), gap);
    for (const JoinSize& s : sizes) {
        // Multiplying in double before dividing keeps the product of two 32-bit sides from
        // wrapping.
        const double along = across ? double(s.width) * common / s.height : double(s.height) * common / s.width;
        const std::uint32_t side = new_side(along);
        scaled.push_back(across ? JoinSize{side, common} : JoinSize{common, side});
        // Adds the rounded side, not the exact one, so the canvas length agrees with the positions
        // summed below.
        length += side;
    }
    const std::uint64_t width = across ? length : common, height = across ? common : length;
    if (!fits(width, height)) return error(std::string(k_too_large));
    // Narrowing to 32 bits loses nothing here, because the size check has already bounded both
    // sides.
    JoinPlan plan{{std::uint32_t(width), std::uint32_t(height)}, {}};
    std::uint32_t at = 0;
    for (const JoinSize& s : scaled) {
        plan.placements.push_back(across ? JoinPlacement{at, 0, s} : JoinPlacement{0, at, s});
        // After the last picture this stands one gap beyond the canvas, but nothing is placed
        // there.
        at += (across ? s.width : s.height) + gap;
    }
    return plan;
}

// Every cell has the widest width and the tallest height found among the pictures, and cells fill
// row by row. Five pictures give 3 columns and 2 rows, with the last cell left empty. Needs at
// least one size.
Result<JoinPlan> plan_grid(const std::vector<JoinSize>& sizes, std::uint32_t gap) {
    const std::size_t n = sizes.size();
    std::size_t columns = 1;
    while (columns * columns < n) ++columns;  // ⌈√n⌉ without rounding errors
    const std::size_t rows = (n + columns - 1) / columns;
    std::uint32_t cell_w = 0, cell_h = 0;
    for (const JoinSize& s : sizes) cell_w = std::max(cell_w, s.width), cell_h = std::max(cell_h, s.height);
    const std::uint64_t width = columns * std::uint64_t(cell_w) + gaps(columns, gap);
    const std::uint64_t height = rows * std::uint64_t(cell_h) + gaps(rows, gap);
    if (!fits(width, height)) return error(std::string(k_too_large));
    JoinPlan plan{{std::uint32_t(width), std::uint32_t(height)}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        const JoinSize& s = sizes[i];
        // Neither ratio is below 1, as a cell is at least as large as each picture, so pictures
        // grow or keep their size. In a 400 × 300 cell a 200 × 100 picture has ratios 2 and 3,
        // takes 2 and becomes 400 × 200, centred 50 pixels down.
        const double scale = std::min(double(cell_w) / s.width, double(cell_h) / s.height);
        // The cap at the cell size keeps the unsigned subtractions in the centring below from
        // wrapping if rounding overshoots.
        const JoinSize size{std::min(new_side(s.width * scale), cell_w), std::min(new_side(s.height * scale), cell_h)};
        const std::uint32_t column = std::uint32_t(i % columns), row = std::uint32_t(i / columns);
        plan.placements.push_back({(cell_w - size.width) / 2 + column * (cell_w + gap),
                                   (cell_h - size.height) / 2 + row * (cell_h + gap), size});
    }
    return plan;
}

// The pictures at their new sizes, each converted to 8-bit RGBA a row at a
// time as the encoder asks for it.
struct PlacedPicture {
    // Its size equals the picture's own dimensions by now, so only the position is still needed
    // when drawing.
    JoinPlacement at;
    Picture picture;
};

Status write_joined_png(const JoinPlan& plan, const std::vector<PlacedPicture>& placed, int fd) {
    const std::size_t row_bytes = std::size_t(plan.canvas.width) * 4;
    const PictureRowFiller rows = [&](std::uint32_t y, std::uint8_t* row) {
        std::memset(row, 0, row_bytes);  // gaps and empty cells stay transparent
        for (const PlacedPicture& p : placed) {
            // The first test guards the second: the unsigned difference would wrap for rows above
            // the picture.
            if (y < p.at.y || y - p.at.y >= p.picture.height) continue;
            std::uint8_t* into = row + std::size_t(p.at.x) * 4;
            // No two pictures overlap, so drawing over the transparent canvas keeps their pixels as they are.
            if (p.picture.layout == PixelLayout::Rgba8) {
                std::memcpy(into, p.picture.row(y - p.at.y), p.picture.row_bytes());
                continue;
            }
            // Converts a single row, so no full RGBA copy of the picture is ever held.
            const Picture converted = convert_picture(picture_row(p.picture, y - p.at.y), PixelLayout::Rgba8);
            std::memcpy(into, converted.samples.data(), converted.row_bytes());
        }
    };
    return write_png_file(plan.canvas.width, plan.canvas.height, PixelLayout::Rgba8, rows, fd);
}

}  // namespace

// The comparison is case-sensitive: "grid" matches no row and falls back to side by side, as does
// a value that is not a string.
JoinLayout join_layout_from_params(const nlohmann::json& params) {
    if (params.is_object())
        if (auto it = params.find("layout"); it != params.end() && it->is_string())
            for (const LayoutName& row : k_layouts)
                if (it->get_ref<const std::string&>() == row.name) return row.layout;
    return JoinLayout::SideBySide;
}

std::uint32_t join_gap_from_params(const nlohmann::json& params) {
    if (!params.is_object()) return 0;
    const auto it = params.find("gap");
    if (it == params.end() || !it->is_number()) return 0;
    const double gap = it->get<double>();
    // Catches NaN along with zero and negative gaps.
    if (!(gap > 0.0)) return 0;
    // Clamping before rounding keeps the conversion in range for huge values; 2.5 becomes 3 and
    // 1000 becomes 200.
    return std::uint32_t(std::round(std::min(gap, k_max_gap)));
}

Result<JoinPlan> plan_joined_picture(const std::vector<JoinSize>& sizes, JoinLayout layout, std::uint32_t gap) {
    switch (layout) {
        case JoinLayout::Stacked:
            return plan_in_line(sizes, false, gap);
        case JoinLayout::Grid:
            return plan_grid(sizes, gap);
        case JoinLayout::SideBySide:
            break;
    }
    return plan_in_line(sizes, true, gap);
}

Result<std::filesystem::path> join_images_to_png(const std::vector<std::filesystem::path>& paths,
                                                 const std::filesystem::path& output_folder,
                                                 const nlohmann::json& params) {
    if (paths.size() < 2) return error(refusal_text(k_refuse_join_images));
    const std::uint32_t gap = join_gap_from_params(params);
    const JoinLayout layout = join_layout_from_params(params);

    std::vector<Picture> pictures;
    std::vector<JoinSize> sizes;
    for (const auto& path : paths) {
        auto picture = CV_TRY(load_image_any(path));
        // The sizes are read before the picture is moved from on the next line.
        sizes.push_back({picture.width, picture.height});
        pictures.push_back(std::move(picture));
    }
    auto plan = CV_TRY(plan_joined_picture(sizes, layout, gap));

    // Each source is let go once resampled: at most the sources and the
    // resampled pictures are held, never a whole canvas.
    std::vector<PlacedPicture> placed;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const JoinPlacement& at = plan.placements[i];
        // Moving into a local frees the source's pixels at the end of this iteration instead of at
        // the end of the join.
        Picture source = std::move(pictures[i]);
        // A picture already at its planned size skips the filter and keeps its exact pixels.
        if (source.width == at.size.width && source.height == at.size.height)
            placed.push_back({at, std::move(source)});
        else
            placed.push_back({at, resample(source, at.size.width, at.size.height, ResampleFilter::Lanczos3)});
    }
    // The callback borrows the plan and the placed pictures, both locals, so it may run only
    // during this call.
    return write_streamed_output(output_folder, file_stem_or_file(paths.front()) + " Joined", "png",
                                 [&](int fd) { return write_joined_png(plan, placed, fd); });
}

}  // namespace corvalind
