#pragma once

// How the core reports a failure: one value, a kind and a text for the user, returned in a
// Result<T> that holds either the value or the error (in the manner of C++23's std::expected, which
// the C++20 build has not). Texts are UTF-8; the window converts them at its edge, the terminal
// prints them as they are. Exceptions stay inside the database layer and are caught at its edge.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zbg {

enum class ErrorKind {
    Database,       // a database statement failed: the text is the database's own message
    LocalFile,      // a file of ours (output, page file, journal, settings, lock) could not be used
    Site,           // the site gave no usable answer after its tries, or refused the request
    SiteRefusing,   // the site refused page after page in a row: a run ends there
    Stopped,        // the user's stop came
    InUse,          // another run or program holds what was asked for
    JournalRefused, // a resume's journal is missing, damaged or no longer matches its output
    Input,          // the user's input, an option or a stored setting was refused
    Library,        // a library the program needs could not be started
    Unforeseen,     // a failure no step foresees (memory ran out, a thread would not start): the library's text
    NoDatabase,     // the program folder has no usable database: kDatabaseMissing, then the path that failed
};

struct Error {
    ErrorKind kind = ErrorKind::Input;
    std::string text; // UTF-8, for the user

    friend bool operator==(const Error&, const Error&) = default;
};

// Carries an Error into a Result, as std::unexpected does.
struct Failure {
    Error error;
    explicit Failure(Error e) : error(std::move(e)) {}
    Failure(ErrorKind kind, std::string text) : error{kind, std::move(text)} {}
};

template <typename T>
class [[nodiscard]] Result {
public:
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a Result holds a value or an Error, not an Error");

    // Never from another Result or a Failure: a Result<bool> would otherwise take a failed result's
    // explicit bool for its value.
    template <typename U = T, typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<U>, Result> &&
                                                          !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
                                                          std::is_constructible_v<T, U&&>>>
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        assert(has_value());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const {
        assert(!has_value());
        return std::get<1>(state_);
    }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }

    const Error& error() const {
        assert(failed_);
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

// Success without a value.
inline Result<void> Ok() {
    return {};
}

} // namespace zbg
