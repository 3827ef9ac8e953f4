// Scene files: what a good file builds and how a broken one is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/engine/probe.h"
#include "tests/support/case_name.h"
#include "tests/test_context.h"

namespace endzone::test {
namespace {

using ::testing::ElementsAre;

class SceneTest : public ::testing::Test {
 protected:
  // The journal is static and outlives each test, so lines left by an earlier one would break the
  // exact comparisons below.
  void SetUp() override { Journal().clear(); }
};

TEST_F(SceneTest, BuildsObjectsFieldsReferencesAndPrefabInstances) {
  TestContext ctx;
  ctx.LoadFixture("basic");
  GameObject* runner = GameObject::Find("Runner");
  ASSERT_NE(runner, nullptr);
  EXPECT_EQ(runner->tag, "Player");
  EXPECT_EQ(runner->layer(), 9);
  EXPECT_EQ(runner->transform()->position(), Vector3(1, 0, -40));
  // Forward is +z on an unturned object, so +x here shows that the file's rotation was applied: a
  // quarter turn about y.
  EXPECT_EQ(runner->transform()->forward(), Vector3(1, 0, 0));
  auto* p = runner->GetComponent<Probe>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->label, "runner");
  EXPECT_EQ(p->counter, 3);
  EXPECT_FLOAT_EQ(p->speed, 2.5f);
  EXPECT_TRUE(p->flag);
  EXPECT_EQ(p->offset, Vector3(0, 6.39f, -7.45f));
  // References reach objects that come later in the file, inactive ones and paths.
  EXPECT_EQ(p->other.get(), runner->scene()->rootObjects().back());
  // These checks follow references by their effect: the peer is reached through its label, the
  // second point through the object's name and again through a path from the runner.
  EXPECT_EQ(p->peer->label, "guard1");
  ASSERT_EQ(p->points.size(), 2u);
  EXPECT_EQ(p->points[1]->gameObject()->name, "mixamorig1:Spine1");
  EXPECT_EQ(runner->transform()->Find("character_Hips_W/mixamorig1:Spine1"), p->points[1].get());

  GameObject* guard = GameObject::Find("Guard 1");
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->tag, "Enemy");
  EXPECT_EQ(guard->transform()->position(), Vector3(0, 0, 10));
  EXPECT_EQ(guard->GetComponent<Probe>()->peer.get(), guard->GetComponent<Probe>());  // prefab-local id
  auto* hand = guard->transform()->Find("Hand")->gameObject()->GetComponent<Probe>();
  EXPECT_EQ(hand->label, "hand");
  EXPECT_EQ(hand->counter, 7);
  // A reference held inside a prefab instance can end at an object of the surrounding scene.
  EXPECT_EQ(hand->other.get(), runner);

  // Find passes over inactive objects, which is why the check of the runner's reference above goes
  // through the scene's list of roots instead.
  EXPECT_EQ(GameObject::Find("FinishZone"), nullptr);  // inactive
  // Everything woke after the whole file was read; the inactive finish did not.
  EXPECT_EQ(JournalOf("finish").size(), 0u);
  // No frame has run since the load, so Start and Update are not in the journal yet; a call to
  // Frames before this line would add them.
  EXPECT_THAT(JournalOf("runner"), ElementsAre("runner.Awake", "runner.OnEnable"));
}

// One faulty scene text and the single line it must produce. The error is compared whole, so a
// change of wording in the loader has to be repeated in the table.
struct BrokenCase {
  const char* what;
  const char* text;
  const char* error;  // expected line, exactly
};
// GoogleTest finds this overload by the argument's namespace and uses it to show the parameter in
// its output, instead of dumping the struct's bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.what;
}

