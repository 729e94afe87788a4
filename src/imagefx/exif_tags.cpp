// The Tags tool: EXIF fields written into a copy of a JPEG (a new APP1
// segment spliced into the unchanged file) or a TIFF (rewritten whole from
// its parsed structure). Every other field, the strips, tiles and thumbnail
// are laid out again by our own writer; the MakerNote keeps its bytes and
// its offset in the TIFF block, so that offsets inside it still hold.

#include "imagefx/exif_tags.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/atomic_writes.hpp"
#include "base/file_names.hpp"
#include "base/refusals.hpp"
#include "base/regular_file.hpp"
#include "base/text_case.hpp"
#include "base/unicode_text.hpp"
#include "convert/exif_reader.hpp"
#include "imagefx/exif_writer.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// 1 GiB; the whole file is held in memory while it is edited.
constexpr std::uint64_t k_max_source_bytes = 1ull << 30;
// With the two length bytes and the six header bytes, the segment's length field is then at most 0xFFFF.
constexpr std::size_t k_max_jpeg_block = 0xFFF7;
constexpr std::string_view k_damaged_offsets = "damaged metadata offsets";

constexpr std::uint16_t k_user_comment_tag = 0x9286;

// The key must be written in lower case here, because the form's key is lowered before the
// comparison and an upper-case row would not match.
struct EditKey {
    std::string_view key;
    std::uint16_t tag;
    ExifDirectory directory;
};

// Several keys may share one tag and directory; exif_edits_from_params merges them into one edit.
constexpr EditKey k_edit_keys[] = {
    {"title", 0x010E, ExifDirectory::Image},
    {"description", 0x010E, ExifDirectory::Image},
    {"imagedescription", 0x010E, ExifDirectory::Image},
    {"artist", 0x013B, ExifDirectory::Image},
    {"software", 0x0131, ExifDirectory::Image},
    {"copyright", 0x8298, ExifDirectory::Image},
    {"comment", k_user_comment_tag, ExifDirectory::Exif},
    {"usercomment", k_user_comment_tag, ExifDirectory::Exif},
};

