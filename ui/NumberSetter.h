// NumberSetter: a random shirt number, drawn when the character is created
// and put on the shirt's emission map.
#pragma once

#include <vector>

#include "platform/engine.h"
#include "platform/rendering.h"

namespace endzone {

class SkinnedMeshRenderer;

class NumberSetter : public Component {
 public:
  std::vector<std::shared_ptr<Texture>> numbers;
  Ref<SkinnedMeshRenderer> skinRend;

  int drawnNumber() const { return number2; }

 protected:
  void Awake() override;

 private:
  int number1 = 0;
  int number2 = 0;
};

}  // namespace endzone
