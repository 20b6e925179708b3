// A variable of the process's environment kept as it was and put back when the test is
// over, whatever it asserted: for the tests that change one, as the programs' start-up
// does.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testkit {

/// A variable of the environment, kept as it was and put back at the end of the scope.
class SavedVariable {
 public:
  /// Keeps name's value, or that it is unset.
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) before_ = value;
  }
  /// Puts the value back, or unsets the variable where it was unset.
  ~SavedVariable() { set(before_ ? before_->c_str() : nullptr); }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

  /// Sets the variable to value, or unsets it where value is null; returns whether it
  /// could.
  bool set(const char* value) const {
    return (value != nullptr ? setenv(name_, value, 1) : unsetenv(name_)) == 0;
  }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

}  // namespace testkit
