#include "media/iso_clip_header.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/regular_file.hpp"
#include "base/unique_fd.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t k_movie_box_cap = 64ull << 20;
constexpr std::size_t k_box_header = 8;

std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

struct Box {
    std::string_view type;
    std::string_view body;
};

// The boxes `content` is made of, in order; none when one runs past its end.
std::optional<std::vector<Box>> boxes_in(std::string_view content) {
    std::vector<Box> boxes;
    std::size_t at = 0;
    while (at < content.size()) {
        if (content.size() - at < k_box_header) return std::nullopt;
        std::uint64_t size = read_be(content, at, 4);
        std::size_t header = k_box_header;
        if (size == 1) {
            if (content.size() - at < 16) return std::nullopt;
            size = read_be(content, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = content.size() - at;  // to the end
        }
        if (size < header || size > content.size() - at) return std::nullopt;
        boxes.push_back({content.substr(at + 4, 4), content.substr(at + header, std::size_t(size) - header)});
        at += std::size_t(size);
    }
    return boxes;
}

// The body of the first child of `content` of `type`.
std::optional<std::string_view> child(std::string_view content, std::string_view type) {
    auto boxes = boxes_in(content);
    if (!boxes) return std::nullopt;
    for (const Box& box : *boxes)
        if (box.type == type) return box.body;
    return std::nullopt;
}

std::optional<std::string_view> path_of(std::string_view content, std::initializer_list<std::string_view> types) {
    std::optional<std::string_view> at = content;
    for (std::string_view type : types) {
        at = child(*at, type);
        if (!at) return std::nullopt;
    }
    return at;
}

std::optional<double> movie_seconds(std::string_view mvhd) {
    if (mvhd.empty()) return std::nullopt;
    const bool wide = mvhd[0] == 1;  // version 1: 64-bit times
    const std::size_t scale_at = wide ? 20 : 12, width = wide ? 8 : 4;
    if (mvhd.size() < scale_at + 4 + width) return std::nullopt;
    const std::uint64_t scale = read_be(mvhd, scale_at, 4), length = read_be(mvhd, scale_at + 4, width);
    if (scale == 0) return std::nullopt;
    return double(length) / double(scale);
}

// ES descriptor lengths take one to four bytes of seven bits each.
std::optional<std::size_t> descriptor_length(std::string_view bytes, std::size_t& at) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= bytes.size()) return std::nullopt;
        const std::uint8_t b = std::uint8_t(bytes[at++]);
        length = length << 7 | (b & 0x7F);
        if (!(b & 0x80)) return length;
    }
    return std::nullopt;
}

// Where an "esds" box's decoder configuration begins: at its object type,
// which its stream type and then its buffer size and bit rates follow.
std::optional<std::size_t> decoder_config_at(std::string_view esds) {
    std::size_t at = 4;  // version and flags
    if (at >= esds.size() || esds[at++] != 0x03) return std::nullopt;
    if (!descriptor_length(esds, at) || esds.size() - std::min(at, esds.size()) < 3) return std::nullopt;
    at += 2;  // ES_ID
    const std::uint8_t flags = std::uint8_t(esds[at++]);
    if (flags & 0x80) at += 2;  // depends on another stream
    if (flags & 0x40) {  // a URL
        if (at >= esds.size()) return std::nullopt;
        at += 1 + std::uint8_t(esds[at]);
    }
    if (flags & 0x20) at += 2;  // an OCR stream
    if (at >= esds.size() || esds[at++] != 0x04) return std::nullopt;
    if (!descriptor_length(esds, at) || at >= esds.size()) return std::nullopt;
    return at;
}

constexpr std::size_t k_esds_rates_offset = 2, k_esds_rates_size = 11;

// The child boxes of a sample entry, after its fixed fields: 78 bytes for a
// picture; for sound 28, 16 more in version 1 and 36 more in version 2.
std::optional<std::string_view> entry_children(std::string_view kind, std::string_view entry) {
    std::size_t fields = 0;
    if (kind == "vide") {
        fields = 78;
    } else if (entry.size() >= 10) {
        const std::uint64_t version = read_be(entry, 8, 2);
        fields = version == 0 ? 28 : version == 1 ? 44 : version == 2 ? 64 : 0;
    }
    if (fields == 0 || entry.size() < fields) return std::nullopt;
    return entry.substr(fields);
}

// The "esds" of a sound entry's children: among them or, in a QuickTime
// file, inside their "wave" box.
std::optional<std::string_view> sound_esds(std::string_view children) {
    if (auto esds = child(children, "esds")) return esds;
    return path_of(children, {"wave", "esds"});
}

