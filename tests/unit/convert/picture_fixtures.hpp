/*
 * Makes the pictures and files that tests work on. A gradient picture is the same for the same
 * size and layout, so a test can rebuild what it expects. The other helpers put an EXIF turn into
 * a JPEG, move whole files to and from memory, and run a shell command.
 */
#pragma once
// Small pictures and files made by the tests themselves.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/picture.hpp"
#include "support/shell_command.hpp"

namespace corvalind::testing {

// Every sample a different function of (x, y, channel).
inline Picture gradient_picture(std::uint32_t w, std::uint32_t h, PixelLayout layout) {
    Picture p = make_picture(w, h, layout);
    const auto& info = layout_info(layout);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < info.channels; ++c) {
                // Counts samples, not bytes, so the wider types multiply it by their size below.
                const std::size_t i = (std::size_t(y) * w + x) * info.channels + c;
                const unsigned v = (x * 37 + y * 91 + unsigned(c) * 53) & 0xFF;
                if (info.sample == SampleType::U8)
                    p.samples[i] = std::uint8_t(v);
                else if (info.sample == SampleType::U16) {
                    // 257 stretches 0..255 over the whole 16-bit range. Adding the channel number
                    // makes the low byte differ from the high one past the first channel; 65535 +
                    // 1 wraps to 0.
                    const std::uint16_t s = std::uint16_t(v * 257 + c);
                    std::memcpy(&p.samples[i * 2], &s, 2);
                } else {
                    const float f = float(v) / 255.0f;
                    std::memcpy(&p.samples[i * 4], &f, 4);
                }
            }
    return p;
}

// `jpeg` with an EXIF block right after its SOI that turns it by `orientation`.
inline std::vector<std::uint8_t> with_exif_orientation(std::vector<std::uint8_t> jpeg, int orientation) {
    // A big-endian TIFF header, then a directory at offset 8 with a single entry: tag 0x0112, type
    // 3 (16-bit), count 1, and the value in the first two of its four bytes. That is 26 bytes, so
    // the segment length below is 2 + 6 + 26 = 34.
    const std::uint8_t tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                                 0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, std::uint8_t(orientation),
                                 0,    0,    0, 0,  0, 0};
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, std::uint8_t(2 + 6 + sizeof tiff), 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that can't be opened gives an empty vector.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The shell's exit status for `command`.
inline int shell_status(const std::string& command) { return std::system(command.c_str()); }

}  // namespace corvalind::testing
