// Callback order and safe creation/destruction inside callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registration.h"
#include "tests/engine/probe.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

using ::testing::ElementsAre;

// Drives the engine frame by frame and compares the callbacks it makes with an exact expected
// list. Probes write "label.Callback" into one journal shared by all tests, so each test starts
// with it empty and clears it again before the step it is about. Small components defined between
// the tests create or destroy objects from inside callbacks, where changes to objects wait for the
// right point in the frame. Calls made between frames act at once, and several tests rely on that
// difference. Lookup, layers and scene loads are checked on the same fixture.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { Journal().clear(); }
  TestContext ctx;
};

// Adding the component to an active object runs Awake and OnEnable before the label is set, so
// those two entries read "probe." and only later ones carry the label.
Probe* MakeProbe(const std::string& label, GameObject** out = nullptr) {
  GameObject* go = GameObject::Create(label);
  if (out) *out = go;
  auto* p = go->AddComponent<Probe>();
  p->label = label;
  return p;
}

TEST_F(LifecycleTest, AwakeAndEnableAtCreationStartBeforeFirstUpdate) {
  GameObject* go = GameObject::Create("a");
  // The label is set after Awake ran, so Awake logs the default label.
  Probe* p = go->AddComponent<Probe>();
  p->label = "a";
  // Fixed steps stay out of the journal unless asked for, which is why the other tests can run
  // several frames without listing them.
  p->logFixed = true;
  EXPECT_THAT(Journal(), ElementsAre("probe.Awake", "probe.OnEnable"));
  Journal().clear();
  ctx.Frames(1);  // 1/60 s: no fixed step is due yet
  EXPECT_THAT(Journal(), ElementsAre("a.Start", "a.Update", "a.LateUpdate"));
  Journal().clear();
  ctx.Frames(1);  // 2/60 s > 0.02 s: one fixed step before Update
  EXPECT_THAT(Journal(), ElementsAre("a.FixedUpdate", "a.Update", "a.LateUpdate"));
}

// On an inactive object even Awake is held back, whereas on an active one it runs inside
// AddComponent.
TEST_F(LifecycleTest, InactiveObjectWakesWhenActivated) {
  GameObject* go = GameObject::Create("a");
  go->SetActive(false);
  go->AddComponent<Probe>();
  EXPECT_TRUE(Journal().empty());
  ctx.Frames(2);
  EXPECT_TRUE(Journal().empty());
  go->SetActive(true);
  ctx.Frames(1);
  EXPECT_THAT(Journal(),
              ElementsAre("probe.Awake", "probe.OnEnable", "probe.Start", "probe.Update", "probe.LateUpdate"));
}

TEST_F(LifecycleTest, DisabledComponentStartsOnlyOnceEnabled) {
  Probe* p = MakeProbe("a");
  p->SetEnabled(false);
  ctx.Frames(3);
  // Filtered by label because the journal still holds the "probe." entries from creation. No
  // a.Start appears after three frames: being disabled delays Start and doesn't use it up.
  EXPECT_THAT(JournalOf("a"), ElementsAre("a.OnDisable"));
  Journal().clear();
  p->SetEnabled(true);
  ctx.Frames(1);
  EXPECT_THAT(Journal(), ElementsAre("a.OnEnable", "a.Start", "a.Update", "a.LateUpdate"));
}

TEST_F(LifecycleTest, DeactivatingAParentDisablesChildrenAndReactivationDoesNotStartTwice) {
  GameObject* parentGo = nullptr;
  MakeProbe("parent", &parentGo);
  GameObject* childGo = nullptr;
  MakeProbe("child", &childGo);
  childGo->transform()->SetParent(parentGo->transform());
  // Uses up both Starts, so that a second one after reactivation would show in the list below.
  ctx.Frames(1);
  Journal().clear();
  parentGo->SetActive(false);
  EXPECT_FALSE(childGo->activeInHierarchy());
  // The child's own flag is untouched; it is inactive only through its parent, and so comes back
  // with it.
  EXPECT_TRUE(childGo->activeSelf());
  EXPECT_THAT(Journal(), ElementsAre("parent.OnDisable", "child.OnDisable"));
  Journal().clear();
  parentGo->SetActive(true);
  ctx.Frames(1);
  // The engine finishes one phase for all components before the next: both Updates come before
  // either LateUpdate.
  EXPECT_THAT(Journal(), ElementsAre("parent.OnEnable", "child.OnEnable", "parent.Update", "child.Update",
                                     "parent.LateUpdate", "child.LateUpdate"));
}

