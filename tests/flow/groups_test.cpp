// Experiment groups and the debug menu's toggle rules.
#include <gtest/gtest.h>

#include "flow/DebugMenu.h"
#include "flow/GroupSetupController.h"
#include "platform/rendering.h"
#include "tests/flow/flow_world.h"

namespace endzone::test {
namespace {

GroupSetupController* MakeGroups(bool b) {
  GameObject* go = GameObject::Create("Groups");
  go->SetActive(false);  // set the scene value before it wakes
  auto* g = go->AddComponent<GroupSetupController>();
  g->B = b;
  go->SetActive(true);
  return g;
}

TEST(GroupSetupController, StadiumTextureIsDecidedOnceAndRestoredOnDisable) {
  MaterialPtr stands = Material::Find("Stands");
  ASSERT_NE(stands, nullptr);
  auto standsTexture = [&] { return stands->GetTexture("_MainTex") ? stands->GetTexture("_MainTex")->name() : ""; };
  for (bool b : {false, true}) {
    SCOPED_TRACE(b);
    FlowWorld w(false);
    GroupSetupController* g = MakeGroups(b);
    EXPECT_EQ(GroupSetupController::inst.get(), g);
    EXPECT_EQ(g->stadiumOldTexture(), !b);
    EXPECT_EQ(standsTexture(), b ? "crowd" : "grid");
    g->B = true;  // as the loader forces it
    w.ctx.Frames(1);
    EXPECT_EQ(g->stadiumOldTexture(), !b);
    g->SetEnabled(false);
    EXPECT_FALSE(g->stadiumOldTexture());
    EXPECT_EQ(standsTexture(), "crowd");  // the shared material as it ships
  }
}

TEST(DebugMenu, SetUpColoursOnlyTheLetteredButtons) {
  FlowWorld w(false);
  GroupSetupController* g = MakeGroups(true);
  g->F = false;
  struct Case {
    const char* name;
    bool touched;
    Color colour;
  };
  for (const Case& c : {Case{"B", true, Color::green()}, Case{"F", true, Color::red()}, Case{"Apply", false, {}},
                        Case{"b", false, {}}}) {
    Color out = Color::white();
    EXPECT_EQ(DebugMenu::ButtonColourFor(g, c.name, out), c.touched) << c.name;
    EXPECT_EQ(out, c.touched ? c.colour : Color::white()) << c.name;
  }
}

TEST(DebugMenu, ToggleFollowsTheColourNotTheOldFlag) {
  FlowWorld w(false);
  GroupSetupController* g = MakeGroups(true);
  // Twice on F: back where it started.
  g->F = false;
  Color c = DebugMenu::FlagColour(g->F);
  c = DebugMenu::ToggleColour(g, "F", c);
  EXPECT_EQ(c, Color::green());
  EXPECT_TRUE(g->F);
  c = DebugMenu::ToggleColour(g, "F", c);
  EXPECT_EQ(c, Color::red());
  EXPECT_FALSE(g->F);

  // A button whose colour disagrees with its flag: the first toggle turns it on.
  g->G = true;
  EXPECT_EQ(DebugMenu::ToggleColour(g, "G", Color::white()), Color::green());
  EXPECT_TRUE(g->G);
  // Not quite green counts as another colour.
  g->C = true;
  EXPECT_EQ(DebugMenu::ToggleColour(g, "C", Color(0, 0.999f, 0, 1)), Color::green());
  // Any other group flips the colour and no flag.
  const bool b = g->B, f = g->F;
  EXPECT_EQ(DebugMenu::ToggleColour(g, "Z", Color::green()), Color::red());
  EXPECT_EQ(g->B, b);
  EXPECT_EQ(g->F, f);
}

TEST(DebugMenu, ApplyChangesReloadsTheActiveScene) {
  FlowWorld w;
  w.EnterLevel(4);
  auto* menu = GameObject::Create("Menu")->AddComponent<DebugMenu>();
  DataContainer* old = DataContainer::inst;
  menu->ApplyChanges();
  w.ctx.Frames(1);
  EXPECT_EQ(w.activeIndex(), 4);
  EXPECT_NE(DataContainer::inst.get(), old);
}

}  // namespace
}  // namespace endzone::test
