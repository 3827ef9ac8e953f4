// Every rig of a level starts in the pose its animation shows, so nothing
// moves fast in the first physics steps: built in the skeleton's rest pose,
// each hand (and the ball in the runner's) snapped into the animation at
// over 30 m/s in the first step.
#include <gtest/gtest.h>

#include <vector>

#include "platform/physics.h"
#include "platform/ragdoll.h"
#include "player/Projectile.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

// Where the watched bodies are after each physics step.
class StepPoses final : public PhysicsStepListener {
 public:
  std::vector<Rigidbody*> bodies;
  std::vector<std::vector<Vector3>> steps;
  void PostPhysicsStep(float) override {
    std::vector<Vector3>& at = steps.emplace_back();
    for (Rigidbody* b : bodies) at.push_back(b->transform()->position());
  }
};

TEST(RigStartPose, NoBodyMovesFastInTheFirstSteps) {
  for (const char* scene : {"Level1", "Level15", "DefenseLevel"}) {
    SCOPED_TRACE(scene);
    TestContext ctx(1, ENDZONE_CONTENT_DIR);
    std::string error;
    ASSERT_TRUE(ctx.engine().LoadSceneFile(std::string("scenes/") + scene + ".json", &error)) << error;
    StepPoses poses;
    std::vector<RagdollRig*> rigs;
    Object::FindObjectsOfType(rigs);
    ASSERT_FALSE(rigs.empty());
    for (RagdollRig* rig : rigs)
      for (int b = 0; b < kBoneCount; ++b) poses.bodies.push_back(rig->body(Bone(b)));
    if (Projectile* ball = Projectile::inst.get())
      if (auto* rb = ball->GetComponent<Rigidbody>()) poses.bodies.push_back(rb);
    // Where the scene put them is where the physics starts them.
    std::vector<Vector3>& loaded = poses.steps.emplace_back();
    for (Rigidbody* b : poses.bodies) loaded.push_back(b->transform()->position());

    PhysicsWorld* world = ctx.engine().GetSystem<PhysicsWorld>();
    world->AddListener(&poses);
    while (poses.steps.size() < 6) ctx.Frames(1);
    world->RemoveListener(&poses);

    float fastest = 0.0f;
    std::string which;
    for (size_t s = 1; s < poses.steps.size(); ++s)
      for (size_t i = 0; i < poses.bodies.size(); ++i) {
        const float v = Vector3::Distance(poses.steps[s][i], poses.steps[s - 1][i]) / 0.02f;
        if (v > fastest) {
          fastest = v;
          which = poses.bodies[i]->transform()->parent()->gameObject()->name + "/" + poses.bodies[i]->name() +
                  " in step " + std::to_string(s);
        }
      }
    // Walking pace at most: an agent settling its character onto the navmesh
    // lifts it a few centimetres in the first step.
    EXPECT_LT(fastest, 5.0f) << which;
  }
}

}  // namespace
}  // namespace endzone::test