const BrokenCase kBroken[] = {
    {"bad json", "{\n  \"objects\": [\n    { \"name\": \"a\" }\n    { \"name\": \"b\" }\n  ]\n}\n",
     "scenes/x.json:4: expected ',' or ']' in a list but found '{'"},
    {"not closed", "{ \"objects\": [\n", "scenes/x.json:2: expected a value but the file ended"},
    {"no objects", "{ \"things\": [] }\n", "scenes/x.json:1: unknown scene key \"things\""},
    {"unknown type", "{ \"objects\": [\n  { \"components\": [\n    { \"type\": \"Nope\" } ] } ] }\n",
     "scenes/x.json:3: unknown component type \"Nope\""},
    {"unknown field", "{ \"objects\": [ { \"components\": [ { \"type\": \"Probe\",\n  \"sped\": 1 } ] } ] }\n",
     "scenes/x.json:2: Probe has no field \"sped\""},
    {"wrong field type",
     "{ \"objects\": [ { \"components\": [ { \"type\": \"Probe\",\n\n  \"counter\": \"three\" } ] } ] }\n",
     "scenes/x.json:3: Probe.counter: expected a whole number"},
    {"missing reference",
     "{ \"objects\": [ { \"components\": [ { \"type\": \"Probe\",\n  \"other\": \"ghost\" } ] } ] }\n",
     "scenes/x.json:2: Probe.other: no object with the id \"ghost\""},
    {"missing child",
     "{ \"objects\": [ { \"id\": \"a\", \"components\": [ { \"type\": \"Probe\",\n  \"other\": \"a/Hand\" } ] } ] }\n",
     "scenes/x.json:2: Probe.other: \"a\" has no child \"Hand\""},
    {"reference without the component",
     "{ \"objects\": [ { \"id\": \"a\" },\n { \"components\": [ { \"type\": \"Probe\", \"peer\": \"a\" } ] } ] }\n",
     "scenes/x.json:2: Probe.peer: 'GameObject' has no Probe"},
    {"unknown object key", "{ \"objects\": [\n { \"nmae\": \"a\" } ] }\n",
     "scenes/x.json:2: unknown object key \"nmae\""},
    {"layer out of range", "{ \"objects\": [ { \"layer\": 40 } ] }\n", "scenes/x.json:1: \"layer\" must be 0..31"},
    {"duplicate id", "{ \"objects\": [ { \"id\": \"a\" },\n { \"id\": \"a\" } ] }\n",
     "scenes/x.json:2: the id \"a\" is used twice"},
    {"duplicate key", "{ \"objects\": [ { \"name\": \"a\",\n \"name\": \"b\" } ] }\n",
     "scenes/x.json:2: the key \"name\" appears twice"},
    {"missing prefab", "{ \"objects\": [\n { \"prefab\": \"nothing\" } ] }\n",
     "scenes/x.json:2: prefab \"nothing\": scenes/prefabs/nothing.json: cannot open the file"},
    {"float beyond range", "{ \"objects\": [ {\n \"position\": [1e39, 0, 0] } ] }\n",
     "scenes/x.json:2: the number is beyond the range of a float"},
    {"float field beyond range",
     "{ \"objects\": [ { \"components\": [ { \"type\": \"Probe\",\n  \"speed\": -4e38 } ] } ] }\n",
     "scenes/x.json:2: Probe.speed: the number is beyond the range of a float"},
    {"double beyond range", "{ \"objects\": [ { \"position\": [1e400, 0, 0] } ] }\n",
     "scenes/x.json:1: \"1e400\" is not a number: too large or too small"},
    {"leading zero", "{ \"objects\": [ {\n \"layer\": 00 } ] }\n",
     "scenes/x.json:2: \"00\" is not a number: no leading zeros"},
    {"bare point", "{ \"objects\": [ { \"position\": [1., 0, 0] } ] }\n",
     "scenes/x.json:1: \"1.\" is not a number: digits must follow '.'"},
    {"bare exponent", "{ \"objects\": [ { \"position\": [1e, 0, 0] } ] }\n",
     "scenes/x.json:1: \"1e\" is not a number: digits must follow the exponent"},
    {"zero quaternion", "{ \"objects\": [ { \"rotation\": [0, 0, 0, 0] } ] }\n",
     "scenes/x.json:1: a quaternion [x, y, z, w] cannot be all zeros"},
    {"prefab escaping its folder", "{ \"objects\": [ { \"prefab\": \"../x\" } ] }\n",
     "scenes/x.json:1: \"../x\" is not a prefab name"},
};

// SceneTest already brings in the Test base, so only the parameter interface is added;
// TestWithParam would bring a second Test base. The inherited SetUp clears the journal before each
// case.
class BrokenSceneTest : public SceneTest, public ::testing::WithParamInterface<BrokenCase> {};

// Loads a good scene first and the broken one over it, then checks that the failure changed
// nothing: the old object is still found, the old scene is still the active one, and no component
// of the broken file has woken.
TEST_P(BrokenSceneTest, OneClearLineAndTheOldSceneStays) {
  const BrokenCase& c = GetParam();
  TempDir content;
  // The prefab folder exists but stays empty, so the "missing prefab" case fails on opening the
  // file and not on a missing folder. The call creates "scenes" on the way, which both files below
  // need.
  std::filesystem::create_directories(content.file("scenes/prefabs"));
  // Each stream is a temporary that is flushed and closed at the end of its statement, so the
  // whole text is on disk before the engine reads it.
  std::ofstream(content.file("scenes/x.json")) << c.text;
  std::ofstream(content.file("scenes/ok.json")) << "{ \"objects\": [ { \"name\": \"Keeper\" } ] }";
  TestContext ctx(1, content.path());
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadSceneFile("scenes/ok.json", &error)) << error;
  EXPECT_FALSE(ctx.engine().LoadSceneFile("scenes/x.json", &error));
  EXPECT_EQ(error, c.error) << c.what;
  EXPECT_NE(GameObject::Find("Keeper"), nullptr);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "ok");
  // Several cases hold a Probe, which would write a line as soon as it woke; an empty journal
  // therefore says something for those cases.
  EXPECT_TRUE(Journal().empty()) << "nothing of a broken file may wake";
  ctx.Frames(2);  // and nothing of it lingers in the frame
}

