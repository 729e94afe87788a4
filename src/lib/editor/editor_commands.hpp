#pragma once
// The image editor's commands, as the page calls them. The dispatcher has
// read the arguments and looked the item up (an unregistered id never gets
// here: it answers "bad id"); `S` is not locked. Every command that touches
// a picture runs on the pool, so picture work and file reading never hold
// the main thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "lib/app/state.hpp"
#include "platform/page_bridge.hpp"

namespace corvalind {

// The longest `pngB64` text save_bytes decodes (300 MiB of base64).
inline constexpr std::size_t k_save_bytes_limit = 314'572'800;

Result<Answer> cmd_editor_load(const AppHandle& app, const ItemPath& item);  // EditorImagePayload
Result<Answer> cmd_editor_load_full(const AppHandle& app, const ItemPath& item);  // EditorImagePayload
Result<bool> cmd_editor_has_alpha(const AppHandle& app, const ItemPath& item);
Status cmd_editor_hide(const AppHandle& app);
Result<Answer> cmd_abstract_bgs(const AppHandle& app);  // array of BackgroundPicture
Result<Answer> cmd_compress_estimate(const AppHandle& app, const ItemPath& item, std::uint8_t quality,
                                     std::uint32_t max_edge);  // CompressEstimate
Status cmd_save_compress(const AppHandle& app, const ItemPath& item, std::uint8_t quality, std::uint32_t max_edge);
Status cmd_save_bytes(const AppHandle& app, const ItemPath& item, const std::string& png_b64, const std::string& kind);
Status cmd_save_crop(const AppHandle& app, const ItemPath& item, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                     std::uint32_t h, std::uint32_t radius);
Status cmd_save_resize(const AppHandle& app, const ItemPath& item, std::uint32_t w, std::uint32_t h);
Status cmd_save_ops(const AppHandle& app, const ItemPath& item, const std::string& tool, const nlohmann::json& params);

}  // namespace corvalind
