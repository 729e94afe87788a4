#pragma once
// The installed tree: the running program's folder, holding the program
// `corvalind`, `resources/` and the marker `corvalind-tree.json`
// ({"name":"corvalind","version":…,"platform":…}). Only a tree with a marker
// updates itself. A new tree is unpacked into a `.corvalind-update-XXXXXX`
// sibling on the same file system and exchanged with the installed one in
// one step; the old tree is left in the sibling for the new instance to remove.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

inline constexpr const char* k_tree_marker_name = "corvalind-tree.json";
inline constexpr const char* k_tree_program_name = "corvalind";
inline constexpr const char* k_update_sibling_prefix = ".corvalind-update-";

struct TreeMarker {
    std::string version;
    std::string platform;
};

// Nothing when the marker is missing, a link, malformed or not ours.
std::optional<TreeMarker> read_tree_marker(const std::filesystem::path& tree);

// True when the tree holds its program as an executable regular file.
bool tree_has_program(const std::filesystem::path& tree);

// A new empty `.corvalind-update-XXXXXX` folder beside `tree`.
Result<std::filesystem::path> make_update_sibling(const std::filesystem::path& tree);

// Removes the `.corvalind-update-*` siblings of `tree` that hold a marker:
// trees replaced by an update. Others may be an unpack still running.
void remove_replaced_trees(const std::filesystem::path& tree);

// Exchanges the two folders in one step (both stay in place by name).
Status exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Runs the tree's program in this process with `args` and the same
// environment; returns only when that fails, with the system's text.
Error exec_tree_program(const std::filesystem::path& tree, const std::vector<std::string>& args);

// A variable the program took out of its environment at start (so that its
// children never see it) and that the restarted program must see again.
void keep_for_restart(std::string name, std::string value);

}  // namespace corvalind
