/*
 * Keeps entries in a map keyed by random token, under one mutex. put files an entry with its
 * window and expiry time, and take moves it out if the window matches. Expiry has no timer: put,
 * take and drop_expired sweep the map, so an expired entry holds its memory until one of them
 * runs.
 */
#include "base/handoff_store.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace corvalind {

namespace {

Result<std::string> random_token() {
    std::array<std::uint8_t, 16> raw{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the loop continues from
    // what is filled.
    while (filled < raw.size()) {
        const ssize_t n = ::getrandom(raw.data() + filled, raw.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return error("no random bytes for a handoff token");
        filled += std::size_t(n);
    }
    constexpr char k_hex[] = "0123456789abcdef";
    std::string token;
    token.reserve(raw.size() * 2);
    for (const std::uint8_t byte : raw) {
        token.push_back(k_hex[byte >> 4]);
        token.push_back(k_hex[byte & 15]);
    }
    return token;
}

}  // namespace

Result<std::string> HandoffStore::put(std::string window, Handoff handoff, Clock::time_point now) {
    // Drawn before the lock is taken, so other threads do not wait on the random source.
    auto token = random_token();
    if (!token) return token;
    std::lock_guard lock(m_mutex);
    drop_expired_locked(now);
    m_entries.insert_or_assign(*token, Entry{std::move(window), now + m_lifetime, std::move(handoff)});
    return token;
}

std::optional<Handoff> HandoffStore::take(std::string_view window, std::string_view token, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    drop_expired_locked(now);
    const auto it = m_entries.find(token);
    // A wrong window gets the same answer as an unknown token, and the entry is left in place.
    if (it == m_entries.end() || it->second.window != window) return std::nullopt;
    Handoff handoff = std::move(it->second.handoff);
    m_entries.erase(it);
    return handoff;
}

void HandoffStore::drop_window(std::string_view window) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [window](const auto& entry) { return entry.second.window == window; });
}

void HandoffStore::drop_expired(Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    drop_expired_locked(now);
}

// The caller must hold m_mutex, which is not recursive.
void HandoffStore::drop_expired_locked(Clock::time_point now) {
    // The expiry moment itself is too late: with a 60 s lifetime, an entry put at 0 s is gone at
    // 60 s.
    std::erase_if(m_entries, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace corvalind
