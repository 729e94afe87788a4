#pragma once
// Value-or-error-text result. GCC 12 has no std::expected; this is the one
// small replacement every module returns across its boundary.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvalind {

struct Error {
    std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error err) : m_data(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(m_data).text; }
    Error take_error() && { return std::get<1>(std::move(m_data)); }

    T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_data;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : m_failed(true), m_error(std::move(err.text)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }
    Error take_error() && { return Error{std::move(m_error)}; }

private:
    bool m_failed = false;
    std::string m_error;
};

using Status = Result<void>;

// Text of a failed system call: the system's message, " (os error N)".
std::string os_error_text(int errnum);

}  // namespace corvalind

namespace corvalind::detail {

template <class T>
T try_take(Result<T>&& result) {
    return std::move(result).value();
}
inline void try_take(Result<void>&&) {}
template <class T>
void try_take(const Result<T>&) {}

}  // namespace corvalind::detail

// Early return of the error inside a function that itself returns a Result; else the value of a temporary result
// (`auto bytes = CV_TRY(read(path));`), while a named result is only checked and keeps its value. A GCC/Clang
// statement expression, so that one macro serves as a statement and as a value.
#define CV_TRY(...)                                                                            \
    __extension__({                                                                            \
        auto&& cv_try_result_ = (__VA_ARGS__);                                                 \
        if (!cv_try_result_.ok()) return ::corvalind::Error{cv_try_result_.error()};           \
        ::corvalind::detail::try_take(std::forward<decltype(cv_try_result_)>(cv_try_result_)); \
    })
