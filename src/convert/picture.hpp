#pragma once
// A decoded picture: rows from the top, pixels left to right, channels
// interleaved. 16-bit and float samples are stored in native byte order.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalind {

enum class PixelLayout : std::uint8_t {
    Grey8,
    GreyAlpha8,
    Rgb8,
    Rgba8,
    Grey16,
    GreyAlpha16,
    Rgb16,
    Rgba16,
    RgbF32,
    RgbaF32,
};

enum class SampleType : std::uint8_t { U8, U16, F32 };

struct PixelLayoutInfo {
    std::string_view name;
    std::uint8_t channels;
    SampleType sample;
    bool has_alpha;
};

const PixelLayoutInfo& layout_info(PixelLayout layout);
std::size_t bytes_per_sample(PixelLayout layout);
std::size_t bytes_per_pixel(PixelLayout layout);
inline bool has_alpha(PixelLayout layout) { return layout_info(layout).has_alpha; }
// The layout with the given channel count (1 to 4) and sample type.
PixelLayout layout_of(std::uint8_t channels, SampleType sample);

// Large sample buffers ask for transparent huge pages: faulting in a
// 24-megapixel picture 4 KiB at a time costs more than decoding it.
void* allocate_samples(std::size_t bytes);
void free_samples(void* p, std::size_t bytes);

template <class T>
struct SampleAllocator {
    using value_type = T;
    SampleAllocator() = default;
    template <class U>
    SampleAllocator(const SampleAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_samples(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { free_samples(p, n * sizeof(T)); }
    // Growing by resize() leaves the new samples as they are: a decoder that writes every one of them need not
    // pay for zeroing (and faulting in) the buffer first. assign() still fills.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const SampleAllocator&, const SampleAllocator&) { return true; }
};

using SampleBuffer = std::vector<std::uint8_t, SampleAllocator<std::uint8_t>>;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgba8;
    SampleBuffer samples;

    std::size_t row_bytes() const { return std::size_t(width) * bytes_per_pixel(layout); }
    std::uint8_t* row(std::uint32_t y) { return samples.data() + y * row_bytes(); }
    const std::uint8_t* row(std::uint32_t y) const { return samples.data() + y * row_bytes(); }
};

// A picture of the given size and layout, all samples zero.
Picture make_picture(std::uint32_t width, std::uint32_t height, PixelLayout layout);
// The same with its samples left unset: only for code that writes every sample before the picture is seen,
// also when it stops early (a decoder that fails answers no picture, or fills the rest).
Picture make_picture_unfilled(std::uint32_t width, std::uint32_t height, PixelLayout layout);

// The usual conversion between layouts: grey copied to R, G and B, RGB to
// grey by Rec. 601 luma, missing alpha opaque, 16-bit and float samples
// scaled to the target depth with rounding (floats clamped to 0..1 when the
// target is an integer layout).
Picture convert_picture(const Picture& picture, PixelLayout target);

// 8-bit RGB, or 8-bit RGBA when the picture has alpha: what lossy encoders take.
Picture to_8bit_colour(const Picture& picture);

// Alpha flattened onto white: A = 0 white, A = 255 kept, else (c·A + 255·(255 − A)) / 255.
Picture flatten_onto_white(const Picture& picture);

// One row of the picture as a picture one pixel high: encoders convert a
// strip at a time instead of making a converted copy of the whole picture.
Picture picture_row(const Picture& picture, std::uint32_t y);
// Rows [y, y + count) of the picture as a picture of their own.
Picture picture_rows(const Picture& picture, std::uint32_t y, std::uint32_t count);

}  // namespace corvalind
