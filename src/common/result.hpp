/*
 * Carries a value or an ErrorChain out of fallible calls, and passes failures up the call stack. A
 * function returns either one directly through the implicit constructors; its caller tests ok()
 * before it touches value() or error(). The PEL_TRY macros do that test and return early, while
 * the context functions add a message to a failure on its way up and leave a success as it is.
 */
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error_chain.hpp"

namespace pelmarin {

// The outcome of every fallible operation: a value or the ErrorChain that explains its absence.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(ErrorChain error) : v_(std::in_place_index<1>, std::move(error)) {}
    // Lets a Result<std::string> be returned from a string literal. The exclusions leave T,
    // ErrorChain and Result itself to the other constructors; without them this template could win
    // over the copy constructor for a non-const Result.
    template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                            !std::is_same_v<std::decay_t<U>, T> &&
                                            !std::is_same_v<std::decay_t<U>, ErrorChain> &&
                                            !std::is_same_v<std::decay_t<U>, Result>,
                                        int> = 0>
    Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Needs ok(): the assert stops debug builds, and with asserts off std::get throws on the wrong
    // alternative.
    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    // Moving the value out does not change the variant's index, so ok() stays true afterwards.
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    ErrorChain& error() & { assert(!ok()); return std::get<1>(v_); }
    const ErrorChain& error() const& { assert(!ok()); return std::get<1>(v_); }
    ErrorChain&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    // Adds a context message built only when this is a failure.
    template <class F>
    Result context(F&& build) && {
        // `build` is not called on success, so costly text can be put together inside it.
        if (!ok()) std::get<1>(v_).push_context(std::string(build()));
        return std::move(*this);
    }
    Result context_text(std::string text) && {
        if (!ok()) std::get<1>(v_).push_context(std::move(text));
        return std::move(*this);
    }

private:
    std::variant<T, ErrorChain> v_;
};

// With no value to hold, success is simply the absence of an error, so `return {};` reports
// success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ErrorChain error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const { assert(ok()); }

    ErrorChain& error() & { assert(!ok()); return *error_; }
    const ErrorChain& error() const& { assert(!ok()); return *error_; }
    ErrorChain&& error() && { assert(!ok()); return std::move(*error_); }

    template <class F>
    Result context(F&& build) && {
        if (error_) error_->push_context(std::string(build()));
        return std::move(*this);
    }
    Result context_text(std::string text) && {
        if (error_) error_->push_context(std::move(text));
        return std::move(*this);
    }

private:
    std::optional<ErrorChain> error_;
};

using Status = Result<void>;

// add_context(outcome, builder): the builder runs only on failure.
template <class T, class F>
Result<T> add_context(Result<T>&& outcome, F&& build) {
    return std::move(outcome).context(std::forward<F>(build));
}

}  // namespace pelmarin

// Propagation helpers: return the failure from the enclosing function, else bind the value.
#define PEL_CONCAT_INNER(a, b) a##b
// The extra level makes __LINE__ expand before ## pastes it.
#define PEL_CONCAT(a, b) PEL_CONCAT_INNER(a, b)
// Expands to several statements, because `decl` must stay visible in the enclosing scope. It
// therefore needs braces under an `if`, and two uses cannot share a line, as the temporary is
// named after it.
#define PEL_TRY(decl, expr)                                              \
    auto PEL_CONCAT(pel_try_, __LINE__) = (expr);                        \
    if (!PEL_CONCAT(pel_try_, __LINE__)) return std::move(PEL_CONCAT(pel_try_, __LINE__)).error(); \
    decl = std::move(PEL_CONCAT(pel_try_, __LINE__)).value()
// The do/while makes this one statement, and its block keeps the fixed temporary name from
// clashing.
#define PEL_TRY_STATUS(expr)                                             \
    do {                                                                 \
        auto pel_try_status_ = (expr);                                   \
        if (!pel_try_status_) return std::move(pel_try_status_).error(); \
    } while (0)
