#pragma once
// JPEG a few rows at a time: a reader that decodes rows in order and a writer that encodes rows as they come,
// so that a conversion can hold strips instead of the whole picture.

#include <cstdint>
#include <functional>
#include <memory>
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

private:
    struct State;
    explicit JpegRowReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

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
