// Failures are values: every engine operation returns either its value or an
// error: the text the user will read and the kind callers act on. Nothing is
// thrown across the engine boundary.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tessara {

// What kind of failure an error is, for callers that act on it; the text is
// for people and is never examined.
enum class ErrorKind : std::uint8_t {
    Failed,        // nothing more to tell apart: the text says what went wrong
    MissingInput,  // an input the user left empty: the window only says so in the
                   // status line, where every other failure is also logged
    Refused,       // what was checked was refused (a JWT's signature): a failure in the
                   // window, a negative verdict for tess, which exits with status 1
    Cancelled,     // the user stopped the work; the text says how far it got
    TooLarge,      // an input over the size bound its reader sets
    OutOfMemory,   // an allocation failed (a huge input or count)
    Io,            // the system refused an operation on a file or stream: see `code`
    NotFound,      // ENOENT
    Exists,        // EEXIST: the name is taken
};

struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::Failed;
    // The errno the system gave, where the failure is one of its refusals.
    int code = 0;

    // The same failure told with more around it ("Write 'k.pem': ").
    Error prefixed(std::string_view prefix) const {
        std::string told(prefix);
        told += text;
        return Error{std::move(told), kind, code};
    }
};

inline Error fail(std::string text) { return Error{std::move(text)}; }
inline Error fail(ErrorKind kind, std::string text) { return Error{std::move(text), kind}; }
inline Error missing(std::string text) { return Error{std::move(text), ErrorKind::MissingInput}; }
inline Error refused(std::string text) { return Error{std::move(text), ErrorKind::Refused}; }
inline Error cancelled(std::string text) { return Error{std::move(text), ErrorKind::Cancelled}; }

// The system's refusal: its own text ("No such file or directory"), the errno
// and the kind it makes.
inline Error system_failure(int err) {
    const ErrorKind kind = err == ENOENT   ? ErrorKind::NotFound
                           : err == EEXIST ? ErrorKind::Exists
                           : err == ENOMEM ? ErrorKind::OutOfMemory
                           : err == EFBIG  ? ErrorKind::TooLarge
                                           : ErrorKind::Io;
    return Error{std::strerror(err), kind, err};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }

    const std::string& error() const { return std::get<1>(v_).text; }
    bool failed_as(ErrorKind kind) const { return !ok() && std::get<1>(v_).kind == kind; }
    bool missing_input() const { return failed_as(ErrorKind::MissingInput); }
    bool cancelled() const { return failed_as(ErrorKind::Cancelled); }
    bool refused() const { return failed_as(ErrorKind::Refused); }
    // The failure as it stands, to hand on as another Result's.
    const Error& failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;

inline Status ok_status() { return Status(Ok{}); }

}  // namespace tessara
