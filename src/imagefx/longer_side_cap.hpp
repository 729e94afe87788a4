#pragma once
// The longer-side cap: scales a picture down so that its longer side is at
// most a limit, with the editor's exact float steps. The box is cut to whole
// pixels before the aspect fit takes the smaller ratio, so the longer side can
// come out a pixel or two below the limit (1000 × 333 at 500 gives 498 × 166).

#include <cstdint>

#include "convert/picture.hpp"

namespace corvalind {

struct CappedSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const CappedSize&, const CappedSize&) = default;
};

// The size the cap gives; the picture's own size when `limit` is 0 or not
// below its longer side.
CappedSize longer_side_cap_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// The picture resampled with Lanczos3 to longer_side_cap_size, layout kept;
// an unchanged copy when that is its own size.
Picture cap_longer_side(const Picture& picture, std::uint32_t limit);

}  // namespace corvalind
