#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quillet {

// A failed operating-system call: which call, and the error number it left.
struct SysError {
    std::string call;
    int code = 0;

    // "open: No such file or directory", for messages meant for people.
    [[nodiscard]] std::string message() const;
    // The system's text for the error alone: "No such file or directory".
    [[nodiscard]] std::string reason() const;
};

// The value of an operation that may fail, or the reason it failed.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}         // NOLINT(google-explicit-constructor)
    Result(SysError error) : m_state(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<T>(m_state);
    }
    T&& value() && {
        assert(ok());
        return std::get<T>(std::move(m_state));
    }
    const T& value() const& {
        assert(ok());
        return std::get<T>(m_state);
    }
    const SysError& error() const {
        assert(!ok());
        return std::get<SysError>(m_state);
    }

private:
    std::variant<T, SysError> m_state;
};

// The outcome of an operation that returns nothing when it succeeds.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(SysError error) : m_error(std::move(error)), m_failed(true) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const SysError& error() const {
        assert(m_failed);
        return m_error;
    }

private:
    SysError m_error;
    bool m_failed = false;
};

}  // namespace quillet
