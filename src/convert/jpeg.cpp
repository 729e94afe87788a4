// JPEG through libjpeg-turbo's libjpeg interface: decoding and encoding row by row.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"
#include "convert/jpeg_rows.hpp"
#include "convert/orientation.hpp"

namespace corvalind {

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_out(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, e->text);
    std::longjmp(e->jump, 1);
}

// Warnings are the library making a fault good: nothing to print.
void keep_quiet(j_common_ptr) {}

// Progressive files with absurd scan counts are refused instead of decoded for minutes.
constexpr int k_max_scans = 500;

void limit_scans(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (info->is_decompressor && d->input_scan_number > k_max_scans) {
        auto* e = reinterpret_cast<JpegError*>(info->err);
        std::snprintf(e->text, sizeof e->text, "more than %d scans", k_max_scans);
        std::longjmp(e->jump, 1);
    }
}

// Adobe CMYK JPEGs store inverted inks.
void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3];
        for (int c = 0; c < 3; ++c) rgb[c] = std::uint8_t((cmyk[c] * k + 127) / 255);
    }
}

// Orientations 5 to 8 turn the picture a quarter: its sides swap.
bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Encoded bytes come in from a file in pieces of this size: below malloc's mmap threshold, so that the buffer
// is reused from the heap.
constexpr std::size_t k_read_piece = 1u << 16;

// A file's bytes for the decoder: its header, read already, then the rest from the descriptor a piece at a
// time, from the head's end whatever the descriptor's offset. Its end (or a failed read) ends the data as the memory
// source's end does.
struct PieceSource {
    jpeg_source_mgr manager{};
    ImageBytes head;
    bool head_given = false;
    int fd = -1;
    off_t next = 0;  // where the bytes after the head are read from
    int error = 0;  // errno of a failed read
    std::vector<std::uint8_t> buffer;
};

}  // namespace

