/*
 * Merges PDFs, splits one into single-page files, copies chosen pages, or rebuilds pages as JPEG
 * pictures. The entry point picks the tool by its lowercased name: merge takes the whole source
 * list in one call, the others run once per source. Each tool opens its source, fills new
 * documents in page order and returns the paths it wrote. A page that fails ends that source's run
 * before its result is saved or published. The two option readers at the end turn the caller's
 * range text and dpi into checked values.
 */
#include "pdf_tools/pdf_tools.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/atomic_writes.hpp"
#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/refusals.hpp"
#include "base/text_case.hpp"
#include "convert/image_encoders.hpp"
#include "pdf_tools/pdf_binding.hpp"
#include "pdf_tools/pdf_conversions.hpp"
#include "pdf_tools/pdf_page_render.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Outputs = std::vector<fs::path>;

// Length of the Unicode white-space character that starts (or, with
// `backwards`, ends) `text`; 0 when there is none.
std::size_t white_space_length(std::string_view text, bool backwards) {
    // The length returned is in bytes, not characters: in UTF-8 a tab gives 1, U+00A0 gives 2 and
    // U+3000 gives 3. No UTF-8 character is the beginning of another, so the order of the entries
    // doesn't matter.
    static constexpr std::string_view k_spaces[] = {
        "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
        "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
        "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (std::string_view space : k_spaces)
        if (backwards ? text.ends_with(space) : text.starts_with(space)) return space.size();
    return 0;
}

// Strips one white-space character per turn from each end; on empty text the length is 0, which
// ends both loops. The result points into the caller's text and must not outlive it.
std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = white_space_length(text, false)) text.remove_prefix(n);
    while (std::size_t n = white_space_length(text, true)) text.remove_suffix(n);
    return text;
}

// An optional sign and at least one digit, nothing else, inside 32 bits.
std::optional<int> parse_int32(std::string_view text) {
    // std::from_chars takes a minus but not a plus, so the plus is removed here. A second sign is
    // refused, or "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars stops at the first character it can't use without calling that an error, so
    // "3x" is caught only by comparing the end. A number beyond 32 bits comes back as an error
    // code.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string range_message(const fs::path& source, int count) {
    const std::string name = file_name_or_default(source);
    if (count == 1) return refusal_text(k_refuse_pages_range_one, {{"name", name}});
    return refusal_text(k_refuse_pages_range, {{"name", name}, {"n", std::to_string(count)}});
}

// Three digits are a minimum, not a limit: 7 gives page-007.pdf and 1000 gives page-1000.pdf.
std::string page_pdf_name(int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "page-%03d.pdf", number);
    return buf;
}

// Opens a source that must have at least one page.
Result<LoadedPdf> open_source_with_pages(const fs::path& source, int& count) {
    auto doc = open_pdf_with_pdfium(source);
    if (!doc) return doc;
    // Set only once the document has opened; callers may rely on it being at least 1 when a
    // document is returned.
    count = pdf_page_count(*doc);
    if (count < 1) return error(damaged_pdf_error_message(source));
    return doc;
}

// Expects at least one source, which run_pdf_tool makes sure of, since the output is named after
// the first. Nothing is saved until all sources are in, so one bad file fails the whole merge.
Result<Outputs> merge(const std::vector<fs::path>& sources, const fs::path& folder) {
    if (sources.size() == 1) return error(refusal_text(k_refuse_merge_count));
    CV_TRY(require_pdfium());
    auto dest = create_empty_pdf_document();
    CV_TRY(dest);
    for (const fs::path& source : sources) {
        const std::string name = file_name_or_default(source);
        if (text_after_last_dot_ascii_lowered(source) != "pdf")
            return error("Can't merge " + name + ": " + refusal_text(k_refuse_not_pdf) + ".");
        auto doc = open_pdf_with_pdfium(source);
        CV_TRY(doc);
        const int count = pdf_page_count(*doc);
        for (int i = 0; i < count; ++i) {
            // Inserting at the destination's current page count appends. After a three-page file,
            // the next file's first page goes in at index 3.
            Status imported = import_pdf_page(*dest, *doc, i, pdf_page_count(*dest));
            if (!imported) return error("Couldn't merge " + name + ": " + imported.error());
        }
    }
    auto saved = save_pdf_document_next_to_source(folder, file_stem_or_file(sources.front()) + " Merged", *dest);
    CV_TRY(saved);
    return Outputs{*saved};
}