// Destroys its target from Update and notes what the world looked like right after.
class Destroyer : public Component {
 public:
  Ref<GameObject> target;
  // Both flags start at the opposite of what the test expects, so it also fails if Update never
  // ran.
  bool refAfterDestroy = false;
  bool foundAfterDestroy = true;

 protected:
  void Update() override {
    // The Ref turns null once the target is gone, which makes later frames do nothing.
    if (!target) return;
    Object::Destroy(target.get());
    refAfterDestroy = bool(target);
    // Reading the name through the Ref still works here, since the object lives until the frame
    // ends.
    foundAfterDestroy = GameObject::Find(target->name) != nullptr;
  }
};

TEST_F(LifecycleTest, DestroyTakesEffectAtTheEndOfTheFrame) {
  GameObject* go = nullptr;
  Probe* p = MakeProbe("a", &go);
  Ref<GameObject> ref = go;
  Ref<Probe> pref = p;
  ctx.Frames(1);
  Journal().clear();
  // Created after the probe, so its Update comes second in the frame. It writes nothing to the
  // journal itself.
  auto* d = GameObject::Create("d")->AddComponent<Destroyer>();
  d->target = go;
  ctx.Frames(1);
  EXPECT_TRUE(d->refAfterDestroy) << "still there until the frame ends";
  EXPECT_FALSE(d->foundAfterDestroy) << "but no longer found";
  EXPECT_FALSE(ref);
  EXPECT_FALSE(pref);
  // It updated before the Destroyer did; after that it got no more callbacks but the last two.
  EXPECT_THAT(Journal(), ElementsAre("a.Update", "a.OnDisable", "a.OnDestroy"));
}

TEST_F(LifecycleTest, DestroyingAComponentLeavesTheObject) {
  GameObject* go = nullptr;
  Probe* p = MakeProbe("a", &go);
  Ref<Probe> pref = p;
  ctx.Frames(1);
  Object::Destroy(p);
  // The component is gone from its object straight away, with no frame in between.
  EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
  ctx.Frames(1);
  EXPECT_FALSE(pref);
  EXPECT_EQ(GameObject::Find("a"), go);
}

TEST_F(LifecycleTest, DelayedDestroy) {
  GameObject* go = nullptr;
  MakeProbe("a", &go);
  Ref<GameObject> ref = go;
  Object::Destroy(go, 0.5f);
  // At 1/60 s a frame this is frame 27 and the next check is at frame 33, three frames either side
  // of the 30 that make up 0.5 s.
  ctx.Seconds(0.45);
  EXPECT_TRUE(ref);
  ctx.Seconds(0.1);
  EXPECT_FALSE(ref);
}

// Spawns a probe in Update and destroys itself: neither may disturb the frame.
class Spawner : public Component {
 public:
  int updates = 0;
  Ref<GameObject> spawned;

 protected:
  void Update() override {
    ++updates;
    Journal().push_back("spawner.Update");
    if (updates == 1) {
      // Adds a component while the engine is in the middle of its Update phase.
      Probe* p = MakeProbe("spawned");
      spawned = p->gameObject();
      // Takes effect at the end of the frame, so the rest of this Update still runs on a live
      // object.
      Object::Destroy(gameObject());
    }
  }
};

TEST_F(LifecycleTest, ObjectsCreatedAndDestroyedInsideUpdateTakeEffectSafely) {
  GameObject::Create("spawner")->AddComponent<Spawner>();
  ctx.Frames(1);
  // The new probe woke at once but gets its Start and Update next frame.
  EXPECT_THAT(Journal(), ElementsAre("spawner.Update", "probe.Awake", "probe.OnEnable"));
  Journal().clear();
  // No second "spawner.Update" may appear: the spawner went at the end of the frame before.
  ctx.Frames(1);
  EXPECT_EQ(GameObject::Find("spawner"), nullptr);
  EXPECT_THAT(Journal(), ElementsAre("spawned.Start", "spawned.Update", "spawned.LateUpdate"));
}

// Destroys another object from OnDestroy: the chain completes in one frame.
class Chain : public Component {
 public:
  Ref<GameObject> next;

 protected:
  // Writes its entry before passing the destruction on, so the journal shows the order of the
  // chain. A next that is empty or already gone ends it.
  void OnDestroy() override {
    Journal().push_back(name() + ".OnDestroy");
    if (next) Object::Destroy(next.get());
  }
};

