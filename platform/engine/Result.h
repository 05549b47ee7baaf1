#pragma once
// Expected failures as values: a Result holds either the value or the text of what failed and
// with which input ("cannot open bundle 'a.pack': Not a zip archive"). The host turns the text
// into its own log line where it handles the failure.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace Engine {

struct Failure {
    std::string message;
};

inline Failure Fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : _state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit, as a return value
    Result(Failure failure) : _state(std::in_place_index<1>, std::move(failure)) {}  // NOLINT
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                                                !std::is_same_v<std::decay_t<U>, Failure>>>
    Result(U&& value) : _state(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

    bool Ok() const { return _state.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & { assert(Ok()); return std::get<0>(_state); }
    const T& Value() const& { assert(Ok()); return std::get<0>(_state); }
    T&& Value() && { assert(Ok()); return std::get<0>(std::move(_state)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    // The value, or `fallback` when this holds an error.
    T ValueOr(T fallback) const& { return Ok() ? std::get<0>(_state) : std::move(fallback); }

    // Empty when Ok().
    const std::string& Error() const {
        static const std::string kNone;
        return Ok() ? kNone : std::get<1>(_state).message;
    }

private:
    std::variant<T, Failure> _state;
};

// Success or the reason of a failure, for operations without a value.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : _error(std::move(failure.message)), _failed(true) {}  // NOLINT
    bool Ok() const { return !_failed; }
    explicit operator bool() const { return Ok(); }
    const std::string& Error() const { return _error; }

private:
    std::string _error;
    bool _failed = false;
};

}  // namespace Engine
