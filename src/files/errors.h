#pragma once

#include <stdexcept>
#include <string>

// The failures of the working files, with the messages the user sees.
struct EFOpenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EFCreateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EWriteError : std::runtime_error {
  EWriteError() : std::runtime_error("Stream write error") {}
};
struct EStringListError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
