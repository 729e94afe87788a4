#include "imagefx/exif_writer.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace corvalind {

namespace {

constexpr std::uint16_t k_type_long = 4;
constexpr std::size_t k_max_entries = 0xFFFF;  // a directory's count is 16 bits

struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;  // left empty for the values the layout fills in
    std::uint64_t value_bytes = 0;
    std::uint64_t value_offset = 0;  // when value_bytes > 4
    // What a generated entry points at: a directory, or the blocks of its pair.
    const struct Directory* directory = nullptr;
    std::vector<const ExifDataBlock*> blocks;
    bool block_sizes = false;  // the counts of the blocks rather than their offsets
};

struct Directory {
    std::uint32_t ifd = 0;
    ExifDirectory kind = ExifDirectory::Image;
    std::vector<Entry> entries;
    std::uint64_t offset = 0;
    std::uint64_t size() const { return 2 + 12 * std::uint64_t(entries.size()) + 4; }
};

struct Writer {
    bool little;
    std::vector<std::uint8_t> out;

    void put16(std::size_t at, std::uint32_t v) {
        out[at] = std::uint8_t(little ? v : v >> 8);
        out[at + 1] = std::uint8_t(little ? v >> 8 : v);
    }
    void put32(std::size_t at, std::uint32_t v) {
        put16(at + (little ? 0 : 2), v & 0xFFFF);
        put16(at + (little ? 2 : 0), v >> 16);
    }
};

std::uint64_t padded(std::uint64_t n) { return n + (n & 1); }

Entry pointer_entry(std::uint16_t tag, const Directory* to) {
    Entry e{tag, k_type_long, 1, {}, 4};
    e.directory = to;
    return e;
}

}  // namespace

Result<std::vector<std::uint8_t>> write_exif_structure(const ExifLayout& layout) {
    // Directories in file order: each image directory, then its Exif, interoperability and GPS directories.
    std::uint32_t last_ifd = 0;
    for (const ExifField& f : layout.fields) last_ifd = std::max(last_ifd, f.ifd);
    for (const ExifDataBlock& b : layout.blocks) last_ifd = std::max(last_ifd, b.ifd);
    static constexpr ExifDirectory k_kinds[] = {ExifDirectory::Image, ExifDirectory::Exif, ExifDirectory::Interop,
                                                ExifDirectory::Gps};
    std::vector<Directory> dirs;
    dirs.reserve((last_ifd + 1) * std::size(k_kinds));  // entries point at directories: no reallocation
    auto dir_of = [&](std::uint32_t ifd, ExifDirectory kind) -> Directory& {
        return dirs[ifd * std::size(k_kinds) + std::size_t(std::find(std::begin(k_kinds), std::end(k_kinds), kind) -
                                                           std::begin(k_kinds))];
    };
    for (std::uint32_t ifd = 0; ifd <= last_ifd; ++ifd)
        for (ExifDirectory kind : k_kinds) dirs.push_back(Directory{ifd, kind, {}, 0});

    for (const ExifField& f : layout.fields) {
        Entry e{f.tag, f.type, f.count, f.value, f.value.size()};
        dir_of(f.ifd, f.directory).entries.push_back(std::move(e));
    }
    for (const ExifDataBlock& b : layout.blocks) {
        auto& entries = dir_of(b.ifd, ExifDirectory::Image).entries;
        auto pair = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag == b.offsets_tag; });
        if (pair == entries.end()) {
            entries.push_back(Entry{b.offsets_tag, k_type_long, 0, {}, 0});
            entries.push_back(Entry{b.counts_tag, k_type_long, 0, {}, 0});
            entries.back().block_sizes = true;
            pair = entries.end() - 2;
        }
        for (auto* e : {&*pair, &*(pair + 1)}) {
            e->blocks.push_back(&b);
            e->count = std::uint32_t(e->blocks.size());
            e->value_bytes = 4ull * e->count;
        }
    }
    for (std::uint32_t ifd = 0; ifd <= last_ifd; ++ifd) {
        Directory &image = dir_of(ifd, ExifDirectory::Image), &exif = dir_of(ifd, ExifDirectory::Exif);
        Directory &interop = dir_of(ifd, ExifDirectory::Interop), &gps = dir_of(ifd, ExifDirectory::Gps);
        if (!interop.entries.empty()) exif.entries.push_back(pointer_entry(k_tag_interop_ifd, &interop));
        if (!exif.entries.empty()) image.entries.push_back(pointer_entry(k_tag_exif_ifd, &exif));
        if (!gps.entries.empty()) image.entries.push_back(pointer_entry(k_tag_gps_ifd, &gps));
    }
    for (const Directory& d : dirs)
        if (d.entries.size() > k_max_entries) return error(std::string(k_exif_too_many_fields));
    // Readers look fields up in ascending tag order.
    for (Directory& d : dirs)
        std::stable_sort(d.entries.begin(), d.entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    // Offsets first: they depend only on sizes.
    std::uint64_t at = 8;
    for (Directory& d : dirs) {
        if (d.entries.empty()) continue;
        d.offset = at;
        at += d.size();
        for (Entry& e : d.entries)
            if (e.value_bytes > 4) e.value_offset = at, at += padded(e.value_bytes);
    }
    std::map<const ExifDataBlock*, std::uint64_t> block_offsets;
    for (const ExifDataBlock& b : layout.blocks) block_offsets[&b] = at, at += padded(b.bytes.size());
    if (at > 0xFFFFFFFFull) return error("Offset too large");

    Writer w{layout.little_endian, std::vector<std::uint8_t>(std::size_t(at), 0)};
    w.out[0] = w.out[1] = layout.little_endian ? 'I' : 'M';
    w.put16(2, 42);
    const Directory* previous_image = nullptr;
    for (const Directory& d : dirs) {
        if (d.entries.empty()) continue;
        if (d.kind == ExifDirectory::Image) {
            // The chain of image directories: the header, then each one's next pointer.
            w.put32(previous_image ? std::size_t(previous_image->offset + previous_image->size() - 4) : 4,
                    std::uint32_t(d.offset));
            previous_image = &d;
        }
        std::size_t p = std::size_t(d.offset);
        w.put16(p, std::uint32_t(d.entries.size()));
        p += 2;
        for (const Entry& e : d.entries) {
            w.put16(p, e.tag);
            w.put16(p + 2, e.type);
            w.put32(p + 4, e.count);
            const std::size_t value_at = e.value_bytes > 4 ? std::size_t(e.value_offset) : p + 8;
            if (e.value_bytes > 4) w.put32(p + 8, std::uint32_t(e.value_offset));
            if (e.directory) w.put32(value_at, std::uint32_t(e.directory->offset));
            for (std::size_t i = 0; i < e.blocks.size(); ++i)
                w.put32(value_at + 4 * i, std::uint32_t(e.block_sizes ? e.blocks[i]->bytes.size()
                                                                      : block_offsets[e.blocks[i]]));
            std::copy(e.value.begin(), e.value.end(), w.out.begin() + long(value_at));
            p += 12;
        }
    }
    if (!previous_image) return error("no image directory to write");
    for (const ExifDataBlock& b : layout.blocks)
        std::copy(b.bytes.begin(), b.bytes.end(), w.out.begin() + long(block_offsets[&b]));
    return std::move(w.out);
}

}  // namespace corvalind
