#pragma once
// A deflate coder for filtered picture rows: literals and runs of the byte
// before (distance 1) only, no search for earlier matches, each block with
// Huffman codes made for it. On a photo's rows that is smaller than zlib's
// fastest level and several times quicker; on drawn pictures with repeated
// shapes it is larger.

#include <cstdint>
#include <span>
#include <vector>

#include "convert/picture.hpp"

namespace corvalind {

// `data` as raw deflate blocks from the start of `out`, ended by an empty
// stored block (final when `last`), so that pieces coded apart in turn make
// one stream; answers their byte count. A run never reaches back before
// `data`. `out` grows as needed, its new bytes not cleared (the coder
// writes what it keeps), and never shrinks.
std::size_t deflate_runs(std::span<const std::uint8_t> data, bool last, SampleBuffer& out);

}  // namespace corvalind
