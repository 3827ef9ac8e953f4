/*
 * Runs the step from the main scene to a level. Awake claims `inst` or destroys the duplicate's
 * object, then calls SetupGroups, which ends in DelayedStart. The groups are therefore set before
 * the level scene starts to load.
 */
#include "flow/LevelLoader.h"

#include "flow/GroupSetupController.h"
#include "flow/SceneContract.h"
#include "platform/physics.h"
#include "platform/registration.h"
#include "platform/store.h"

namespace endzone {

Ref<LevelLoader> LevelLoader::inst;

void LevelLoader::Awake() {
  if (!inst)
    inst = this;
  else if (inst.get() != this)
    Object::Destroy(gameObject());
  Application::SetTargetFrameRate(60);
  SetupGroups(false);
}

void LevelLoader::SetupGroups(bool /*_isRemoteReady*/) {
  if (GroupSetupController* groups = GroupSetupController::inst) {
    groups->B = true;
    groups->C = true;
    groups->D = true;
    groups->E = true;
  } else {
    Debug::LogWarning("LevelLoader: no GroupSetupController is loaded; the groups keep their defaults");
  }
  DelayedStart();
}

int LevelLoader::ChooseBuildIndex(int storedLevel, bool sandbox) {
  if (sandbox) return kDefenceBuildIndex;
  if (storedLevel == 0) return 1;
  // The upper bound of the random range is exclusive, hence the + 1: a stored 16 gives a scene
  // from 8 to 14.
  if (storedLevel < 1 || storedLevel > kLastLevelBuildIndex)
    return Random::Range(kRepeatFirstBuildIndex, kRepeatLastBuildIndex + 1);
  return storedLevel;
}

void LevelLoader::DelayedStart() {
  // The last argument is "ignore", so false turns collisions within the layer on.
  Physics::IgnoreLayerCollision(kBlockerLayer, kBlockerLayer, false);
  KeyValueStore* store = KeyValueStore::Current();
  // Without a store the level reads as 0, which ChooseBuildIndex turns into level 1.
  const int stored = store ? store->GetInt("Level") : 0;
  Debug::Log("Loading level : ", stored);
  GroupSetupController* groups = GroupSetupController::inst;
  SceneManager::LoadSceneAsync(ChooseBuildIndex(stored, groups && groups->setSandboxLevel));
}

ENDZONE_REGISTER(LevelLoader, t) {
  t.Op("SetupGroups", &LevelLoader::SetupGroups);
  t.Op("DelayedStart", &LevelLoader::DelayedStart);
}

}  // namespace endzone
