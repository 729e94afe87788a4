#pragma once
// TIFF structures written byte by byte, so that fields can share or overlap their values as hostile files do.

#include <cstdint>
#include <optional>
#include <vector>

#include "imagefx/metadata_fixtures.hpp"

namespace corvalind::testing {

// A little-endian TIFF structure.
struct HandTiff {
    Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0};

    void put16(std::size_t at, std::uint32_t v) { put(at, {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void put32(std::size_t at, std::uint32_t v) {
        put(at, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
    void put(std::size_t at, const Bytes& bytes) {
        if (b.size() < at + bytes.size()) b.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    }
};

struct HandEntry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    Bytes value;  // written in line, or right after the directory when longer than 4 bytes
    std::optional<std::uint32_t> at{};  // else: the value is already there
};

// A directory at `at` with the out-of-line values that the entries carry right after it; answers where it ends.
inline std::size_t put_ifd(HandTiff& t, std::size_t at, const std::vector<HandEntry>& entries, std::uint32_t next) {
    t.put16(at, std::uint32_t(entries.size()));
    std::size_t values = at + 2 + 12 * entries.size() + 4;
    t.put32(values - 4, next);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HandEntry& e = entries[i];
        const std::size_t p = at + 2 + 12 * i;
        t.put16(p, e.tag);
        t.put16(p + 2, e.type);
        t.put32(p + 4, e.count);
        if (e.at) {
            t.put32(p + 8, *e.at);
        } else if (e.value.size() <= 4) {
            t.put(p + 8, e.value);
        } else {
            t.put32(p + 8, std::uint32_t(values));
            t.put(values, e.value);
            values += e.value.size() + (e.value.size() & 1);
        }
    }
    t.put(values, {});
    return values;
}

// The audit's file: a few thousand fields and strips that all point at one 32 KiB value, or at overlapping parts
// of it. Laid out once per field it made 98 MB of output from 71 KB, with 214 MiB of memory.
inline constexpr std::uint32_t k_shared_fields = 1000, k_shared_value = 32768;

inline Bytes shared_values_region() {
    Bytes region(k_shared_value + 2 * k_shared_fields);
    for (std::size_t i = 0; i < region.size(); ++i) region[i] = std::uint8_t(i * 7 + i / 251);
    return region;
}

inline Bytes shared_values_tiff() {
    HandTiff t;
    const std::uint32_t directory_end = 8 + 2 + 12 * (2 * k_shared_fields + 2) + 4;
    const std::uint32_t strip_offsets = directory_end, strip_counts = strip_offsets + 4 * k_shared_fields;
    const std::uint32_t shared = strip_counts + 4 * k_shared_fields;
    t.put(shared, shared_values_region());
    std::vector<HandEntry> entries = {{273, 4, k_shared_fields, {}, strip_offsets},
                                      {279, 4, k_shared_fields, {}, strip_counts}};
    for (std::uint32_t i = 0; i < k_shared_fields; ++i) {
        t.put32(strip_offsets + 4 * i, shared);
        t.put32(strip_counts + 4 * i, k_shared_value);
        entries.push_back({0xC001, 7, k_shared_value, {}, shared});
    }
    for (std::uint32_t i = 0; i < k_shared_fields; ++i)
        entries.push_back({0xC002, 7, k_shared_value, {}, shared + 2 * i});
    put_ifd(t, 8, entries, 0);
    return t.b;
}

}  // namespace corvalind::testing
