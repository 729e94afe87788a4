#include "imagefx/exif_writer.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace corvalind {

namespace {

using ByteView = std::span<const std::uint8_t>;

constexpr std::uint16_t k_type_long = 4;
constexpr std::size_t k_max_entries = 0xFFFF;  // a directory's count is 16 bits

struct Directory;

struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    ByteView value;  // the layout's own bytes, or the source's when `from_source`; empty for generated entries
    std::uint64_t value_bytes = 0;
    std::uint64_t value_offset = 0;  // when value_bytes > 4
    bool from_source = false;  // an out-of-line value copied with the source bytes around it
    std::uint64_t source_at = 0;
    // What a generated entry points at: a directory, or the blocks of its pair.
    const Directory* directory = nullptr;
    std::optional<std::size_t> pair;
    bool block_sizes = false;  // the counts of the blocks rather than their offsets
};

struct Directory {
    std::uint32_t ifd = 0;
    ExifDirectory kind = ExifDirectory::Image;
    std::vector<Entry> entries;
    std::uint64_t offset = 0;
    std::uint64_t size() const { return 2 + 12 * std::uint64_t(entries.size()) + 4; }
};

// A value or block standing in the source, and where its new offset goes.
struct Piece {
    std::uint64_t start = 0, end = 0;
    std::uint64_t* out = nullptr;
    bool maker_note = false;
};

// Source bytes that pieces share or overlap: copied once, each piece pointing into the copy.
struct Run {
    std::uint64_t start = 0, end = 0;
    std::size_t first = 0, last = 0;  // its pieces
    bool maker_note = false;
    std::uint64_t out = 0;
};

// Offsets from the end of the header on, around the source range that keeps its place (the hole): what fits
// before the hole goes there, in the order asked, the rest after it.
struct Space {
    std::uint64_t low = 8;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> hole;
    std::uint64_t high = 0;

    std::uint64_t place(std::uint64_t size, std::uint64_t parity) {
        auto aligned = [&](std::uint64_t at) {
            return at + ((at & 1) != parity);
        };
        const std::uint64_t at = aligned(low);
        if (!hole || at + size <= hole->first) return low = at + size, at;
        const std::uint64_t after = aligned(high);
        high = after + size;
        return after;
    }
    std::uint64_t end() const { return hole ? high : low; }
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
    void copy(std::uint64_t at, ByteView bytes) { std::copy(bytes.begin(), bytes.end(), out.begin() + long(at)); }
};

Entry generated_entry(std::uint16_t tag) {
    Entry e;
    e.tag = tag;
    e.type = k_type_long;
    return e;
}

Entry pointer_entry(std::uint16_t tag, const Directory* to) {
    Entry e = generated_entry(tag);
    e.count = 1;
    e.value_bytes = 4;
    e.directory = to;
    return e;
}

// Where `bytes` start in `source`, when they lie inside it.
std::optional<std::uint64_t> offset_in(ByteView source, ByteView bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(source.data());
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    if (source.empty() || at < begin || at - begin > source.size() || bytes.size() > source.size() - (at - begin))
        return std::nullopt;
    return at - begin;
}

}  // namespace