Result<Outputs> split(const fs::path& source, const fs::path& folder) {
    int count = 0;
    auto doc = open_source_with_pages(source, count);
    CV_TRY(doc);
    auto pages_folder = CV_TRY(FolderOutput::create(folder, file_stem_or_file(source) + " pages"));
    // Pages are written into the output folder while it is still unpublished; any error returns
    // before publish().
    auto write_pages = [&]() -> Result<Outputs> {
        Outputs outputs;
        for (int i = 0; i < count; ++i) {
            auto page_doc = create_empty_pdf_document();
            if (!page_doc) return error("Couldn't split " + file_name_or_default(source) + ": " + page_doc.error());
            if (!import_pdf_page(*page_doc, *doc, i, 0)) return error(damaged_pdf_error_message(source));
            const std::string name = page_pdf_name(i + 1);
            auto bytes = save_pdf_document_to_bytes(*page_doc);
            if (!bytes) return error("Couldn't write " + name + ": " + bytes.error());
            CV_TRY(write_file_atomically(pages_folder.path() / name, std::span<const std::uint8_t>(*bytes)));
            // Only the bare name is kept, because the folder's final path is known once publish()
            // returns; the full paths are put together after that.
            outputs.push_back(name);
        }
        return outputs;
    };
    auto outputs = CV_TRY(write_pages());
    const fs::path published = CV_TRY(pages_folder.publish());
    for (fs::path& page : outputs) page = published / page;
    return outputs;
}

Result<Outputs> select_pages(const fs::path& source, const fs::path& folder, const nlohmann::json& params) {
    int count = 0;
    auto doc = open_source_with_pages(source, count);
    CV_TRY(doc);
    std::string range;
    if (params.is_object()) {
        const auto it = params.find("range");
        // A range that is absent or not a string stays empty, which parse_page_ranges refuses, so
        // the user gets the range message rather than all pages.
        if (it != params.end() && it->is_string()) range = it->get<std::string>();
    }
    const auto pages = parse_page_ranges(range, count);
    if (!pages) return error(range_message(source, count));
    auto dest = create_empty_pdf_document();
    if (!dest) return error(read_error_message(source, dest.error()));
    for (std::size_t k = 0; k < pages->size(); ++k)
        if (!import_pdf_page(*dest, *doc, (*pages)[k] - 1, int(k))) return error(damaged_pdf_error_message(source));
    auto saved = save_pdf_document_next_to_source(folder, file_stem_or_file(source) + " Pages", *dest);
    CV_TRY(saved);
    return Outputs{*saved};
}

// One source page as a JPEG page of the same size in points.
Status add_compressed_page(LoadedPdf& dest, const LoadedPdf& doc, int index, const fs::path& source, float dpi) {
    const std::string name = file_name_or_default(source);
    auto page = load_pdf_page(doc, index);
    if (!page) return error(read_error_message(source, page.error()));
    const PdfPageSize points = pdf_page_size(*page);
    // Rendering makes the same size check, but its error would come back through
    // read_error_message; checking first gives the plain damaged text.
    if (!pdf_page_pixel_size(points.width, points.height, dpi)) return error(damaged_pdf_error_message(source));
    auto rendered = render_pdf_page_to_image(*page, source, dpi);
    if (!rendered) return error(read_error_message(source, rendered.error()));
    close_pdf_page(*page);
    // Drawn over opaque white, the render is RGB already: flattening it onto white would change nothing.
    const Picture& rgb = *rendered;
    auto jpeg = encode_jpeg_bytes(rgb, 75);
    CV_TRY(jpeg);
    // The page keeps its size in points whatever the picture's resolution. At 600 dpi a 612 x 792
    // point page would need 5100 x 6600 pixels, is capped to 4636 x 6000, and still measures 612 x
    // 792 points.
    Status added = append_jpeg_pdf_page(dest, points.width, points.height, *jpeg, rgb.width, rgb.height);
    if (!added) return error("Couldn't compress " + name + ": " + added.error());
    return {};
}

