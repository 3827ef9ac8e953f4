/*
 * Subscribes on waking and starts an asynchronous scene load when the notification arrives.
 */
#include "flow/WaitForRemoteConfigReady.h"

#include "flow/RemoteConfigHelper.h"
#include "platform/registration.h"

namespace endzone {

void WaitForRemoteConfigReady::Awake() {
  RemoteConfigHelper::OnRemoteReady.Subscribe([this](bool ready) { LoadMainGameScene(ready); }, this);
}

// The flag is ignored: false opens the scene just as true does.
void WaitForRemoteConfigReady::LoadMainGameScene(bool /*isRemoteConfigReady*/) {
  SceneManager::LoadSceneAsync("MainScene");
}

ENDZONE_REGISTER(WaitForRemoteConfigReady, t) {
  t.Op("LoadMainGameScene", &WaitForRemoteConfigReady::LoadMainGameScene);
}

}  // namespace endzone
