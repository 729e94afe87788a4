#pragma once
// The tool window's commands: submitting and cancelling the form, its
// height and the thumbnails of its pictures.

#include <string>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"

namespace corvalind {

Status cmd_tool_apply(const AppHandle& app, const nlohmann::json& params);
Status cmd_tool_cancel(const AppHandle& app);
Status cmd_tool_resize(const AppHandle& app, double height);
// "data:image/jpeg;base64,…"
Result<std::string> cmd_tool_thumb(const AppHandle& app, const std::string& path);

}  // namespace corvalind
