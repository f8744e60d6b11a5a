#pragma once
// Errors travel as values across module borders: a text the user can read.
// A result must be looked at: dropping one is a compile-time warning (an error
// in the tested build), so a failure cannot pass unnoticed.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace halvorn {

template <class T = void>
class [[nodiscard]] Result : public std::expected<T, std::string> {
    using Base = std::expected<T, std::string>;

public:
    using Base::Base;
    Result(const Base& other) : Base(other) {}
    Result(Base&& other) : Base(std::move(other)) {}
};

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

// The result with `prefix` put before its error text, for a failure wrapped
// where its context is known ("Could not save the settings: " + reason).
template <class T>
Result<T> with_context(std::string_view prefix, Result<T> result) {
    if (!result) return fail(std::string(prefix) + result.error());
    return result;
}

namespace detail {
template <class T>
T take_value(Result<T>&& result) {
    return std::move(*result);
}
inline void take_value(Result<>&&) {}
template <class T>
Result<T> as_result(Result<T> result) {
    return result;
}
template <class T>
Result<T> as_result(std::expected<T, std::string> result) {
    return Result<T>(std::move(result));
}
}  // namespace detail

}  // namespace halvorn

// Evaluates a result: on failure returns its error from the calling function
// (whose own result may be of any value type), else yields its value (nothing
// for `Result<>`). A statement expression, which g++ and clang both have.
#define TRY(expression)                                                                           \
    ({                                                                                            \
        auto halvorn_try_result_ = ::halvorn::detail::as_result((expression));                    \
        if (!halvorn_try_result_) return ::halvorn::fail(std::move(halvorn_try_result_).error()); \
        ::halvorn::detail::take_value(std::move(halvorn_try_result_));                            \
    })
