#pragma once
// JPEG a few rows at a time: a reader that decodes rows in order and a writer that encodes rows as they come,
// so that a conversion can hold strips instead of the whole picture.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "base/result.hpp"
#include "convert/image_decoders.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

class JpegRowReader {
public:
    // Reads the header; a size beyond the limits is refused before anything is allocated. The reader decodes
    // from `bytes` as it goes: they must outlive it.
    static std::variant<std::unique_ptr<JpegRowReader>, DecodeFailure> open(ImageBytes bytes,
                                                                            const ImageDecodeLimits& limits);
    // The same, decoding `head`, the file's first bytes, and then the bytes that follow them in `rest`, an open
    // descriptor of the file read a piece at a time as the rows need them (at the head's end, whatever its
    // offset): both must outlive the reader. A failed read ends the file's data there.
    static std::variant<std::unique_ptr<JpegRowReader>, DecodeFailure> open(ImageBytes head, int rest,
                                                                            const ImageDecodeLimits& limits);
    ~JpegRowReader();
    JpegRowReader(const JpegRowReader&) = delete;
    JpegRowReader& operator=(const JpegRowReader&) = delete;

    // The stored size, before any scaling.
    std::uint32_t full_width() const;
    std::uint32_t full_height() const;
    // Starts decoding at `eighths`/8 of the stored size (1 to 8); false when the file is damaged.
    bool start(unsigned eighths = 8);
    // The decoded size and layout (Grey8, or Rgb8 for colour and inks), once started.
    std::uint32_t width() const;
    std::uint32_t height() const;
    PixelLayout layout() const;
    // The next `count` rows, `stride` bytes apart. False when the file turns out damaged: the rows not decoded
    // are then left as they were, and nothing more is read. Recoverable faults (stray bytes, a missing end)
    // decode as the library makes them good.
    bool read(std::uint8_t* into, std::size_t stride, std::uint32_t count);
    // The errno of a failed read of `rest`, 0 while none failed; start and read answer false once one has.
    int read_error() const;

private:
    struct State;
    explicit JpegRowReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// How many of a JPEG file's first bytes hold everything before its first scan (the tables, EXIF and colour
// profile): the offset past the first scan's header once `head` reaches it, nullopt while it may still
// follow, and 0 when the bytes are no JPEG's or their segments are other than plain ones.
std::optional<std::size_t> jpeg_header_length(ImageBytes head);

// Hands row y in turn, `layout` samples; null stops the encode (its source failed).
using JpegRowSource = std::function<const std::uint8_t*(std::uint32_t y)>;

// The bytes encode_jpeg_bytes makes of the same rows, held in memory.
Result<EncodedBytes> encode_jpeg_rows(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                      std::uint8_t quality, const JpegRowSource& rows);
// The same bytes written straight to a descriptor as they are encoded.
// Fails with the encoder's or the system's text, or with "JPEG encoding stopped" when `rows` gave no row.
Status write_jpeg_file(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint8_t quality,
                       const JpegRowSource& rows, int fd);

}  // namespace corvalind