std::string sound_codec(std::string_view type, std::optional<std::string_view> children) {
    if (type == ".mp3") return "mp3";
    const std::optional<std::string_view> esds = type == "mp4a" && children ? sound_esds(*children) : std::nullopt;
    const std::optional<std::size_t> config = esds ? decoder_config_at(*esds) : std::nullopt;
    if (!config) return std::string(type);
    switch (std::uint8_t((*esds)[*config])) {
        case 0x40:  // MPEG-4 audio
        case 0x66:  // MPEG-2 AAC, main, LC and SSR profiles
        case 0x67:
        case 0x68:
            return "aac";
        case 0x69:  // MPEG-2 and MPEG-1 audio layer 3
        case 0x6B:
            return "mp3";
        default:
            return std::string(type);
    }
}

// The sample description with what only measures the stream blanked: the
// bit rates of "btrt" and of the decoder configuration differ between any
// two clips of the same format.
std::string comparable_description(std::string_view stsd, std::optional<std::string_view> children) {
    std::string copy(stsd);
    auto blank = [&](std::string_view part) {
        copy.replace(std::size_t(part.data() - stsd.data()), part.size(), part.size(), '\0');
    };
    auto boxes = children ? boxes_in(*children) : std::nullopt;
    if (!boxes) return copy;
    for (const Box& box : *boxes)
        if (box.type == "btrt") blank(box.body);
    if (auto esds = sound_esds(*children))
        if (auto config = decoder_config_at(*esds);
            config && esds->size() >= *config + k_esds_rates_offset + k_esds_rates_size)
            blank(esds->substr(*config + k_esds_rates_offset, k_esds_rates_size));
    return copy;
}

// The codec of a picture entry. avc3 and hev1 carry their parameter sets in
// the samples, so their description does not settle the picture size: they
// keep their four letters.
std::string picture_codec(std::string_view type) {
    if (type == "avc1") return "h264";
    if (type == "hvc1") return "hevc";
    return std::string(type);
}

// The first entry of a sample description: its type and body.
std::optional<Box> first_entry(std::string_view stsd) {
    if (stsd.size() < 8 || read_be(stsd, 4, 4) == 0) return std::nullopt;
    auto entries = boxes_in(stsd.substr(8));
    if (!entries || entries->empty()) return std::nullopt;
    return entries->front();
}

}  // namespace

std::optional<IsoClipHeader> read_iso_movie_box(std::string_view movie) {
    auto boxes = boxes_in(movie);
    if (!boxes) return std::nullopt;
    IsoClipHeader header;
    std::optional<double> seconds;
    for (const Box& box : *boxes) {
        if (box.type == "mvhd" && !seconds) {
            seconds = movie_seconds(box.body);
            if (!seconds) return std::nullopt;
        }
        if (box.type != "trak") continue;
        const auto handler = path_of(box.body, {"mdia", "hdlr"});
        if (!handler || handler->size() < 12) return std::nullopt;
        const std::string_view kind = handler->substr(8, 4);
        if (kind != "vide" && kind != "soun") continue;
        const auto stsd = path_of(box.body, {"mdia", "minf", "stbl", "stsd"});
        if (!stsd) return std::nullopt;
        const auto entry = first_entry(*stsd);
        if (!entry) return std::nullopt;
        const std::optional<std::string_view> children = entry_children(kind, entry->body);
        if (kind == "vide" && header.video_tracks++ == 0) {
            header.video_description = comparable_description(*stsd, children);
            header.video = picture_codec(entry->type);
        } else if (kind == "soun" && header.audio_tracks++ == 0) {
            header.audio_description = comparable_description(*stsd, children);
            header.audio = sound_codec(entry->type, children);
        }
    }
    if (!seconds) return std::nullopt;
    header.duration = *seconds;
    return header;
}

std::optional<IsoClipHeader> read_iso_clip_header(const fs::path& file) {
    int err = 0;
    std::uint64_t size = 0;
    UniqueFd fd(open_regular_file(file, err, &size));
    if (!fd) return std::nullopt;
    auto read_at = [&](std::uint64_t at, std::size_t count, std::string& out) {
        out.resize(count);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd.get(), out.data() + done, count - done, off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    };
    // The top-level boxes, by their headers alone: one whole "moov" and no
    // fragments, whose streams a header would not describe.
    std::optional<std::string> movie;
    std::string head;
    for (std::uint64_t at = 0; at < size;) {
        if (size - at < k_box_header || !read_at(at, std::size_t(std::min<std::uint64_t>(16, size - at)), head))
            return std::nullopt;
        std::uint64_t length = read_be(head, 0, 4), header = k_box_header;
        if (length == 1) {
            if (head.size() < 16) return std::nullopt;
            length = read_be(head, 8, 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at) return std::nullopt;
        const std::string_view type = std::string_view(head).substr(4, 4);
        if (type == "moof" || (type == "moov" && movie)) return std::nullopt;
        if (type == "moov") {
            if (length - header > k_movie_box_cap) return std::nullopt;
            movie.emplace();
            if (!read_at(at + header, std::size_t(length - header), *movie)) return std::nullopt;
        }
        at += length;
    }
    if (!movie) return std::nullopt;
    return read_iso_movie_box(*movie);
}

}  // namespace corvalind
