#pragma once
// Reading what ffmpeg prints: lines, trimming and numbers.

#include <optional>
#include <string>
#include <string_view>

#include "base/numbers.hpp"  // parse_floating_point
#include "base/utf8.hpp"

namespace corvalind {

// ASCII white space at both ends removed.
std::string_view trim_white(std::string_view text);

// Splits a byte stream fed in chunks into lines ending at "\n" (the "\n" and
// a "\r" before it removed), each decoded lossily. A last line without a line
// end comes out at finish(). Lines beyond 64 KiB keep only their start.
class LineSplitter {
public:
    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& on_line) {
        while (!chunk.empty()) {
            std::size_t nl = chunk.find('\n');
            std::string_view piece = chunk.substr(0, nl);
            append(piece);
            if (nl == std::string_view::npos) return;
            on_line(take_line());
            chunk.remove_prefix(nl + 1);
        }
    }

    template <class OnLine>
    void finish(OnLine&& on_line) {
        if (m_started) on_line(take_line());
    }

private:
    void append(std::string_view piece);
    std::string take_line();

    std::string m_pending;
    bool m_started = false;
};

}  // namespace corvalind
