/*
 * Walks the directories of a TIFF structure and lists their fields, and finds such a structure
 * inside a JPEG. The parser checks the header, then follows the chain of image directories: each
 * step reads one, descends into the sub-directories it points at and hands back the next offset.
 * One list of byte ranges serves the whole walk, so a circular chain ends in an error. The input
 * is copied into the result only once the walk has succeeded, and out-of-line values are later
 * looked up in that copy.
 */
#include "convert/exif_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvalind {

namespace {

using ByteView = std::span<const std::uint8_t>;

// A real file has a handful; anything beyond is a chain built to make us spin.
constexpr std::uint32_t k_max_directories = 64;

// Checks no bounds itself: callers first make sure that the two or four bytes from `at` exist. The
// bytes 01 02 read as 0x0201 when little-endian and 0x0102 otherwise.
struct Reader {
    ByteView b;
    bool little;

    std::uint32_t u16(std::size_t at) const { return little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1]; }
    std::uint32_t u32(std::size_t at) const {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
};

struct Walk {
    const Reader& r;
    ExifStructure& out;
    // Byte ranges of the directories read so far: one that starts inside another would read that one's entries
    // again as its own, a file multiplying itself.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;

    struct Pointer {
        std::uint32_t offset;
        ExifDirectory directory;
    };

    // A pointer tag counts only in its proper parent, so the recursion goes no deeper than Image,
    // Exif, Interop. Anywhere else the same tag is kept as an ordinary field.
    static std::optional<ExifDirectory> pointed_directory(std::uint16_t tag, ExifDirectory in) {
        if (tag == k_tag_exif_ifd && in == ExifDirectory::Image) return ExifDirectory::Exif;
        if (tag == k_tag_gps_ifd && in == ExifDirectory::Image) return ExifDirectory::Gps;
        if (tag == k_tag_interop_ifd && in == ExifDirectory::Exif) return ExifDirectory::Interop;
        return std::nullopt;
    }

    // Reads one directory and the sub-directories it points at; answers the next IFD's offset.
    Result<std::uint32_t> directory(std::uint32_t offset, ExifDirectory kind, std::uint32_t ifd) {
        if (seen.size() >= k_max_directories ||
            std::any_of(seen.begin(), seen.end(), [&](const auto& d) { return d.first == offset; }))
            return error("directory loop");
        const std::size_t size = r.b.size();
        if (offset < 8 || std::size_t(offset) + 2 > size) return error("directory past the end");
        const std::uint32_t count = r.u16(offset);
        if (count == 0) return error("empty directory");
        // Two bytes of count, twelve per entry, four for the next offset: three entries at offset
        // 8 end at 8 + 2 + 36 + 4 = 50. The sum is 64-bit so that a large offset cannot wrap and
        // pass the size check.
        const std::uint64_t end = std::uint64_t(offset) + 2 + 12ull * count + 4;
        if (end > size) return error("directory past the end");
        // Ranges are half-open, so a directory may start exactly where another ends.
        if (std::any_of(seen.begin(), seen.end(), [&](const auto& d) { return offset < d.second && d.first < end; }))
            return error("directories overlap");
        seen.emplace_back(offset, end);
        std::vector<Pointer> pointers;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = offset + 2 + 12ull * i;
            ExifField field;
            field.tag = std::uint16_t(r.u16(entry));
            field.type = std::uint16_t(r.u16(entry + 2));
            field.count = r.u32(entry + 4);
            field.directory = kind;
            field.ifd = ifd;
            const std::uint32_t unit = exif_type_size(field.type);
            // This comes before the count check, so an unknown type with a zero count is passed
            // over and not refused.
            if (unit == 0) continue;
            if (field.count == 0) return error("field without values");
            const std::uint64_t bytes = std::uint64_t(unit) * field.count;
            // Up to four bytes stand in the entry itself; longer values stand at the offset stored
            // there. Two SHORTs (4 bytes) are inline, three (6 bytes) are not.
            std::uint64_t at = entry + 8;
            if (bytes > 4) at = r.u32(entry + 8);
            if (at + bytes > size) return error("value past the end");
            if (auto sub = pointed_directory(field.tag, kind)) {
                if (unit == 2 || unit == 4) pointers.push_back({unit == 2 ? r.u16(at) : r.u32(at), *sub});
                continue;
            }
            if (bytes > 4)
                field.value_offset = std::uint32_t(at);
            else
                field.value.assign(r.b.begin() + long(at), r.b.begin() + long(at + bytes));
            out.fields.push_back(std::move(field));
        }
        const std::uint32_t next = r.u32(offset + 2 + 12ull * count);
        // Followed only now, so that a directory's own fields precede those of its sub-directories
        // in `out.fields`.
        for (const Pointer& p : pointers) {
            CV_TRY(directory(p.offset, p.directory, ifd));
        }
        return next;
    }
};

}  // namespace

