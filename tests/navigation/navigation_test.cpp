#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/navigation.h"
#include "tests/test_context.h"

namespace endzone {
namespace {

// A 20 x 100 field (z from -50 to 50) with a wall across it at z = 0 that
// leaves a gap only at x > 6.
class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.LoadFixture("nav_field");
    ASSERT_TRUE(nav()->hasNavMesh());
  }
  Navigation* nav() { return ctx.engine().GetSystem<Navigation>(); }
  NavMeshAgent* Spawn(Vector3 at, float speed = 6) {
    GameObject* go = GameObject::Create("Runner");
    go->transform()->SetPosition(at);
    auto* a = go->AddComponent<NavMeshAgent>();
    a->speed = speed;
    a->acceleration = 20;
    return a;
  }
  test::TestContext ctx;
};

TEST_F(NavigationTest, AgentGoesRoundTheWallAndStopsOnItsDestination) {
  NavMeshAgent* a = Spawn({0, 0, -40});
  ctx.Frames(1);
  ASSERT_TRUE(a->SetDestination({0, 0, 40}));
  EXPECT_TRUE(a->hasPath());
  float xAtWall = -100;
  for (int i = 0; i < 60 * 30 && a->hasPath(); ++i) {
    float zBefore = a->transform()->position().z;
    ctx.Frames(1);
    Vector3 p = a->transform()->position();
    if (zBefore < 0 && p.z >= 0) xAtWall = p.x;
    EXPECT_FALSE(std::fabs(p.z) < 0.5f && p.x < 6.0f) << "inside the wall at " << p.x << ", " << p.z;
  }
  EXPECT_GT(xAtWall, 6.0f);
  EXPECT_FALSE(a->hasPath());
  EXPECT_EQ(a->transform()->position(), a->destination());
  EXPECT_NEAR(Vector3::Distance(a->transform()->position(), {0, 0, 40}), 0, 0.05f);
  ctx.Frames(30);
  EXPECT_EQ(a->velocity(), Vector3::zero());
  EXPECT_NEAR(a->transform()->position().z, 40, 0.05f);
}

TEST_F(NavigationTest, DestinationsOffTheMeshAreSnappedOrRefused) {
  struct Case {
    Vector3 target;
    bool accepted;
    Vector3 expected;
  } cases[] = {
      {{0, 0, 20}, true, {0, 0, 20}},
      {{12, 0, 20}, true, {9.5f, 0, 20}},      // beside the field: onto its eroded edge
      {{-3, 0, -0.2f}, true, {-3, 0, -1.0f}},  // inside the wall: onto its near side
      {{0, 2, 20}, true, {0, 0, 20}},          // above the ground
      {{0, 0, 60}, false, {}},                 // too far past the end
  };
  NavMeshAgent* a = Spawn({0, 0, -20});
  ctx.Frames(1);
  for (const Case& c : cases) {
    a->ResetPath();
    EXPECT_EQ(a->SetDestination(c.target), c.accepted) << c.target.x << ", " << c.target.z;
    EXPECT_EQ(a->hasPath(), c.accepted);
    if (c.accepted) {
      EXPECT_NEAR(Vector3::Distance(a->destination(), c.expected), 0, 0.2f) << c.target.z;
    }
  }
  // A refused point keeps the path the agent had.
  ASSERT_TRUE(a->SetDestination({0, 0, 20}));
  EXPECT_FALSE(a->SetDestination({0, 0, 60}));
  EXPECT_TRUE(a->hasPath());
  EXPECT_NEAR(a->destination().z, 20, 0.05f);
}

