// LevelLoader: in the main scene, sets the frame rate, forces the groups of
// this build on and opens the level scene chosen from the stored level.
// The first live instance wins; a later one removes its object but still
// opens a level.
#pragma once

#include "platform/engine.h"

namespace endzone {

class LevelLoader : public Component {
 public:
  static Ref<LevelLoader> inst;

  void SetupGroups(bool _isRemoteReady);
  void DelayedStart();

  // Sandbox: the defence level (16); 0: level 1; outside 1..15: a random
  // scene of the repeat range 8..14; otherwise the level's own index.
  static int ChooseBuildIndex(int storedLevel, bool sandbox);

 protected:
  void Awake() override;
};

}  // namespace endzone
