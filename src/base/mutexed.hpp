#pragma once
// A value that can only be reached with its mutex held.

#include <mutex>
#include <utility>

namespace corvalind {

template <class T>
class Mutexed {
public:
    class Locked {
    public:
        explicit Locked(Mutexed& owner) : m_guard(owner.m_mutex), m_value(owner.m_value) {}
        T& operator*() { return m_value; }
        T* operator->() { return &m_value; }
        T& get() { return m_value; }

    private:
        std::unique_lock<std::mutex> m_guard;
        T& m_value;
    };

    Mutexed() = default;
    explicit Mutexed(T value) : m_value(std::move(value)) {}

    Locked lock() { return Locked(*this); }

private:
    std::mutex m_mutex;
    T m_value;
};

}  // namespace corvalind