// Plain C state only: a failure jumps back over the library's frames to the setjmp of the call it happened in.
struct JpegRowReader::State {
    jpeg_decompress_struct info{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    PieceSource pieces;
    bool created = false;
    bool failed = false;
    bool inks = false;
    std::vector<std::uint8_t> ink_rows;  // CMYK rows before they become RGB

    ~State() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

JpegRowReader::JpegRowReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
JpegRowReader::~JpegRowReader() = default;

namespace {

void start_pieces(j_decompress_ptr) {}
void end_pieces(j_decompress_ptr) {}

boolean fill_from_pieces(j_decompress_ptr info) {
    auto* source = reinterpret_cast<PieceSource*>(info->src);
    if (!source->head_given) {
        source->head_given = true;
        if (!source->head.empty()) {
            source->manager.next_input_byte = source->head.data();
            source->manager.bytes_in_buffer = source->head.size();
            return TRUE;
        }
    }
    ssize_t got = -1;
    if (source->error == 0) {
        do got = ::pread(source->fd, source->buffer.data(), source->buffer.size(), source->next);
        while (got < 0 && errno == EINTR);
        if (got < 0) source->error = errno;
        if (got > 0) source->next += off_t(got);
    }
    if (got <= 0) {
        static const JOCTET k_end[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = k_end;
        source->manager.bytes_in_buffer = sizeof k_end;
        return TRUE;
    }
    source->manager.next_input_byte = source->buffer.data();
    source->manager.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void skip_in_pieces(j_decompress_ptr info, long count) {
    jpeg_source_mgr& manager = *info->src;
    while (count > long(manager.bytes_in_buffer)) {
        count -= long(manager.bytes_in_buffer);
        fill_from_pieces(info);
    }
    if (count <= 0) return;
    manager.next_input_byte += count;
    manager.bytes_in_buffer -= std::size_t(count);
}

// The memory source when `pieces` has no descriptor, else the head and then the descriptor's bytes.
bool read_jpeg_header(jpeg_decompress_struct& info, JpegError& error, jpeg_progress_mgr& progress, bool& created,
                      PieceSource& pieces) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_out;
    error.manager.output_message = keep_quiet;
    if (setjmp(error.jump)) return false;
    jpeg_create_decompress(&info);
    created = true;
    progress.progress_monitor = limit_scans;
    info.progress = &progress;
    if (pieces.fd < 0) {
        jpeg_mem_src(&info, pieces.head.data(), (unsigned long)pieces.head.size());
    } else {
        pieces.manager.init_source = start_pieces;
        pieces.manager.fill_input_buffer = fill_from_pieces;
        pieces.manager.skip_input_data = skip_in_pieces;
        pieces.manager.resync_to_restart = jpeg_resync_to_restart;
        pieces.manager.term_source = end_pieces;
        info.src = &pieces.manager;
    }
    jpeg_read_header(&info, TRUE);
    return true;
}

bool start_jpeg_decompress(jpeg_decompress_struct& info, JpegError& error, unsigned eighths) {
    if (setjmp(error.jump)) return false;
    info.scale_num = eighths;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    return true;
}

bool read_jpeg_scanlines(jpeg_decompress_struct& info, JpegError& error, JSAMPARRAY rows, std::uint32_t count) {
    if (setjmp(error.jump)) return false;
    for (std::uint32_t done = 0; done < count;) {
        const JDIMENSION n = jpeg_read_scanlines(&info, rows + done, count - done);
        // Only a suspending source answers no rows; the memory source makes good data that runs out instead.
        if (n == 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

std::variant<std::unique_ptr<JpegRowReader>, DecodeFailure> JpegRowReader::open(ImageBytes bytes,
                                                                                const ImageDecodeLimits& limits) {
    return open(bytes, -1, limits);
}

std::variant<std::unique_ptr<JpegRowReader>, DecodeFailure> JpegRowReader::open(ImageBytes head, int rest,
                                                                                const ImageDecodeLimits& limits) {
    auto state = std::make_unique<State>();
    state->pieces.head = head;
    state->pieces.fd = rest;
    state->pieces.next = off_t(head.size());
    // Taken here: nothing may throw inside the library's calls.
    if (rest >= 0) state->pieces.buffer.resize(k_read_piece);
    if (!read_jpeg_header(state->info, state->error, state->progress, state->created, state->pieces))
        return DecodeFailure::Damaged;
    jpeg_decompress_struct& info = state->info;
    std::uint64_t pixel_bytes = 0;
    switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            info.out_color_space = JCS_GRAYSCALE;
            pixel_bytes = 1;
            break;
        case JCS_RGB:
        case JCS_YCbCr:
            info.out_color_space = JCS_RGB;
            pixel_bytes = 3;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            info.out_color_space = JCS_CMYK;
            state->inks = true;
            pixel_bytes = 4;
            break;
        default:
            return DecodeFailure::Damaged;
    }
    if (auto f = check_decode_limits(info.image_width, info.image_height, pixel_bytes, limits)) return *f;
    return std::unique_ptr<JpegRowReader>(new JpegRowReader(std::move(state)));
}

std::uint32_t JpegRowReader::full_width() const { return m_state->info.image_width; }
std::uint32_t JpegRowReader::full_height() const { return m_state->info.image_height; }
std::uint32_t JpegRowReader::width() const { return m_state->info.output_width; }
std::uint32_t JpegRowReader::height() const { return m_state->info.output_height; }
PixelLayout JpegRowReader::layout() const {
    return m_state->info.out_color_space == JCS_GRAYSCALE ? PixelLayout::Grey8 : PixelLayout::Rgb8;
}

bool JpegRowReader::start(unsigned eighths) {
    if (!start_jpeg_decompress(m_state->info, m_state->error, std::clamp(eighths, 1u, 8u)) ||
        m_state->pieces.error != 0)
        m_state->failed = true;
    return !m_state->failed;
}

int JpegRowReader::read_error() const { return m_state->pieces.error; }

std::optional<std::size_t> jpeg_header_length(ImageBytes head) {
    if (head.size() >= 2 && (head[0] != 0xFF || head[1] != 0xD8)) return 0;
    std::size_t at = 2;
    while (at + 4 <= head.size()) {
        if (head[at] != 0xFF) return 0;
        const std::uint8_t marker = head[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers without a length, and an end before any scan: read whole, as the file stands.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) return 0;
        const std::size_t length = std::size_t(head[at + 2]) << 8 | head[at + 3];
        if (length < 2) return 0;
        at += 2 + length;
        if (marker == 0xDA) {
            if (at > head.size()) break;
            return at;
        }
    }
    return std::nullopt;
}

bool JpegRowReader::read(std::uint8_t* into, std::size_t stride, std::uint32_t count) {
    State& s = *m_state;
    if (s.failed || count > s.info.output_height - s.info.output_scanline) return false;
    const std::uint32_t width = s.info.output_width;
    // Inks are decoded a few rows at a time beside the output and turned into RGB there.
    const std::uint32_t batch = s.inks ? std::min<std::uint32_t>(count, 16) : count;
    if (s.inks) s.ink_rows.resize(std::size_t(width) * 4 * batch);
    std::vector<JSAMPROW> rows(batch);
    for (std::uint32_t done = 0; done < count; done += batch) {
        const std::uint32_t n = std::min(batch, count - done);
        for (std::uint32_t r = 0; r < n; ++r)
            rows[r] = s.inks ? s.ink_rows.data() + std::size_t(r) * width * 4 : into + (done + r) * stride;
        if (!read_jpeg_scanlines(s.info, s.error, rows.data(), n) || s.pieces.error != 0) {
            s.failed = true;
            return false;
        }
        if (s.inks)
            for (std::uint32_t r = 0; r < n; ++r) cmyk_row_to_rgb(rows[r], into + (done + r) * stride, width);
    }
    return true;
}

namespace {

// Decodes at the smallest DCT scale whose sides, once oriented, are at least
// `wanted` (full scale when `wanted` is empty).
DecodeResult decode_jpeg_at(ImageBytes bytes, const ImageDecodeLimits& limits, const JpegMinimumSize* wanted,
                            JpegFullSize* full) {
    auto opened = JpegRowReader::open(bytes, limits);
    if (auto* failure = std::get_if<DecodeFailure>(&opened)) return *failure;
    JpegRowReader& reader = *std::get<std::unique_ptr<JpegRowReader>>(opened);
    const std::uint32_t w = reader.full_width(), h = reader.full_height();
    const int orientation = jpeg_exif_orientation(bytes);
    const bool swaps = orientation_swaps_sides(orientation);
    if (full) {
        *full = {w, h};
        if (swaps) std::swap(full->width, full->height);
    }

    unsigned eighths = 8;
    if (wanted && full) {
        auto [min_w, min_h] = (*wanted)(full->width, full->height);
        if (swaps) std::swap(min_w, min_h);
        // From the full scale down, a smaller scale only when it makes the width smaller.
        std::uint64_t best_w = w;
        for (unsigned n = 7; n >= 1; --n) {
            const std::uint64_t sw = (std::uint64_t(w) * n + 7) / 8, sh = (std::uint64_t(h) * n + 7) / 8;
            if (sw >= min_w && sh >= min_h && sw < best_w) {
                best_w = sw;
                eighths = n;
            }
        }
    }
    if (!reader.start(eighths)) return DecodeFailure::Damaged;
    // The reader writes every row or fails, and a failure answers no picture.
    Picture picture = make_picture_unfilled(reader.width(), reader.height(), reader.layout());
    if (!reader.read(picture.samples.data(), picture.row_bytes(), picture.height)) return DecodeFailure::Damaged;
    return Decoded{std::move(picture), orientation, jpeg_colour_space(bytes)};
}

}  // namespace

DecodeResult decode_jpeg(ImageBytes bytes, const ImageDecodeLimits& limits) {
    return decode_jpeg_at(bytes, limits, nullptr, nullptr);
}

DecodeResult decode_jpeg_reduced(ImageBytes bytes, const ImageDecodeLimits& limits, const JpegMinimumSize& wanted,
                                 JpegFullSize& full) {
    return decode_jpeg_at(bytes, limits, &wanted, &full);
}

namespace {

constexpr const char* k_encoding_stopped = "JPEG encoding stopped";

// Encoded bytes go out in pieces of this size: below malloc's mmap threshold,
// so that each file's buffer is reused from the heap, not mapped, faulted in
// and unmapped again (page faults and unmaps cost most in a virtual machine).
constexpr std::size_t k_write_piece = 1u << 16;

struct FdDestination {
    jpeg_destination_mgr manager;
    int fd = -1;
    int error = 0;  // errno of a failed write
    std::vector<std::uint8_t> buffer;
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size, int& err) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void fd_init(j_compress_ptr c) {
    auto* d = reinterpret_cast<FdDestination*>(c->dest);
    d->manager.next_output_byte = d->buffer.data();
    d->manager.free_in_buffer = d->buffer.size();
}

boolean fd_empty(j_compress_ptr c) {
    auto* d = reinterpret_cast<FdDestination*>(c->dest);
    if (!write_all(d->fd, d->buffer.data(), d->buffer.size(), d->error)) ERREXIT(c, JERR_FILE_WRITE);
    fd_init(c);
    return TRUE;
}

void fd_term(j_compress_ptr c) {
    auto* d = reinterpret_cast<FdDestination*>(c->dest);
    if (!write_all(d->fd, d->buffer.data(), d->buffer.size() - d->manager.free_in_buffer, d->error))
        ERREXIT(c, JERR_FILE_WRITE);
}

// Where the encoded bytes go: memory (`fd` null) or a descriptor.
struct JpegTarget {
    unsigned char** memory = nullptr;
    unsigned long* memory_size = nullptr;
    FdDestination* fd = nullptr;
};

// The library's setjmp fenced into one function. `next_row` hands each RGB row in turn; nothing with a
// destructor is made between setjmp and the library's calls, whose frames alone a failure jumps over.
bool compress_rgb_rows(jpeg_compress_struct& c, JpegError& e, std::uint32_t width, std::uint32_t height, int quality,
                       const std::function<const std::uint8_t*(std::uint32_t)>& next_row, const JpegTarget& target) {
    c.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = jump_out;
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    if (target.fd) {
        target.fd->manager.init_destination = fd_init;
        target.fd->manager.empty_output_buffer = fd_empty;
        target.fd->manager.term_destination = fd_term;
        c.dest = &target.fd->manager;
    } else {
        jpeg_mem_dest(&c, target.memory, target.memory_size);
    }
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // As TurboJPEG compresses: 4:4:4 keeps the colour at full resolution, the fast DCT below quality 96.
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_start_compress(&c, TRUE);
    for (std::uint32_t y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(next_row(y));
        if (!row) {
            std::snprintf(e.text, sizeof e.text, "%s", k_encoding_stopped);
            jpeg_destroy_compress(&c);
            return false;
        }
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

int clamped_quality(std::uint8_t quality) { return quality == 0 ? 1 : quality > 100 ? 100 : quality; }

std::optional<std::string> jpeg_size_refused(std::uint32_t width, std::uint32_t height) {
    if (width > 65535 || height > 65535) return "JPEG can't hold a picture wider or higher than 65535 px";
    return std::nullopt;
}

// Other layouts are flattened over white a row at a time, never as a converted copy of the whole picture.
const std::uint8_t* rgb_row(const std::uint8_t* row, std::uint32_t width, PixelLayout layout, Picture& scratch) {
    if (!row || layout == PixelLayout::Rgb8) return row;
    Picture one;
    one.width = width;
    one.height = 1;
    one.layout = layout;
    one.samples.assign(row, row + one.row_bytes());
    scratch = flatten_onto_white(one);
    return scratch.samples.data();
}

}  // namespace

Result<EncodedBytes> encode_jpeg_bytes(const Picture& picture, std::uint8_t quality) {
    return encode_jpeg_rows(picture.width, picture.height, picture.layout, quality,
                            [&picture](std::uint32_t y) { return picture.row(y); });
}

Result<EncodedBytes> encode_jpeg_rows(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                      std::uint8_t quality, const JpegRowSource& rows) {
    // Checked before anything is converted.
    if (auto refused = jpeg_size_refused(width, height)) return error(*refused);
    Picture scratch;
    auto next_row = [&](std::uint32_t y) {
        return rgb_row(rows(y), width, layout, scratch);
    };
    jpeg_compress_struct c{};
    JpegError e{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool done = compress_rgb_rows(c, e, width, height, clamped_quality(quality), next_row, {&out, &size});
    if (!done) {
        std::free(out);
        if (std::strcmp(e.text, k_encoding_stopped) == 0) return error(k_encoding_stopped);
        return error(std::string("JPEG encoding failed: ") + e.text);
    }
    EncodedBytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Status write_jpeg_file(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t quality,
                       const JpegRowSource& rows, int fd) {
    if (auto refused = jpeg_size_refused(width, height)) return error(*refused);
    Picture scratch;
    auto next_row = [&](std::uint32_t y) {
        return rgb_row(rows(y), width, layout, scratch);
    };
    FdDestination destination;
    destination.fd = fd;
    destination.buffer.resize(k_write_piece);
    jpeg_compress_struct c{};
    JpegError e{};
    if (compress_rgb_rows(c, e, width, height, clamped_quality(quality), next_row, {nullptr, nullptr, &destination}))
        return {};
    if (destination.error != 0) return error(os_error_text(destination.error));
    if (std::strcmp(e.text, k_encoding_stopped) == 0) return error(k_encoding_stopped);
    return error(std::string("JPEG encoding failed: ") + e.text);
}

}  // namespace corvalind
