#pragma once
// Errors are values carrying one text; exceptions stop at the dispatcher and at every
// C callback boundary.
#include <string>
#include <utility>
#include <variant>

namespace vesperly {

struct Error {
  std::string text;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

inline Error make_error(std::string text) { return Error{std::move(text)}; }

}  // namespace vesperly

// Assigns the value of a Result expression, or returns its error from the enclosing function
// (whose return type is a Result of any kind).
#define VESPERLY_TRY_ASSIGN(lhs, expr)                   \
  do {                                                   \
    auto vesperly_tmp_ = (expr);                         \
    if (!vesperly_tmp_) return ::vesperly::Error{vesperly_tmp_.error()}; \
    lhs = std::move(vesperly_tmp_.value());              \
  } while (0)