TEST_F(LifecycleTest, DestroyFromOnDestroyCompletesInTheSameFrame) {
  auto* a = GameObject::Create("a")->AddComponent<Chain>();
  auto* b = GameObject::Create("b")->AddComponent<Chain>();
  a->next = b->gameObject();
  Ref<GameObject> bref = b->gameObject();
  // This one call takes both objects: b is destroyed from a's OnDestroy, and both are gone when it
  // returns.
  Object::Destroy(a->gameObject());
  EXPECT_FALSE(bref);  // outside a frame destruction is immediate
  EXPECT_THAT(Journal(), ElementsAre("a.OnDestroy", "b.OnDestroy"));
}

TEST_F(LifecycleTest, FindByNamePathTagAndType) {
  GameObject* root = GameObject::Create("Root");
  GameObject* child = GameObject::Create("Child");
  child->transform()->SetParent(root->transform());
  GameObject* leaf = GameObject::Create("Leaf");
  leaf->tag = "Finish";
  leaf->transform()->SetParent(child->transform());
  leaf->AddComponent<Probe>();
  // A bare name matches at any depth, while a path must name every step: "Root/Leaf" finds nothing
  // because it leaves out Child. A leading slash is accepted.
  EXPECT_EQ(GameObject::Find("Leaf"), leaf);
  EXPECT_EQ(GameObject::Find("Root/Child/Leaf"), leaf);
  EXPECT_EQ(GameObject::Find("/Root/Child"), child);
  EXPECT_EQ(GameObject::Find("Root/Leaf"), nullptr);
  EXPECT_EQ(GameObject::FindWithTag("Finish"), leaf);
  EXPECT_EQ(Object::FindObjectOfType<Probe>()->gameObject(), leaf);
  EXPECT_EQ(root->GetComponentInChildren<Probe>()->gameObject(), leaf);
  // The search upwards begins with the object itself, so the leaf's own Transform is the answer,
  // not its parent's.
  EXPECT_EQ(leaf->GetComponentInParent<Transform>(), leaf->transform());
  // Switching off the object in the middle hides the leaf from name, tag and type searches, though
  // its own flag is still on. Only the search that includes inactive objects finds it.
  child->SetActive(false);
  EXPECT_EQ(GameObject::Find("Leaf"), nullptr);
  EXPECT_EQ(GameObject::FindWithTag("Finish"), nullptr);
  EXPECT_EQ(Object::FindObjectOfType<Probe>(), nullptr);
  EXPECT_NE(Object::FindObjectOfType<Probe>(true), nullptr);
}

// The search by type is kept between calls; it must still see every
// component that comes, goes, or is switched off since the last one.
TEST_F(LifecycleTest, FindByTypeFollowsComponentsComingAndGoing) {
  std::vector<Probe*> found;
  // Returns the names in the order found, each followed by a space, so "a b " checks the order as
  // well as the members.
  auto find = [&](bool includeInactive) {
    found.clear();
    Object::FindObjectsOfType(found, includeInactive);
    std::string names;
    for (Probe* p : found) names += p->name() + " ";
    return names;
  };
  // Asked before any probe exists, so that an empty result is what the engine may have kept when
  // the first one arrives.
  EXPECT_EQ(find(true), "");
  GameObject* a = GameObject::Create("a");
  a->AddComponent<Probe>();
  EXPECT_EQ(find(false), "a ");
  GameObject* b = GameObject::Create("b");
  Probe* second = b->AddComponent<Probe>();
  EXPECT_EQ(find(false), "a b ");
  b->SetActive(false);
  EXPECT_EQ(find(false), "a ");
  EXPECT_EQ(find(true), "a b ");
  // Only the component goes; the inactive object b stays and must no longer be listed. Destroying
  // a below covers the other way, where the whole object takes its component along.
  Object::Destroy(second);
  EXPECT_EQ(find(true), "a ");
  Object::Destroy(a);
  EXPECT_EQ(find(true), "");
  EXPECT_EQ(Object::FindObjectOfType<Probe>(true), nullptr);
}