Result<std::vector<std::uint8_t>> write_exif_structure(const ExifLayout& layout) {
    const ByteView source = layout.source;
    // Directories in file order: each image directory, then its Exif, interoperability and GPS directories.
    std::uint32_t last_ifd = 0;
    for (const ExifField& f : layout.fields) last_ifd = std::max(last_ifd, f.ifd);
    for (const ExifDataBlock& b : layout.blocks) last_ifd = std::max(last_ifd, b.ifd);
    static constexpr ExifDirectory k_kinds[] = {ExifDirectory::Image, ExifDirectory::Exif, ExifDirectory::Interop,
                                                ExifDirectory::Gps};
    std::vector<Directory> dirs;
    dirs.reserve((last_ifd + 1) * std::size(k_kinds));  // entries point at directories: no reallocation
    auto dir_of = [&](std::uint32_t ifd, ExifDirectory kind) -> Directory& {
        return dirs[ifd * std::size(k_kinds) +
                    std::size_t(std::find(std::begin(k_kinds), std::end(k_kinds), kind) - std::begin(k_kinds))];
    };
    for (std::uint32_t ifd = 0; ifd <= last_ifd; ++ifd)
        for (ExifDirectory kind : k_kinds) dirs.push_back(Directory{ifd, kind, {}, 0});

    for (const ExifField& f : layout.fields) {
        Entry e;
        e.tag = f.tag;
        e.type = f.type;
        e.count = f.count;
        e.value = f.value;
        e.value_bytes = f.value.size();
        if (f.value_offset) {
            const std::uint64_t bytes = std::uint64_t(exif_type_size(f.type)) * f.count;
            if (*f.value_offset + bytes > source.size()) return error("damaged metadata offsets");
            e.value = source.subspan(*f.value_offset, std::size_t(bytes));
            e.value_bytes = bytes;
            e.from_source = bytes > 4;
            e.source_at = *f.value_offset;
        }
        dir_of(f.ifd, f.directory).entries.push_back(std::move(e));
    }
    // One pair of location entries per image directory and offsets tag, holding its blocks in order.
    std::vector<std::vector<std::size_t>> pairs;
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> pair_of;
    for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
        const ExifDataBlock& b = layout.blocks[i];
        const auto [it, added] = pair_of.try_emplace({b.ifd, b.offsets_tag}, pairs.size());
        if (added) {
            pairs.emplace_back();
            for (const bool sizes : {false, true}) {
                Entry e = generated_entry(sizes ? b.counts_tag : b.offsets_tag);
                e.pair = it->second;
                e.block_sizes = sizes;
                dir_of(b.ifd, ExifDirectory::Image).entries.push_back(std::move(e));
            }
        }
        pairs[it->second].push_back(i);
    }
    for (Directory& d : dirs)
        for (Entry& e : d.entries)
            if (e.pair) {
                e.count = std::uint32_t(pairs[*e.pair].size());
                e.value_bytes = 4ull * e.count;
            }
    for (std::uint32_t ifd = 0; ifd <= last_ifd; ++ifd) {
        Directory &image = dir_of(ifd, ExifDirectory::Image), &exif = dir_of(ifd, ExifDirectory::Exif);
        Directory &interop = dir_of(ifd, ExifDirectory::Interop), &gps = dir_of(ifd, ExifDirectory::Gps);
        if (!interop.entries.empty()) exif.entries.push_back(pointer_entry(k_tag_interop_ifd, &interop));
        if (!exif.entries.empty()) image.entries.push_back(pointer_entry(k_tag_exif_ifd, &exif));
        if (!gps.entries.empty()) image.entries.push_back(pointer_entry(k_tag_gps_ifd, &gps));
    }
    bool any_image = false;
    for (const Directory& d : dirs) {
        if (d.entries.size() > k_max_entries) return error(std::string(k_exif_too_many_fields));
        any_image = any_image || (d.kind == ExifDirectory::Image && !d.entries.empty());
    }
    if (!any_image) return error("no image directory to write");
    // Readers look fields up in ascending tag order.
    for (Directory& d : dirs)
        std::stable_sort(d.entries.begin(), d.entries.end(),
                         [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    // What comes from the source, in runs of bytes that its values and blocks share or overlap.
    std::vector<std::uint64_t> block_offsets(layout.blocks.size());
    std::vector<Piece> pieces;
    for (Directory& d : dirs)
        for (Entry& e : d.entries)
            if (e.from_source)
                pieces.push_back({e.source_at, e.source_at + e.value_bytes, &e.value_offset,
                                  d.kind == ExifDirectory::Exif && e.tag == k_tag_maker_note});
    std::vector<std::size_t> own_blocks;
    for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
        const ByteView bytes = layout.blocks[i].bytes;
        if (const auto at = offset_in(source, bytes))
            pieces.push_back({*at, *at + bytes.size(), &block_offsets[i]});
        else
            own_blocks.push_back(i);
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
    std::vector<Run> runs;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (runs.empty() || p.start >= runs.back().end) runs.push_back({p.start, p.end, i, i});
        Run& run = runs.back();
        run.end = std::max(run.end, p.end);
        run.last = i + 1;
        run.maker_note = run.maker_note || p.maker_note;
    }

    // Offsets first: they depend only on sizes. The maker note's run stays where it was.
    Space space;
    const auto pinned =
        std::find_if(runs.begin(), runs.end(), [](const Run& r) { return r.maker_note && r.start >= 8; });
    if (pinned != runs.end()) {
        space.hole = {pinned->start, pinned->end};
        space.high = pinned->end;
        pinned->out = pinned->start;
    }
    for (Directory& d : dirs) {
        if (d.entries.empty()) continue;
        d.offset = space.place(d.size(), 0);
        for (Entry& e : d.entries)
            if (e.value_bytes > 4 && !e.from_source) e.value_offset = space.place(e.value_bytes, 0);
    }
    for (auto run = runs.begin(); run != runs.end(); ++run) {
        if (run != pinned) run->out = space.place(run->end - run->start, run->start & 1);
        for (std::size_t i = run->first; i < run->last; ++i) *pieces[i].out = run->out + (pieces[i].start - run->start);
    }
    for (std::size_t i : own_blocks) block_offsets[i] = space.place(layout.blocks[i].bytes.size(), 0);
    if (space.end() > 0xFFFFFFFFull) return error("Offset too large");

    Writer w{layout.little_endian, std::vector<std::uint8_t>(std::size_t(space.end()), 0)};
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
            if (e.pair) {
                const std::vector<std::size_t>& blocks = pairs[*e.pair];
                for (std::size_t i = 0; i < blocks.size(); ++i)
                    w.put32(value_at + 4 * i, std::uint32_t(e.block_sizes ? layout.blocks[blocks[i]].bytes.size()
                                                                          : block_offsets[blocks[i]]));
            }
            if (!e.from_source) w.copy(value_at, e.value);
            p += 12;
        }
    }
    for (const Run& run : runs)
        w.copy(run.out, source.subspan(std::size_t(run.start), std::size_t(run.end - run.start)));
    for (std::size_t i : own_blocks) w.copy(block_offsets[i], layout.blocks[i].bytes);
    return std::move(w.out);
}

}  // namespace corvalind
