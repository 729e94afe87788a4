#pragma once
// Bytes set aside for one later fetch by one window: a page's answer whose
// big strings would otherwise be copied through the message channel several
// times. Each entry sits under an unguessable token, is handed out once, only
// to the window it was made for, and goes after a short lifetime or when its
// window's entries are dropped. Safe to use from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

struct Handoff {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

class HandoffStore {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration k_default_lifetime = std::chrono::seconds(60);

    explicit HandoffStore(Clock::duration lifetime = k_default_lifetime) : m_lifetime(lifetime) {}

    // The token (32 hex digits from the kernel's random source) under which
    // `window` may take the bytes once. Expired entries go first.
    Result<std::string> put(std::string window, Handoff handoff, Clock::time_point now = Clock::now());

    // The bytes, removed from the store; nothing for an unknown or expired
    // token, and for another window's token, which stays for its owner.
    std::optional<Handoff> take(std::string_view window, std::string_view token, Clock::time_point now = Clock::now());

    void drop_window(std::string_view window);
    void drop_expired(Clock::time_point now = Clock::now());
    Clock::duration lifetime() const { return m_lifetime; }

private:
    struct Entry {
        std::string window;
        Clock::time_point expires;
        Handoff handoff;
    };

    void drop_expired_locked(Clock::time_point now);

    const Clock::duration m_lifetime;
    std::mutex m_mutex;
    std::map<std::string, Entry, std::less<>> m_entries;
};

}  // namespace corvalind
