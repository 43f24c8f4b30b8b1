#pragma once
// A value or an error text: what every operation at the program's edges returns
// (reading a file, parsing JSON or an accelerator, any platform call).
#include <string>
#include <utility>
#include <variant>

namespace charvex {

struct Error {
  std::string text;
};

template <class T>
class Result {
 public:
  Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_value.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(m_value); }
  const T& value() const { return std::get<0>(m_value); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(m_value).text; }

 private:
  std::variant<T, Error> m_value;
};

// Success or an error text, for operations with nothing to return.
class Status {
 public:
  Status() = default;
  Status(Error error) : m_error(std::move(error.text)), m_failed(true) {}
  static Status success() { return {}; }

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error; }

 private:
  std::string m_error;
  bool m_failed = false;
};

}  // namespace charvex
