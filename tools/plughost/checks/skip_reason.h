#pragma once

#include <optional>
#include <string>
#include <utility>

namespace plughost {

// A reason every later check would give alike is given in full by the first, and the others
// point there: a CI log reads one cause, not the same text on every line.
class SkipReason {
 public:
  explicit SkipReason(std::string text = {}) : text_(std::move(text)) {}

  // The reason, in full the first time, then "needs WHAT (see CHECK)".
  std::string For(const std::string& check, const std::string& what) {
    if (!saidIn_) {
      saidIn_ = check;
      return text_;
    }
    return "needs " + what + " (see " + *saidIn_ + ")";
  }
  void Set(const std::string& text) { text_ = text; }
  // `check` has stated it already, in a finding of its own.
  void SaidIn(const std::string& check) {
    if (!saidIn_) saidIn_ = check;
  }

 private:
  std::string text_;
  std::optional<std::string> saidIn_;
};

}  // namespace plughost
