#pragma once
// The error types every layer shares. Failures are exceptions; the handler guard
// (app/handler_guard.h) turns whatever escapes an event handler into the standard
// error report, and swallows ESilentAbort.
#include <exception>
#include <stdexcept>
#include <string>

namespace marovia {

// Base of every error that carries a message for the user.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error without message: ends the failing handler and shows nothing.
class ESilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return ""; }
};

}  // namespace marovia