// UserComment opens with an 8-byte character code: "ASCII" for ASCII text,
// else "UNICODE" and the text in UTF-16, in the structure's byte order
// (readers take it so). No terminating NUL: the count says the length.
Bytes user_comment_value(std::string_view text, bool little_endian) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    // The lengths are given explicitly because a string_view built from the bare literal would
    // stop at its first NUL and lose the padding of the 8-byte code.
    const std::string_view code = ascii ? std::string_view("ASCII\0\0\0", 8) : std::string_view("UNICODE\0", 8);
    Bytes value(code.begin(), code.end());
    if (ascii) {
        value.insert(value.end(), text.begin(), text.end());
        return value;
    }
    const auto put_unit = [&](std::uint16_t unit) {
        const std::uint8_t high = std::uint8_t(unit >> 8), low = std::uint8_t(unit);
        value.insert(value.end(), little_endian ? std::initializer_list<std::uint8_t>{low, high}
                                                : std::initializer_list<std::uint8_t>{high, low});
    };
    // The loop has no step of its own: next_code_point moves i past the bytes it reads.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
        if (cp < 0x10000) {
            put_unit(std::uint16_t(cp));
        } else {
            // Code points above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction: the upper bits 0x3D give 0xD83D and the lower ten bits 0x200 give
            // 0xDE00, stored little-endian as 3D D8 00 DE.
            put_unit(std::uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            put_unit(std::uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return value;
}

// Tags that only locate other data: the writer makes them for what it lays out.
constexpr std::uint16_t k_location_tags[] = {273, 279, 324, 325, 513, 514};

// Images whose data the writer would not carry over: later pages, sub-images, free space lists.
constexpr std::uint16_t k_unkept_image_tags[] = {330, 288, 289};

// Searches image directories only, so a field with the same number in the Exif directory is not
// mistaken for it. The pointer refers into s.fields and holds only while that vector is unchanged.
const ExifField* find_field(const ExifStructure& s, std::uint32_t ifd, std::uint16_t tag) {
    for (const ExifField& f : s.fields)
        if (f.ifd == ifd && f.directory == ExifDirectory::Image && f.tag == tag) return &f;
    return nullptr;
}

// An absent field gives nullopt, which lets the callers tell "neither field of the pair" from "one
// without its partner".
std::optional<std::vector<std::uint32_t>> unsigned_values(const ExifStructure& s, std::uint32_t ifd,
                                                          std::uint16_t tag) {
    const ExifField* field = find_field(s, ifd, tag);
    if (!field) return std::nullopt;
    return exif_unsigned_values(s, *field);
}

// Does no bounds check: callers must first make sure that offset + count stays within the buffer.
// The view borrows s.buffer, so the structure has to outlive the blocks made from it.
ByteView range_of(const ExifStructure& s, std::uint64_t offset, std::uint64_t count) {
    return ByteView(s.buffer).subspan(std::size_t(offset), std::size_t(count));
}

// A failed read is reported with the same "Couldn't write" text as a failed write, followed by the
// underlying cause.
Status copy_unchanged(const fs::path& source, const fs::path& output) {
    auto bytes = read_regular_file_bytes(source, k_max_source_bytes);
    Status written = bytes ? write_file_atomically(output, std::span<const std::uint8_t>(*bytes))
                           : Status(std::move(bytes).take_error());
    if (!written) return error("Couldn't write " + file_name_or_default(output) + ": " + written.error());
    return {};
}

// Expects the segment from its marker on: two marker bytes, two length bytes, then the identifier
// at offset 4. APP1 segments with another identifier, such as XMP, do not match and are therefore
// kept.
bool is_exif_app1(ByteView segment) {
    return segment.size() > 10 && segment[1] == 0xE1 &&
           std::equal(segment.begin() + 4, segment.begin() + 10, std::string_view("Exif\0\0", 6).begin());
}

// SOI, the leading APP0 segments, the new EXIF segment, then the rest of the
// file with every old EXIF segment before the scan left out.
Bytes splice_jpeg(ByteView b, const Bytes& block) {
    // The caller must have checked for the SOI marker and more than three bytes, since these two
    // bytes are written unseen and reading starts at offset 2.
    Bytes out{0xFF, 0xD8};
    out.reserve(b.size() + block.size() + 10);
    std::size_t p = 2;
    // The length counts its own two bytes but not the marker, so 00 10 means 16 and the next
    // segment starts 18 bytes on. Lengths below 2 or past the end give nullopt, which keeps p
    // within the file.
    auto segment_length = [&](std::size_t at) -> std::optional<std::size_t> {
        if (b.size() - at < 4) return std::nullopt;
        const std::size_t length = std::size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || length > b.size() - at - 2) return std::nullopt;
        return length;
    };
    // JFIF wants its APP0 directly after SOI, so these segments are copied before the new EXIF
    // segment goes in.
    if (b.size() >= 6)
        while (b.size() - p >= 4 && b[p] == 0xFF && b[p + 1] == 0xE0) {
            const auto length = segment_length(p);
            if (!length) break;
            out.insert(out.end(), b.begin() + long(p), b.begin() + long(p + 2 + *length));
            p += 2 + *length;
        }
    // The 8 covers the two length bytes and the six of "Exif\0\0". A block of 0xFFF7 bytes gives
    // exactly 0xFFFF; a larger one would be cut to 16 bits, so the caller refuses it beforehand.
    const std::size_t length = block.size() + 8;
    out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), block.begin(), block.end());
    while (p < b.size()) {
        // Stops at the start of scan, or where the bytes no longer form a segment. Whatever
        // follows is copied as it stands after the loop, so compressed data is not searched for
        // markers.
        if (b[p] != 0xFF || b.size() - p < 4 || b[p + 1] == 0xDA) break;
        const std::uint8_t m = b[p + 1];
        // TEM, the restart markers and SOI stand alone without a length field; reading one would
        // take the following bytes for a length.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            out.insert(out.end(), b.begin() + long(p), b.begin() + long(p + 2));
            p += 2;
            continue;
        }
        const auto seg = segment_length(p);
        if (!seg) break;
        const ByteView segment = b.subspan(p, 2 + *seg);
        if (!is_exif_app1(segment)) out.insert(out.end(), segment.begin(), segment.end());
        p += 2 + *seg;
    }
    out.insert(out.end(), b.begin() + long(std::min(p, b.size())), b.end());
    return out;
}

}  // namespace

