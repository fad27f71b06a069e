// The library's own exception: one text, caught at the exported boundary and in its threads.
#pragma once

#include <string>
#include <utility>

class Exception {
 public:
  explicit Exception(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
