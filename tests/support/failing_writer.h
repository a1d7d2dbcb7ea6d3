// A writer whose writes fail from a chosen one on, for the tests of what a failed write ends.
#pragma once

#include <string>
#include <string_view>

#include "vyr/base/error.h"
#include "vyr/base/io.h"

namespace vyr::testing {

// Fails the write numbered failAt (from 1) and every one after it; keeps what came before.
class FailingAtWrite : public base::Writer {
 public:
  explicit FailingAtWrite(int failAt) : failAt_(failAt) {}
  base::Error Write(std::string_view data) override {
    if (++writes >= failAt_) return base::NewError("write: broken pipe");
    text.append(data);
    return {};
  }
  int writes = 0;
  std::string text;

 private:
  int failAt_;
};

}  // namespace vyr::testing
