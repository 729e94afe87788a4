#pragma once
// What a decoded picture's numbers mean, as its file says: an embedded ICC
// profile, or primaries and a transfer curve (PNG's gAMA and cHRM, the nclx
// box of HEIF and AVIF). A file that says nothing is sRGB. The loader turns
// every other picture into sRGB (srgb_conversion.hpp), so that encoders and
// tools, which write no profile, write the colours the picture was made in.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvalind {

// CIE xy chromaticities of the three primaries and of the white point.
struct ColourPrimaries {
    double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};

enum class TransferCurve : std::uint8_t { Srgb, Linear, Gamma };

struct ColourSpace {
    std::vector<std::uint8_t> icc;  // wins over the others when present
    std::optional<ColourPrimaries> primaries;  // sRGB's when absent
    TransferCurve transfer = TransferCurve::Srgb;
    double gamma = 2.2;  // the decoding exponent of TransferCurve::Gamma

    // Nothing said: the picture is sRGB without looking further.
    bool says_nothing() const { return icc.empty() && !primaries && transfer == TransferCurve::Srgb; }
};

// The colours of a JPEG (the ICC profile in its APP2 chunks) or of a WebP (its ICCP chunk), read from the
// headers alone; nothing said when there is no profile or its chunks do not add up.
ColourSpace jpeg_colour_space(std::span<const std::uint8_t> file);
ColourSpace webp_colour_space(std::span<const std::uint8_t> file);

// The colour description of the primaries and transfer codes of ITU-T H.273 (HEIF and AVIF nclx boxes);
// none for codes it cannot render (PQ, HLG, unknown ones), which are then taken as sRGB.
std::optional<ColourSpace> coded_colour_space(std::uint16_t primaries, std::uint16_t transfer);

}  // namespace corvalind