// GoogleTest takes only letters, digits and underscores in these names and needs them to be
// distinct, so a new case needs a `what` of its own.
INSTANTIATE_TEST_SUITE_P(Errors, BrokenSceneTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return CaseName(info.param.what); });

// Far values are a warning and not an error: the load succeeds. Near at 900 stays quiet, Far and
// Huge make the two warnings counted below.
TEST_F(SceneTest, AnObjectFarOutsideTheWorldLoadsWithAWarningNamingItsLine) {
  TempDir content;
  std::filesystem::create_directories(content.file("scenes"));
  std::ofstream(content.file("scenes/far.json"))
      << "{ \"objects\": [\n { \"name\": \"Near\", \"position\": [0, 0, 900] },\n"
         " { \"name\": \"Far\", \"position\": [0, -2000, 0] },\n { \"name\": \"Huge\", \"scale\": [1, 1, 1e6] } ] }\n";
  TestContext ctx(1, content.path());
  std::string error;
  ASSERT_TRUE(ctx.engine().LoadSceneFile("scenes/far.json", &error)) << error;
  EXPECT_EQ(ctx.log().Count("beyond the world"), 2);
  EXPECT_TRUE(ctx.log().Contains("scenes/far.json:3: \"position\" 2000"));
  EXPECT_TRUE(ctx.log().Contains("scenes/far.json:4: \"scale\""));
}

TEST_F(SceneTest, BuildListAndLoadingByNameAndIndex) {
  TestContext ctx;
  // A scene's index is its place in this list, from 0, and its name is the file name without
  // folder and extension.
  ctx.engine().SetBuildList({"scenes/empty.json", "scenes/basic.json"});
  EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 2);
  EXPECT_EQ(SceneManager::BuildIndexOf("basic"), 1);
  EXPECT_EQ(SceneManager::BuildIndexOf("missing"), -1);
  // Outside a frame the load is done when the call returns: the active scene is checked before any
  // frame runs. The frame at the end then runs the new scene once.
  SceneManager::LoadScene("basic");
  EXPECT_EQ(SceneManager::GetActiveScene().name, "basic");
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 1);
  ctx.Frames(1);
}

// Asks for a load from Update; the load lands at the end of that frame.
class Loader : public Component {
 public:
  // Holds the load's handle for the test to read, and by being set also marks that the request was
  // made, so that Update asks only once.
  std::shared_ptr<AsyncOperation> op;

 protected:
  void Update() override {
    if (!op) op = SceneManager::LoadSceneAsync(1);
    // Holds only in the frame of the request. In a second frame the load would be finished and
    // this check would fail, so the test runs exactly one.
    EXPECT_FALSE(op->isDone);
  }
};

TEST_F(SceneTest, BackgroundLoadFinishesAtTheEndOfTheFrame) {
  TestContext ctx;
  ctx.engine().SetBuildList({"scenes/empty.json", "scenes/basic.json"});
  ctx.LoadFixture("empty");
  GameObject* keeper = GameObject::Create("keeper");
  auto* loader = keeper->AddComponent<Loader>();
  // The loader has to outlive the "empty" scene it was made in, because the test reads its handle
  // after that scene has been replaced.
  Object::DontDestroyOnLoad(keeper);
  ctx.Frames(1);
  EXPECT_TRUE(loader->op->isDone);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "basic");
  EXPECT_THAT(ctx.engine().loadedSceneHistory(), ElementsAre("empty", "basic"));
}

TEST_F(SceneTest, ABrokenLoadDuringAFrameIsReportedForTheAppToExit) {
  TestContext ctx;
  // The list accepts a file that does not exist; the fault appears only when the scene is loaded.
  ctx.engine().SetBuildList({"scenes/empty.json", "scenes/missing.json"});
  ctx.LoadFixture("empty");
  struct Trigger : Component {
    void Update() override { SceneManager::LoadScene(1); }
  };
  GameObject::Create("t")->AddComponent<Trigger>();
  ctx.Frames(1);
  // The load was asked for inside Update, where the test has no error string to pass, so the
  // engine keeps the failure. The assertion stops the test before an empty optional would be read
  // below.
  ASSERT_TRUE(ctx.engine().loadError().has_value());
  EXPECT_EQ(ctx.engine().loadError()->message, "scenes/missing.json: cannot open the file");
}

}  // namespace
}  // namespace endzone::test

#include "platform/registration.h"
using endzone::test::Loader;
// Registers the type without fields or operations; the cast keeps the unused parameter from
// raising a warning.
ENDZONE_REGISTER(Loader, t) {
  (void)t;
}
