/*
 * Handles program folders on disk for an update: recognising one by its marker, making a folder
 * beside it, swapping two folders, clearing out replaced ones and starting the program anew.
 * System failures in making, swapping and starting come back as errors with the system's text,
 * while clean-up passes over what it cannot remove. Variables kept for the restart are collected
 * in one list for the whole process and put back just before the program is replaced.
 */
#include "lib/update/installed_tree.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/regular_file.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_marker_size_cap = 64u << 10;

}  // namespace

std::optional<TreeMarker> read_tree_marker(const std::filesystem::path& tree) {
    const auto text = read_small_file(tree / k_tree_marker_name, k_marker_size_cap);
    if (!text) return std::nullopt;
    // Parsing without exceptions turns malformed text into a discarded value, which the object
    // test below rejects.
    const nlohmann::json marker = nlohmann::json::parse(*text, nullptr, false);
    if (!marker.is_object()) return std::nullopt;
    auto member = [&](const char* name) -> const std::string* {
        auto it = marker.find(name);
        return it != marker.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* name = member("name");
    const std::string* version = member("version");
    const std::string* platform = member("platform");
    if (!name || *name != k_tree_program_name || !version || !platform) return std::nullopt;
    return TreeMarker{*version, *platform};
}

bool tree_has_program(const std::filesystem::path& tree) {
    struct stat info {};
    const std::filesystem::path program = tree / k_tree_program_name;
    // lstat does not follow links, so a link in the program's place counts as missing. Only the
    // owner's execute bit is looked at.
    return ::lstat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

Result<std::filesystem::path> make_update_sibling(const std::filesystem::path& tree) {
    std::string pattern = (tree.parent_path() / (std::string(k_update_sibling_prefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's, so the pattern holds the real path
    // afterwards. The folder is open to its owner only.
    if (!::mkdtemp(pattern.data())) return error(os_error_text(errno));
    return std::filesystem::path(pattern);
}

void remove_replaced_trees(const std::filesystem::path& tree) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tree.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // Links are skipped because is_directory follows them and would accept a link to a folder
        // elsewhere.
        if (!name.starts_with(k_update_sibling_prefix) || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        if (!read_tree_marker(entry.path())) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

Status exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Both folders must exist on the same file system. On failure neither has moved.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return error(os_error_text(errno));
    return {};
}

std::vector<std::pair<std::string, std::string>>& restart_environment() {
    // Created on first use. No lock guards the list, so calls that add to it must not overlap.
    static std::vector<std::pair<std::string, std::string>> kept;
    return kept;
}

void keep_for_restart(std::string name, std::string value) {
    restart_environment().emplace_back(std::move(name), std::move(value));
}

Error exec_tree_program(const std::filesystem::path& tree, const std::vector<std::string>& args) {
    // Overwrites values already set; where a name was kept twice, the later value wins.
    for (const auto& [name, value] : restart_environment()) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string program = (tree / k_tree_program_name).string();
    // The pointers refer to `program` and `args`, which must stay unchanged until execv. By
    // convention the first entry is the program itself, and execv needs the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, since on success the new program has taken over this
    // process.
    return error(os_error_text(errno));
}

}  // namespace corvalind