std::vector<ExifEdit> exif_edits_from_params(const nlohmann::json& params) {
    std::vector<ExifEdit> edits;
    if (!params.is_object()) return edits;
    for (auto it = params.begin(); it != params.end(); ++it) {  // sorted by key
        if (!it->is_string()) continue;
        const std::string value(trim_white_space(it->get_ref<const std::string&>()));
        const std::string key = ascii_lower(it.key());
        // A blank value makes no edit, so the form cannot clear a field: the source keeps what it
        // had.
        if (value.empty()) continue;
        for (const EditKey& row : k_edit_keys) {
            if (row.key != key) continue;
            // Two keys naming one field make one edit: the later key wins.
            auto same = std::find_if(edits.begin(), edits.end(), [&](const ExifEdit& e) {
                return e.tag == row.tag && e.directory == row.directory;
            });
            // Order is that of the keys as sent, before lowering: "title" comes after
            // "description" and wins, but "Title" sorts ahead of it and loses.
            if (same != edits.end())
                same->value = value;
            else
                edits.push_back({row.tag, row.directory, value});
        }
    }
    return edits;
}

Result<std::vector<ExifDataBlock>> attach_source_data_blocks(const ExifStructure& s, std::uint32_t ifd,
                                                             std::uint16_t offsets_tag, std::uint16_t counts_tag) {
    const auto offsets = unsigned_values(s, ifd, offsets_tag), counts = unsigned_values(s, ifd, counts_tag);
    if (!offsets && !counts) return std::vector<ExifDataBlock>{};
    if (!offsets || !counts) return error(std::string(k_damaged_offsets));
    std::vector<ExifDataBlock> blocks;
    // Offsets and counts are paired by index up to the shorter list, so three offsets with two
    // counts give two blocks.
    for (std::size_t i = 0; i < std::min(offsets->size(), counts->size()); ++i) {
        const std::uint64_t offset = (*offsets)[i], count = (*counts)[i];
        // Both values are widened to 64 bits, so a sum such as 0xFFFFFFFF + 1 does not wrap round
        // to 0 and pass the test.
        if (offset + count > s.buffer.size()) return error(std::string(k_damaged_offsets));
        blocks.push_back({ifd, offsets_tag, counts_tag, range_of(s, offset, count)});
    }
    return blocks;
}

// Tags 513 and 514 hold the thumbnail's offset and length, and just the first value of each is
// used. Having neither is no error; a lone one, an empty one beside a filled one, or a range past
// the buffer is.
Result<std::optional<ExifDataBlock>> attach_source_jpeg_thumbnail(const ExifStructure& s, std::uint32_t ifd) {
    auto first = [&](std::uint16_t tag) -> std::optional<std::uint32_t> {
        const auto values = unsigned_values(s, ifd, tag);
        if (!values || values->empty()) return std::nullopt;
        return values->front();
    };
    const auto offset = first(513), length = first(514);
    if (!offset && !length) return std::optional<ExifDataBlock>{};
    if (!offset || !length || std::uint64_t(*offset) + *length > s.buffer.size())
        return error(std::string(k_damaged_offsets));
    return std::optional<ExifDataBlock>(ExifDataBlock{ifd, 513, 514, range_of(s, *offset, *length)});
}

