// SRT and WebVTT cues: parsing and writing back never fail on any text.

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "fuzz_support.hpp"
#include "text_formats/subtitles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    const std::string text = decode_utf8_lossy_per_byte({reinterpret_cast<const char*>(data), size});
    const SubtitleCues srt = parse_srt_cues(text);
    (void)write_vtt_text(srt);
    (void)write_subtitle_plain_text(srt);
    if (auto vtt = parse_vtt_cues(text)) (void)write_srt_text(*vtt);
    return 0;
}