// The engine walks a phase's components only if their class overrides its
// callback: an override in any access, in the class or a base, must count.
class NoCalls : public Component {};
class PublicUpdate : public Component {
 public:
  void Update() override {}
};
class ProtectedFixedAndLate : public Component {
 protected:
  void FixedUpdate() override {}
  void LateUpdate() override {}
};
// A final class can't be derived from, so the check can't work by way of a subclass.
class FinalProtectedUpdate final : public Component {
 protected:
  void Update() override {}
};
// Declares nothing itself, yet both of its base's callbacks must count, not just the late one.
class LateFromBase : public ProtectedFixedAndLate {};
// A private override can't be named from outside the class, but the engine still has to call it.
class PrivateLate : public Component {
  void LateUpdate() override {}
};

// Each override is a bit in the result, so a class with two callbacks expects both joined with |.
// A missing bit would mean the engine passes over that class in that phase.
TEST(ComponentCalls, OverridesAreSeenInAnyAccess) {
  const struct {
    const char* name;
    uint8_t calls, want;
  } cases[] = {
      {"none", detail::CallsOf<NoCalls>(), 0},
      {"public Update", detail::CallsOf<PublicUpdate>(), kCallsUpdate},
      {"protected FixedUpdate and LateUpdate", detail::CallsOf<ProtectedFixedAndLate>(),
       kCallsFixedUpdate | kCallsLateUpdate},
      {"final, protected Update", detail::CallsOf<FinalProtectedUpdate>(), kCallsUpdate},
      {"inherited from a base", detail::CallsOf<LateFromBase>(), kCallsFixedUpdate | kCallsLateUpdate},
      {"private LateUpdate", detail::CallsOf<PrivateLate>(), kCallsLateUpdate},
      {"the test probe", detail::CallsOf<Probe>(), kCallsAll},
  };
  // Cast to int because a uint8_t would be printed as a character when a case fails.
  for (const auto& c : cases) EXPECT_EQ(int(c.calls), int(c.want)) << c.name;
}

// Many components destroyed at once compact the engine's list; the ones
// left still get their callbacks, in creation order.
TEST_F(LifecycleTest, SurvivorsOfACompactedListKeepTheirCallbacks) {
  std::vector<GameObject*> gone;
  MakeProbe("first");
  // The 80 objects carry 160 components, all created between the two survivors, so closing the gap
  // has to bring the last one up behind the first.
  for (int i = 0; i < 80; ++i) {
    GameObject* go = GameObject::Create("filler");
    // Puts components without any callbacks into the list as well, mixed in with the probes.
    go->AddComponent<NoCalls>();
    // Labelled so that a callback to a destroyed probe would show up as an extra entry.
    go->AddComponent<Probe>()->label = "filler";
    gone.push_back(go);
  }
  MakeProbe("last");
  ctx.Frames(1);
  for (GameObject* go : gone) Object::Destroy(go);
  ctx.Frames(1);
  Journal().clear();
  ctx.Frames(1);
  EXPECT_THAT(Journal(), ElementsAre("first.Update", "last.Update", "first.LateUpdate", "last.LateUpdate"));
}

TEST_F(LifecycleTest, LayersOutsideTheRangeAreRefused) {
  GameObject* go = GameObject::Create("a");
  go->SetLayer(11);
  // 32 is the first value past the end. The call is logged and changes nothing, so the layer stays
  // at the 11 set before.
  go->SetLayer(32);
  EXPECT_EQ(go->layer(), 11);
  EXPECT_TRUE(ctx.log().Contains("layer 32 is outside 0..31"));
}

TEST_F(LifecycleTest, ObjectsKeptAcrossLoadsSurviveAndOthersGo) {
  // The same scene stands at index 0 and 1, so the active build index is what tells the new load
  // from the old.
  ctx.engine().SetBuildList({"scenes/empty.json", "scenes/empty.json"});
  ctx.LoadFixture("empty");
  GameObject* kept = nullptr;
  MakeProbe("kept", &kept);
  Object::DontDestroyOnLoad(kept);
  GameObject* dropped = nullptr;
  MakeProbe("dropped", &dropped);
  Ref<GameObject> keptRef = kept, droppedRef = dropped;
  ctx.Frames(1);
  Journal().clear();
  SceneManager::LoadScene(1);  // outside a frame: at once
  EXPECT_TRUE(keptRef);
  EXPECT_FALSE(droppedRef);
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 1);
  // The kept probe adds no entry at all: it isn't disabled and enabled again on its way into the
  // new scene.
  EXPECT_THAT(Journal(), ElementsAre("dropped.OnDisable", "dropped.OnDestroy"));
}

}  // namespace
}  // namespace endzone::test
