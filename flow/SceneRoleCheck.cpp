/*
 * Checks a scene as it loads and logs one error if the component its role depends on is absent.
 * SceneLoaded passes the scene to Missing, which finds the role by build index or name and returns
 * the message, or an empty string. Nothing is repaired or stopped; the check only reports.
 */
#include "flow/SceneRoleCheck.h"

#include "flow/LevelLoader.h"
#include "flow/RemoteConfigHelper.h"
#include "flow/SceneContract.h"
#include "flow/WaitForRemoteConfigReady.h"
#include "ui/GameplayUI.h"

namespace endzone {

namespace {
constexpr int kLoaderBuildIndex = 0;
constexpr int kFirstLevelBuildIndex = 1;
}  // namespace

std::string SceneRoleCheck::Missing(const Scene& scene) {
  const std::string name = scene.path.empty() ? scene.name : scene.path;
  if (scene.buildIndex == kLoaderBuildIndex) {
    if (!Object::FindObjectOfType<RemoteConfigHelper>())
      return name +
             ": the loader scene needs a RemoteConfigHelper to hear the remote configuration arrive; it has "
             "none, so the game would stay here";
    if (!Object::FindObjectOfType<WaitForRemoteConfigReady>())
      return name +
             ": the loader scene needs a WaitForRemoteConfigReady to move on to MainScene; it has none, so the "
             "game would stay here";
    return {};
  }
  // This branch returns in both cases, so a scene with one of these names is never asked for a
  // HUD, whatever its build index.
  if (scene.name == "MainScene" || scene.name == "LevelRouter") {
    if (!Object::FindObjectOfType<LevelLoader>())
      return name + ": " + scene.name +
             " needs a LevelLoader to open the saved level; it has none, so the game would stay here";
    return {};
  }
  // The range runs from 1 to 16, so the defence level is checked like the numbered ones.
  if (scene.buildIndex >= kFirstLevelBuildIndex && scene.buildIndex <= kDefenceBuildIndex &&
      !Object::FindObjectOfType<GameplayUI>())
    return name +
           ": a level scene needs its HUD (GameplayUI) to count score and level and to show the win; it has none";
  return {};
}

void SceneRoleCheck::SceneLoaded(const Scene& scene) {
  if (std::string line = Missing(scene); !line.empty()) Debug::LogError(line);
}

ENDZONE_SYSTEM(SceneRoleCheck, SystemOrder::Services + 1);

}  // namespace endzone