Result<Outputs> compress(const fs::path& source, const fs::path& folder, const nlohmann::json& params) {
    const float dpi = compress_resolution(params);
    int count = 0;
    auto doc = open_source_with_pages(source, count);
    CV_TRY(doc);
    auto dest = create_empty_pdf_document();
    if (!dest) return error("Couldn't compress " + file_name_or_default(source) + ": " + dest.error());
    // Every page inside the count must come through; a shorter copy would lose pages silently.
    for (int i = 0; i < count; ++i) CV_TRY(add_compressed_page(*dest, *doc, i, source, dpi));
    // The new document holds JPEGs made from the pages, so the source is no longer needed while
    // saving.
    close_pdf_document(*doc);
    auto saved = save_pdf_document_next_to_source(folder, file_stem_or_file(source) + " Compressed", *dest);
    CV_TRY(saved);
    return Outputs{*saved};
}

}  // namespace

// Reads comma-separated pages and ranges, keeping their order and repeats: "3, 1-2" gives 3, 1, 2
// and "2,2" gives page 2 twice. One bad piece refuses the whole text.
std::optional<std::vector<int>> parse_page_ranges(std::string_view text, int page_count) {
    std::vector<int> pages;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = trim_white_space(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Catches empty text as well as a leading, doubled or trailing comma: "1," leaves an empty
        // last piece.
        if (piece.empty()) return std::nullopt;
        const std::size_t hyphen = piece.find('-');
        const std::string_view left = trim_white_space(piece.substr(0, hyphen));
        // A piece without a hyphen is a range of one page. The split is at the first hyphen, so
        // "-3" has an empty left side and "1-2-3" a right side of "2-3"; parse_int32 refuses both.
        const std::string_view right =
            hyphen == std::string_view::npos ? left : trim_white_space(piece.substr(hyphen + 1));
        const auto a = parse_int32(left), b = parse_int32(right);
        // Backward ranges such as "5-2" are refused, not reversed, and a range running past the
        // last page is refused, not shortened.
        if (!a || !b || !(1 <= *a && *a <= *b && *b <= page_count)) return std::nullopt;
        for (int p = *a; p <= *b; ++p) pages.push_back(p);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pages;
}

float compress_resolution(const nlohmann::json& params) {
    if (!params.is_object()) return 150.0f;
    const auto it = params.find("dpi");
    if (it == params.end() || !it->is_number()) return 150.0f;
    const float dpi = it->get<float>();
    // Needed before the clamp: NaN compares false with both bounds and would pass through
    // std::clamp unchanged. Finite values are pulled into range, so 10 becomes 30 and 1200 becomes
    // 600.
    if (!std::isfinite(dpi)) return 150.0f;
    return std::clamp(dpi, 30.0f, 600.0f);
}

Result<std::vector<fs::path>> run_pdf_tool(std::string_view tool, const std::vector<fs::path>& sources,
                                           const fs::path& output_folder, const nlohmann::json& params) {
    if (sources.empty()) return error("Nothing to convert.");
    const std::string name = ascii_lower(tool);
    if (name == "merge") return merge(sources, output_folder);
    Outputs outputs;
    std::optional<Error> first_error;
    for (const fs::path& source : sources) {
        // Starts as the unknown-tool error, which stands when none of the names below match.
        Result<Outputs> result = error("unknown pdf tool " + std::string(tool));
        if (name == "split")
            result = split(source, output_folder);
        else if (name == "pages")
            result = select_pages(source, output_folder, params);
        else if (name == "compress")
            result = compress(source, output_folder, params);
        // A failing source doesn't stop those after it. Only the first error is kept, and it is
        // returned only if no source produced an output.
        if (result)
            outputs.insert(outputs.end(), result->begin(), result->end());
        else if (!first_error)
            first_error = std::move(result).take_error();
    }
    if (!outputs.empty()) return outputs;
    if (first_error) return std::move(*first_error);
    return error("unknown pdf tool " + std::string(tool));
}

}  // namespace corvalind
