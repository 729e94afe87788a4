/*
 * Keeps the id-to-path table through which items are named by number, dropping old entries as new
 * ones arrive.
 */
#include "lib/app/state.hpp"

namespace corvalind {

std::uint32_t register_item_path(AppState& s, std::string path) {
    s.last_item_id += 1;  // wraps in 32 bits
    const std::uint32_t id = s.last_item_id;
    s.item_paths[id] = std::move(path);
    if (s.item_paths.size() > k_registered_item_limit) {
        // Ids up to the limit are dropped: for id 300 it is 44, so 45 to 300 remain, 256 entries.
        const std::uint32_t limit = id < k_registered_item_limit ? 0 : id - k_registered_item_limit;
        std::erase_if(s.item_paths, [limit](const auto& entry) { return entry.first <= limit; });
    }
    return id;
}

Result<std::string> lookup_item_path_by_id(const AppState& s, std::uint32_t id) {
    auto it = s.item_paths.find(id);
    if (it == s.item_paths.end()) return error("bad id");
    return it->second;
}

std::shared_ptr<SharedState> make_shared_state(bool deck) {
    AppState initial;
    initial.deck = deck;
    return std::make_shared<SharedState>(std::move(initial));
}

}  // namespace corvalind
