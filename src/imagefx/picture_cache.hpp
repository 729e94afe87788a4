#pragma once
// Decoded pictures of the files the editor works on, kept between its
// commands: the alpha test after a load and every later estimate decode
// nothing. A file is found again only while its path, device, inode, size
// and modification time are all unchanged, so answers never differ from a
// fresh decode. Bounded by count and bytes; emptied when the editor hides.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/result.hpp"
#include "convert/picture.hpp"

namespace corvalind {

using SharedPicture = std::shared_ptr<const Picture>;

// load_image_any of the file, from the cache when it holds it.
Result<SharedPicture> cached_full_picture(const std::filesystem::path& path);

// The full picture under the longer-side cap (0: no cap); each limit is kept.
Result<SharedPicture> cached_capped_picture(const std::filesystem::path& path, std::uint32_t limit);

// The layout load_image_any answers: a reduced decode already told it, or it
// decodes the full picture.
Result<PixelLayout> cached_picture_layout(const std::filesystem::path& path);

// Keeps what a decode of the file found (a reduced decode has the full
// decode's layout); `full`, when given, is the full picture.
void remember_decoded_picture(const std::filesystem::path& path, PixelLayout layout, SharedPicture full = nullptr);

void clear_picture_cache();

// How many full decodes the cache has run (tests).
std::uint64_t picture_cache_decode_count();

}  // namespace corvalind
