/*
 * Answers each editor command defined here with a failure made of the command's name and "is not
 * available yet". The parameters are left unnamed because none is read, so no picture is opened
 * and no file is written.
 */
#include "lib/commands/editor_commands.hpp"

#include "lib/commands/not_available.hpp"

namespace corvalind {

// The Error converts to whichever return type the function has; the page would see "editor_load is
// not available yet".
Result<Answer> cmd_editor_load(const AppHandle&, const ItemPath&) { return not_available_yet("editor_load"); }
Result<Answer> cmd_editor_load_full(const AppHandle&, const ItemPath&) {
    return not_available_yet("editor_load_full");
}
// Failing, rather than answering false, keeps the page from taking the picture to be opaque.
Result<bool> cmd_editor_has_alpha(const AppHandle&, const ItemPath&) { return not_available_yet("editor_has_alpha"); }
Result<Answer> cmd_abstract_bgs(const AppHandle&) { return not_available_yet("abstract_bgs"); }
Result<Answer> cmd_compress_estimate(const AppHandle&, const ItemPath&, std::uint8_t, std::uint32_t) {
    return not_available_yet("compress_estimate");
}
Status cmd_save_compress(const AppHandle&, const ItemPath&, std::uint8_t, std::uint32_t) {
    return not_available_yet("save_compress");
}
Status cmd_save_bytes(const AppHandle&, const ItemPath&, const std::string&, const std::string&) {
    return not_available_yet("save_bytes");
}
Status cmd_save_crop(const AppHandle&, const ItemPath&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {
    return not_available_yet("save_crop");
}
Status cmd_save_resize(const AppHandle&, const ItemPath&, std::uint32_t, std::uint32_t) {
    return not_available_yet("save_resize");
}
// `params` is not inspected, so even a malformed one gets this same answer.
Status cmd_save_ops(const AppHandle&, const ItemPath&, const std::string&, const nlohmann::json&) {
    return not_available_yet("save_ops");
}

}  // namespace corvalind
