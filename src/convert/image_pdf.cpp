// Written by hand: five objects, a cross-reference table and a trailer; the
// picture goes in once as a quality-90 JPEG.

#include "convert/image_pdf.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "base/numbers.hpp"

namespace corvalind {

namespace {

// One slot more than there are objects, so that an object's number is its index and slot 0 stays
// unused. The cross-reference header and the trailer spell out the resulting 6 and must change
// with this.
constexpr int k_objects = 5;
using Offsets = std::array<std::size_t, k_objects + 1>;

void append(EncodedBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Two digits after the point, no exponent.
std::string points(float v) { return format_fixed(double(v), 2); }

void pdf_write_indirect_object(Offsets& offsets, EncodedBytes& out, int number, std::string_view body) {
    // The offset must be taken before anything is appended, as the cross-reference table has to
    // point at the first byte of the object's number.
    offsets[std::size_t(number)] = out.size();
    append(out, std::to_string(number) + " 0 obj\n");
    append(out, body);
    append(out, "\nendobj\n");
}

// The caller's dictionary must give the exact size of `data` as its Length; the line breaks around
// the data are not counted.
void write_stream_object(Offsets& offsets, EncodedBytes& out, int number, std::string_view dictionary,
                         std::span<const std::uint8_t> data) {
    offsets[std::size_t(number)] = out.size();
    append(out, std::to_string(number) + " 0 obj\n");
    append(out, dictionary);
    append(out, "\nstream\n");
    out.insert(out.end(), data.begin(), data.end());
    append(out, "\nendstream\nendobj\n");
}

}  // namespace

Result<EncodedBytes> write_image_pdf_bytes(const Picture& picture) {
    auto jpeg = CV_TRY(encode_jpeg_bytes(picture, 90));
    // 0.75 points per pixel is 96 pixels to the inch: 800 x 600 pixels give a page of 600.00 x
    // 450.00 points.
    const std::string w = points(float(picture.width) * 0.75f);
    const std::string h = points(float(picture.height) * 0.75f);
    // PDF draws an image into a unit square, so the matrix stretches it to the whole page; q and Q
    // save and restore the graphics state around it.
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im Do Q";

    EncodedBytes out;
    out.reserve(jpeg.size() + 1024);
    Offsets offsets{};
    append(out, "%PDF-1.4\n");
    // The objects refer to each other by fixed numbers: catalog 1, pages 2, page 3, content 4,
    // image 5. Renumbering one means changing each reference to it.
    pdf_write_indirect_object(offsets, out, 1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf_write_indirect_object(offsets, out, 2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf_write_indirect_object(offsets, out, 3,
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                                  "] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>");
    write_stream_object(offsets, out, 4, "<< /Length " + std::to_string(content.size()) + " >>",
                        {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    write_stream_object(offsets, out, 5,
                        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(picture.width) + " /Height " +
                            std::to_string(picture.height) +
                            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                            std::to_string(jpeg.size()) + " >>",
                        jpeg);

    // Taken before the table is written, because startxref must give the position of the word
    // xref.
    const std::size_t xref = out.size();
    append(out, "xref\n0 6\n0000000000 65535 f \n");
    for (int i = 1; i <= k_objects; ++i) {
        char entry[32];
        // Each entry must be exactly 20 bytes, including the space before the line break. Object 1
        // follows the 9-byte header line, so its entry begins 0000000009.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[std::size_t(i)]);
        append(out, entry);
    }
    append(out, "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return out;
}

}  // namespace corvalind
