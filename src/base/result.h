// Failures are values: every engine operation returns either its value or the
// error text the user will read. Nothing is thrown across the engine boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tessara {

struct Error {
    std::string text;
    // An input the user left empty: the window only says so in the status
    // line, where every other failure is also logged.
    bool missing_input = false;
    // What was checked was refused (a JWT's signature): a failure in the
    // window, a negative verdict for tess, which exits with status 1.
    bool refused = false;
    // The user stopped the work before it ended; the text says how far it got.
    bool cancelled = false;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }
inline Error missing(std::string text) { return Error{std::move(text), true}; }
inline Error refused(std::string text) { return Error{std::move(text), false, true}; }
inline Error cancelled(std::string text) { return Error{std::move(text), false, false, true}; }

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
    bool missing_input() const { return !ok() && std::get<1>(v_).missing_input; }
    bool cancelled() const { return !ok() && std::get<1>(v_).cancelled; }
    // The failure as it stands, to hand on as another Result's.
    const Error& failure() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;

inline Status ok_status() { return Status(Ok{}); }

}  // namespace tessara