// Gathers the source's fields, then the edits, then the image data, and hands all of it to the
// writer in one layout. A null source gives a big-endian block holding just the edits.
Result<Bytes> build_exif_block_with_edits(const ExifStructure* source, const std::vector<ExifEdit>& edits) {
    ExifLayout layout;
    layout.little_endian = source && source->little_endian;
    if (source) {
        layout.source = source->buffer;
        for (const ExifField& f : source->fields) {
            if (f.directory == ExifDirectory::Image &&
                std::find(std::begin(k_location_tags), std::end(k_location_tags), f.tag) != std::end(k_location_tags))
                continue;
            // Edits replace fields of IFD0 only, so an Artist stored with the thumbnail in IFD1
            // stays as it was.
            const bool edited = f.ifd == 0 && std::any_of(edits.begin(), edits.end(), [&](const ExifEdit& e) {
                                    return e.tag == f.tag && e.directory == f.directory;
                                });
            if (!edited) layout.fields.push_back(f);
        }
    }
    for (const ExifEdit& e : edits) {
        // Type 2 is TIFF's ASCII; the zero count is filled in below once the value is complete.
        ExifField field{e.tag, 2, 0, e.directory, 0, {}, std::nullopt};
        if (e.tag == k_user_comment_tag && e.directory == ExifDirectory::Exif) {
            field.type = 7;  // UNDEFINED
            field.value = user_comment_value(e.value, layout.little_endian);
        } else {
            field.value.assign(e.value.begin(), e.value.end());
            field.value.push_back(0);  // ASCII values end with NUL
        }
        // Both types have one-byte elements, so the count equals the size: "Hi" counts 3 as a
        // title with its NUL, and 10 as a UserComment with its 8-byte code.
        field.count = std::uint32_t(field.value.size());
        layout.fields.push_back(std::move(field));
    }
    if (source) {
        // Strip offsets with their byte counts, then tile offsets with theirs. The old location
        // fields were dropped above, so data not attached here would be missing from the output.
        static constexpr std::pair<std::uint16_t, std::uint16_t> k_block_tags[] = {{273, 279}, {324, 325}};
        for (const auto& [offsets, counts] : k_block_tags)
            for (std::uint32_t ifd = 0; ifd < 2; ++ifd) {
                auto blocks = CV_TRY(attach_source_data_blocks(*source, ifd, offsets, counts));
                layout.blocks.insert(layout.blocks.end(), blocks.begin(), blocks.end());
            }
        for (std::uint32_t ifd = 0; ifd < 2; ++ifd) {
            auto thumbnail = CV_TRY(attach_source_jpeg_thumbnail(*source, ifd));
            if (thumbnail) layout.blocks.push_back(*thumbnail);
        }
    }
    return write_exif_structure(layout);
}

Status edit_image_exif_tags(const fs::path& source, const fs::path& output, const nlohmann::json& params) {
    const std::vector<ExifEdit> edits = exif_edits_from_params(params);
    // This comes before the look at the extension, so without edits a file of any format is
    // copied, even one that would be refused below.
    if (edits.empty()) return copy_unchanged(source, output);
    auto bytes = read_regular_file_bytes(source, k_max_source_bytes);
    if (!bytes) return error("Couldn't read " + file_name_or_default(source) + ": " + bytes.error());
    const std::string ext = extension_unicode_lowered(source);

    if (ext == "jpg" || ext == "jpeg") {
        std::optional<ExifStructure> existing;
        // A JPEG without an EXIF block, or with one that does not parse, leaves this empty, and
        // the new block then holds the edits alone.
        if (auto block = find_jpeg_exif_block(*bytes))
            if (auto parsed = read_exif_structure(*block)) existing = std::move(*parsed);
        auto block = CV_TRY(build_exif_block_with_edits(existing ? &*existing : nullptr, edits));
        // Must precede splice_jpeg, which relies on it.
        if (bytes->size() <= 3 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8)
            return error(refusal_text(k_refuse_not_jpeg));
        if (block.size() > k_max_jpeg_block) return error(refusal_text(k_refuse_metadata_size));
        return write_file_atomically(output, std::span<const std::uint8_t>(splice_jpeg(*bytes, block)));
    }
    if (ext == "tif" || ext == "tiff") {
        auto parsed = read_exif_structure(*bytes);
        if (!parsed) return error(refusal_text(k_refuse_not_tiff));
        // Only IFD0 and IFD1 get their image data back: refuse what would lose pictures.
        bool unkept = parsed->image_directories > 2;
        // Either image directory can trigger the refusal: one field for sub-images or free space
        // is enough, even in a file with a single page.
        for (const ExifField& f : parsed->fields)
            unkept = unkept || (f.directory == ExifDirectory::Image &&
                                std::find(std::begin(k_unkept_image_tags), std::end(k_unkept_image_tags), f.tag) !=
                                    std::end(k_unkept_image_tags));
        if (unkept) return error(refusal_text(k_refuse_tiff_images));
        auto block = CV_TRY(build_exif_block_with_edits(&*parsed, edits));
        // An EXIF block is itself a TIFF structure, so for this format the built block is the
        // whole output file.
        return write_file_atomically(output, std::span<const std::uint8_t>(block));
    }
    return error(refusal_text(k_refuse_exif_formats));
}

}  // namespace corvalind