std::uint32_t exif_type_size(std::uint16_t type) {
    static constexpr std::uint8_t k_sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < std::size(k_sizes) ? k_sizes[type] : 0;
}

Result<ExifStructure> read_exif_structure(ByteView tiff) {
    if (tiff.size() < 8) return error("no TIFF header");
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return error("no TIFF header");
    const Reader r{tiff, little};
    if (r.u16(2) != 42) return error("no TIFF header");
    ExifStructure out;
    out.little_endian = little;
    Walk walk{r, out, {}};
    // A zero offset ends the chain. The counter rises after each directory, so it is the IFD
    // number during the read and the total afterwards.
    for (std::uint32_t offset = r.u32(4); offset != 0; ++out.image_directories) {
        auto next = CV_TRY(walk.directory(offset, ExifDirectory::Image, out.image_directories));
        offset = next;
    }
    if (out.image_directories == 0) return error("no image directory");
    out.buffer.assign(tiff.begin(), tiff.end());
    return out;
}

std::optional<ByteView> find_jpeg_exif_block(ByteView b) {
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) return std::nullopt;
        const std::uint8_t marker = b[pos + 1];
        // Extra 0xFF bytes may pad the space before a marker; step over one at a time.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        // The length counts its own two bytes but not the marker's, so the segment ends at pos + 2
        // + length.
        const std::size_t length = std::size_t(b[pos + 2]) << 8 | b[pos + 3];
        if (length < 2 || pos + 2 + length > b.size()) return std::nullopt;
        // Eight is the length field plus the six header bytes. A length of 20 leaves 12 bytes from
        // pos + 10, returned as a view into `b`.
        if (marker == 0xE1 && length >= 8 && std::memcmp(&b[pos + 4], "Exif\0\0", 6) == 0)
            return b.subspan(pos + 10, length - 8);
        pos += 2 + length;
    }
    return std::nullopt;
}

std::span<const std::uint8_t> exif_field_value(const ExifStructure& s, const ExifField& field) {
    if (!field.value_offset) return field.value;
    const std::uint64_t bytes = std::uint64_t(exif_type_size(field.type)) * field.count;
    // subspan does not check its range, so the offset is tested against the buffer of the
    // structure passed in.
    if (*field.value_offset + bytes > s.buffer.size()) return {};
    return ByteView(s.buffer).subspan(*field.value_offset, std::size_t(bytes));
}

std::optional<std::vector<std::uint32_t>> exif_unsigned_values(const ExifStructure& s, const ExifField& field) {
    const std::uint32_t unit = field.type == 1 ? 1 : field.type == 3 ? 2 : field.type == 4 ? 4 : 0;
    if (unit == 0) return std::nullopt;
    const ByteView value = exif_field_value(s, field);
    const Reader r{value, s.little_endian};
    std::vector<std::uint32_t> values;
    values.reserve(value.size() / unit);
    // A trailing part shorter than one value is left out.
    for (std::size_t at = 0; at + unit <= value.size(); at += unit)
        values.push_back(unit == 1 ? value[at] : unit == 2 ? r.u16(at) : r.u32(at));
    return values;
}

}  // namespace corvalind
