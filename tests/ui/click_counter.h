// A component for the UI tests: counts the calls its buttons make.
#pragma once
#include "platform/engine.h"

namespace endzone::test {
class ClickCounter final : public Component {
 public:
  int hits = 0;
  void Hit() { ++hits; }
};
}  // namespace endzone::test