// A destination that moves a little every frame (a chaser's aim ahead of
// the carrier) is followed to where it ends up, also when its way there
// crosses the wall, so that only a new search finds the gap.
TEST_F(NavigationTest, ADestinationMovedALittleEachFrameIsFollowedToItsEnd) {
  struct Case {
    const char* name;
    Vector3 start, from, to;
    bool roundTheWall;
  } cases[] = {
      {"along the open field", {0, 0, -40}, {-4, 0, -30}, {4, 0, -10}, false},
      {"through the wall", {0, 0, -40}, {0, 0, -6}, {0, 0, 6}, true},
      {"back and round the gap", {8, 0, 10}, {8, 0, 4}, {-4, 0, -4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavMeshAgent* a = Spawn(c.start, 5);
    ctx.Frames(1);
    float xAtWall = -100;
    const int moves = 120;
    for (int f = 0; f < 60 * 20; ++f) {
      const float k = std::min(1.0f, float(f) / moves);
      const Vector3 aim = c.from + (c.to - c.from) * k;
      if (f <= moves) {
        ASSERT_TRUE(a->SetDestination(aim)) << f;
      }
      const Vector3 before = a->transform()->position();
      ctx.Frames(1);
      const Vector3 p = a->transform()->position();
      if ((before.z < 0) != (p.z < 0)) xAtWall = p.x;
      EXPECT_FALSE(std::fabs(p.z) < 0.5f && p.x < 6.0f) << "inside the wall at " << p.x << ", " << p.z;
      if (f > moves && !a->hasPath()) break;
    }
    EXPECT_FALSE(a->hasPath());
    EXPECT_NEAR(Vector3::Distance(a->transform()->position(), c.to), 0, 0.1f);
    if (c.roundTheWall) {
      EXPECT_GT(xAtWall, 6.0f);
    }
    Object::Destroy(a->gameObject());
    ctx.Frames(1);
  }
}

TEST_F(NavigationTest, SamplePositionFindsTheNearestPointWithinTheDistance) {
  struct Case {
    Vector3 point;
    float maxDistance;
    bool found;
    float distance;
  } cases[] = {
      {{0, 3, 20}, 5, true, 3},
      {{0, 0, 55}, 4, false, 0},
      {{0, 0, 55}, 10, true, 5.5f},
      {{0, 0, 20}, 0.5f, true, 0},
  };
  for (const Case& c : cases) {
    NavMeshHit hit;
    EXPECT_EQ(NavMesh::SamplePosition(c.point, hit, c.maxDistance, NavMesh::AllAreas), c.found) << c.point.z;
    EXPECT_EQ(hit.hit, c.found);
    if (c.found) {
      EXPECT_NEAR(hit.distance, c.distance, 0.15f) << c.point.z;
    }
  }
}

TEST_F(NavigationTest, AgentsChasingOnePointDoNotOverlap) {
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < 25; ++i)
    agents.push_back(Spawn({-6.0f + 3.0f * float(i % 5), 0, -30.0f + 3.0f * float(i / 5)}, 5));
  ctx.Frames(1);
  for (int f = 0; f < 60 * 10; ++f) {
    for (NavMeshAgent* a : agents) a->SetDestination({-5, 0, -10});
    ctx.Frames(1);
  }
  float closest = 1e9f, farthest = 0;
  for (size_t i = 0; i < agents.size(); ++i) {
    Vector3 p = agents[i]->transform()->position();
    farthest = std::max(farthest, Vector3::Distance(p, {-5, 0, -10}));
    for (size_t j = i + 1; j < agents.size(); ++j)
      closest = std::min(closest, Vector3::Distance(p, agents[j]->transform()->position()));
  }
  EXPECT_GT(closest, 0.6f);   // two radii are 0.8
  EXPECT_LT(farthest, 6.0f);  // and they did crowd round the point
}

TEST_F(NavigationTest, MovedOrDisabledAgentsFollowWhatWasDone) {
  NavMeshAgent* a = Spawn({0, 0, -20});
  ctx.Frames(1);
  a->SetDestination({0, 0, -10});
  ctx.Frames(10);
  a->transform()->SetPosition({5, 0, 30});  // teleported by game code
  ctx.Frames(1);
  EXPECT_NEAR(a->transform()->position().z, 30, 0.3f);
  EXPECT_TRUE(a->hasPath());  // and it heads back for its destination
  a->SetEnabled(false);
  EXPECT_FALSE(a->hasPath());
  Vector3 p = a->transform()->position();
  ctx.Frames(10);
  EXPECT_EQ(a->transform()->position(), p);
  EXPECT_TRUE(a->Warp({-5, 0, 10}) == false);  // disabled: placed, not on the mesh
  a->SetEnabled(true);
  ctx.Frames(1);
  EXPECT_TRUE(a->isOnNavMesh());
  EXPECT_NEAR(a->transform()->position().x, -5, 0.05f);
}

// A block (2.4 wide, 1.6 high, 1.2 deep, a shuttle's size) comes down the
// field at 3 units a second straight at an agent running up it. As a moving
// obstacle it is stepped round; held above the agents' heads it is ignored;
// a block the navigation does not know is run into.
TEST_F(NavigationTest, AgentsStepRoundAMovingObstacleBelowTheirHeads) {
  struct Case {
    const char* name;
    bool obstacle;
    float height;  // of the block's centre
    bool overlaps, swerves;
  } cases[] = {
      {"moving obstacle", true, 0.8f, false, true},
      {"moving obstacle above their heads", true, 3.0f, true, false},
      {"unknown to the navigation", false, 0.8f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* block = GameObject::Create("Block");
    block->transform()->SetPosition({0, c.height, -12});
    block->transform()->SetLocalScale({2.4f, 1.6f, 1.2f});
    if (c.obstacle) block->AddComponent<NavMeshObstacle>()->carve = false;
    NavMeshAgent* a = Spawn({0, 0, -45}, 5);
    ctx.Frames(1);
    ASSERT_TRUE(a->SetDestination({0, 0, -6}));
    bool overlapped = false;
    float widest = 0;
    for (int f = 0; f < 60 * 10; ++f) {
      Vector3 b = block->transform()->position();
      if (b.z > -48) block->transform()->SetPosition({b.x, b.y, b.z - 3.0f / 60.0f});
      ctx.Frames(1);
      const Vector3 p = a->transform()->position();
      b = block->transform()->position();
      // The agent's 0.4 circle against the block's footprint, seen from above.
      const float dx = std::max(std::fabs(p.x - b.x) - 1.2f, 0.0f), dz = std::max(std::fabs(p.z - b.z) - 0.6f, 0.0f);
      overlapped |= dx * dx + dz * dz < 0.4f * 0.4f;
      widest = std::max(widest, std::fabs(p.x));
    }
    EXPECT_EQ(overlapped, c.overlaps);
    EXPECT_EQ(widest > 1.0f, c.swerves) << widest;
    EXPECT_NEAR(a->transform()->position().z, -6, 0.3f);  // and it got there
    Object::Destroy(block);
    Object::Destroy(a->gameObject());
    ctx.Frames(1);
  }
}

// A level switch pays for a mesh only when the new level moves an agent on
// it, and not at all when its field is the one already built (a retry).
TEST(NavigationBuild, BuiltAtFirstUseAndKeptForTheSameField) {
  test::TestContext ctx;
  Navigation* nav = ctx.engine().GetSystem<Navigation>();
  auto runnerOnTheField = [&] {
    GameObject* go = GameObject::Create("Runner");
    go->transform()->SetPosition({0, 0, -40});
    NavMeshAgent* a = go->AddComponent<NavMeshAgent>();
    ctx.Frames(1);
    return a->isOnNavMesh();
  };
  struct Step {
    const char* scene;
    bool agent;
    int builds;  // after the step
  };
  for (const Step& s : {Step{"nav_field", false, 0}, Step{"nav_field", true, 1}, Step{"nav_field", true, 1},
                        Step{"empty", false, 1}, Step{"nav_field", true, 2}}) {
    ctx.LoadFixture(s.scene);
    ctx.Frames(2);
    if (s.agent) {
      EXPECT_TRUE(runnerOnTheField()) << s.scene;
    }
    EXPECT_EQ(nav->buildCount(), s.builds) << s.scene << (s.agent ? " with a runner" : "");
  }
  EXPECT_FALSE(ctx.log().Contains("Navigation: "));
}

// The crowd is sized for the scene's agents when it loads, however many.
TEST_F(NavigationTest, EveryAgentOfABigCrowdGetsItsPlace) {
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < 300; ++i) {
    agents.push_back(Spawn({float(i % 15) - 7.0f, 0, float(i / 15) * 2.0f - 45.0f}));
    Object::DontDestroyOnLoad(agents.back()->gameObject());
  }
  ctx.LoadFixture("nav_field");
  ctx.Frames(2);
  int placed = 0;
  for (NavMeshAgent* a : agents) placed += a->isOnNavMesh() ? 1 : 0;
  EXPECT_EQ(placed, 300);
  EXPECT_FALSE(ctx.log().Contains("Navigation: more than"));
}

TEST(NavigationBuild, NothingWalkableIsReported) {
  test::TestContext ctx;
  Navigation* nav = ctx.engine().GetSystem<Navigation>();
  NavMeshBuildInput in;
  in.boxes.push_back({{0, 1, 0}, {}, {2, 2, 2}, false});
  EXPECT_FALSE(nav->Build(in));
  EXPECT_TRUE(ctx.log().Contains("Navigation: nothing walkable"));
  NavMeshHit hit;
  EXPECT_FALSE(NavMesh::SamplePosition({0, 0, 0}, hit, 10, NavMesh::AllAreas));
}

// A field scaled past reason is refused before Recast sizes anything from it
// (it took minutes and gigabytes, or crashed inside the build), naming the
// object; a sound one still builds.
TEST(NavigationBuild, BoundsAreCheckedBeforeTheGridIsSized) {
  struct Case {
    const char* what;
    Vector3 scale;
    Vector3 position;
    const char* line;  // empty: it builds
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{"the shipped field", {32, 1, 120}, {}, ""},
                        Case{"a hundred times longer", {32, 1, 12000}, {}, "the largest part is \"Field\""},
                        Case{"near float's end", {3e38f, 1, 3e38f}, {}, "\"Field\""},
                        Case{"turned inside out", {-1e6f, 1, 120}, {}, "more than a navmesh can hold"},
                        Case{"a mile high", {32, 1e5f, 120}, {}, "more than a navmesh can hold"},
                        Case{"not a number", {32, 1, 120}, {nan, 0, 0}, "\"Field\" has a position"}}) {
    test::TestContext ctx;
    GameObject* field = GameObject::Create("Field");
    field->transform()->SetPosition(c.position);
    field->transform()->SetLocalScale(c.scale);
    field->AddComponent<NavMeshSurface>()->size = {1, 0.2f, 1};
    Navigation* nav = ctx.engine().GetSystem<Navigation>();
    EXPECT_EQ(nav->BuildFromScene(), *c.line == 0) << c.what;
    if (*c.line) {
      EXPECT_EQ(ctx.log().Count("Navigation: "), 1) << c.what;
      EXPECT_TRUE(ctx.log().Contains(c.line)) << c.what;
      EXPECT_FALSE(nav->hasNavMesh());
    }
  }
}

}  // namespace
}  // namespace endzone
