// Build-time generator of the editor's abstract backgrounds: soft colour
// fields over a diagonal gradient, drawn from fixed parameters (the same
// bytes on every build) and written as lossy WebP files.
//
//   corvalind_background_gen <output folder>

#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// draw() sizes its buffer from these dimensions and main() passes the same ones to the encoder, so
// both must change together.
constexpr int k_width = 1920;
constexpr int k_height = 1200;
constexpr float k_quality = 82.0f;

struct Colour {
    float r, g, b;
};

// The radius is a falloff distance, not an edge: the colour has full weight at the centre and
// about 0.37 (1/e) one radius away. At 0.35 that distance is 672 pixels.
struct Blob {
    float x, y;  // centre as a fraction of the width and height
    float radius;  // as a fraction of the width
    Colour colour;
};

// The order of the blobs matters, since each one is blended over the result of those before it.
struct Background {
    const char* name;
    Colour from, to;  // top-left to bottom-right
    std::vector<Blob> blobs;
};

// The list is built on the first call and lives until exit, so the reference stays valid. Each
// name becomes the stem of an output file and must be unique.
const std::vector<Background>& backgrounds() {
    static const std::vector<Background> list = {
        {"aurora",
         {12, 20, 48},
         {8, 60, 70},
         {{0.2f, 0.3f, 0.35f, {40, 220, 160}},
          {0.7f, 0.2f, 0.3f, {120, 80, 230}},
          {0.6f, 0.85f, 0.4f, {20, 160, 200}}}},
        {"dune",
         {250, 214, 160},
         {214, 120, 80},
         {{0.3f, 0.7f, 0.45f, {255, 180, 110}}, {0.8f, 0.3f, 0.3f, {250, 235, 200}}}},
        {"lagoon",
         {10, 90, 130},
         {40, 200, 190},
         {{0.25f, 0.25f, 0.3f, {120, 240, 230}}, {0.75f, 0.7f, 0.4f, {10, 60, 120}}}},
        {"nebula",
         {30, 10, 50},
         {90, 20, 80},
         {{0.3f, 0.6f, 0.3f, {240, 90, 170}},
          {0.7f, 0.35f, 0.35f, {90, 110, 250}},
          {0.5f, 0.5f, 0.15f, {255, 200, 240}}}},
        {"orchard",
         {230, 245, 210},
         {120, 190, 110},
         {{0.2f, 0.8f, 0.35f, {250, 210, 90}}, {0.8f, 0.25f, 0.3f, {170, 230, 150}}}},
    };
    return list;
}

std::vector<std::uint8_t> draw(const Background& bg) {
    std::vector<std::uint8_t> rgb(std::size_t(k_width) * k_height * 3);
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            // Averages the two fractions: 0 at the top-left pixel, about 0.5 in the other two
            // corners and just under 1 at the bottom-right.
            const float t = (float(x) / k_width + float(y) / k_height) / 2.0f;
            Colour c{bg.from.r + (bg.to.r - bg.from.r) * t, bg.from.g + (bg.to.g - bg.from.g) * t,
                     bg.from.b + (bg.to.b - bg.from.b) * t};
            for (const Blob& b : bg.blobs) {
                // Both distances are in units of the width, which keeps blobs round on a
                // non-square image. A centre y of 0.3 becomes 0.3 * 1200 / 1920 = 0.1875, which is
                // row 360.
                const float dx = float(x) / k_width - b.x, dy = (float(y) / k_width) - b.y * k_height / k_width;
                const float w = std::exp(-(dx * dx + dy * dy) / (b.radius * b.radius));
                c = {c.r + (b.colour.r - c.r) * w, c.g + (b.colour.g - c.g) * w, c.b + (b.colour.b - c.b) * w};
            }
            std::uint8_t* p = &rgb[(std::size_t(y) * k_width + x) * 3];
            // Adding 0.5 makes the truncating cast round to nearest. The clamp comes first, so the
            // largest value is 255.5, which still truncates to 255.
            p[0] = std::uint8_t(std::clamp(c.r, 0.0f, 255.0f) + 0.5f);
            p[1] = std::uint8_t(std::clamp(c.g, 0.0f, 255.0f) + 0.5f);
            p[2] = std::uint8_t(std::clamp(c.b, 0.0f, 255.0f) + 0.5f);
        }
    }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const Background& bg : backgrounds()) {
        const std::vector<std::uint8_t> rgb = draw(bg);
        std::uint8_t* out = nullptr;
        // Rows are packed without padding, hence the stride of three bytes per pixel. The library
        // allocates the output, which is why WebPFree releases it.
        const std::size_t size = WebPEncodeRGB(rgb.data(), k_width, k_height, k_width * 3, k_quality, &out);
        if (size == 0) {
            std::fprintf(stderr, "could not encode %s\n", bg.name);
            return 1;
        }
        const std::filesystem::path path = folder / (std::string(bg.name) + ".webp");
        const std::filesystem::path partial = folder / ("." + std::string(bg.name) + ".webp.partial");
        {
            // The inner block closes the stream, flushing it, before the rename puts the file
            // under its final name.
            std::ofstream file(partial, std::ios::binary);
            file.write(reinterpret_cast<const char*>(out), std::streamsize(size));
            if (!file) return 1;
        }
        WebPFree(out);
        std::filesystem::rename(partial, path);
    }
    return 0;
}
