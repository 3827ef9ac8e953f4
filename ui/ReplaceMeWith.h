// ReplaceMeWith: sits on the root object of each character and names its
// body renderer, whose slot 0 is the skin. The pass copies a receiver's skin
// onto the carrier through it.
#pragma once

#include "platform/engine.h"

namespace endzone {

class SkinnedMeshRenderer;

class ReplaceMeWith : public Component {
 public:
  Ref<SkinnedMeshRenderer> body;
};

}  // namespace endzone
