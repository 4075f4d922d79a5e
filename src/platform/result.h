#pragma once
// Result<T>: a value or an error (a text and its kind). Expected failures travel as values; the
// error texts are the owner-facing sentences of the program, and callers that must tell one
// failure from another branch on the kind, never on the text.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace qv {

// What sort of failure an error is, for the callers that treat some failures differently.
// An error made from a text alone is `Other`.
enum class ErrorKind {
    Other,
    NotFound,    // the thing asked for does not exist (a site, a receiver's route)
    Busy,        // the same work is running right now
    Unavailable, // the service or feature cannot serve this now
    TooLarge,    // an answer or input over its size limit
    Invalid,     // the input is refused as it is
    Damaged,     // stored data that cannot be read (a damaged database file)
    Conflict,    // a site holds another article's post under this slug or post number
};

// An error text with its kind, as a distinct type so that Result<std::string> stays unambiguous.
struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::Other;
    explicit Error(std::string t, ErrorKind k = ErrorKind::Other) : text(std::move(t)), kind(k) {}
};

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(data_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(data_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(data_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const {
        assert(!ok());
        return std::get<1>(data_).text;
    }
    ErrorKind error_kind() const {
        assert(!ok());
        return std::get<1>(data_).kind;
    }
    Error take_error() && {
        assert(!ok());
        return std::get<1>(std::move(data_));
    }

    T value_or(T fallback) const& { return ok() ? std::get<0>(data_) : std::move(fallback); }

private:
    std::variant<T, Error> data_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        assert(failed_);
        return error_.text;
    }
    ErrorKind error_kind() const {
        assert(failed_);
        return error_.kind;
    }
    Error take_error() && {
        assert(failed_);
        return std::move(error_);
    }

private:
    Error error_{std::string()};
    bool failed_ = false;
};

inline Result<void> Ok() {
    return {};
}

} // namespace qv

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// QV_TRY(expr): evaluates a Result<void> (or any Result) and returns its error from the caller.
#define QV_TRY(expr)                                                                               \
    do {                                                                                           \
        auto&& qv_try_result = (expr);                                                             \
        if (!qv_try_result.ok()) return std::move(qv_try_result).take_error();                     \
    } while (0)

// QV_ASSIGN_OR_RETURN(decl, expr): `decl = *expr`, or return expr's error from the caller.
#define QV_ASSIGN_OR_RETURN(decl, expr)                                                            \
    QV_ASSIGN_OR_RETURN_IMPL(QV_CONCAT(qv_result_, __LINE__), decl, expr)
#define QV_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr)                                                  \
    auto tmp = (expr);                                                                             \
    if (!tmp.ok()) return std::move(tmp).take_error();                                             \
    decl = std::move(tmp).value()
