// Programmer errors stop a test build at the fault, with the line that says
// what went wrong.
#include <gtest/gtest.h>

#include <functional>

#include "tests/test_context.h"

namespace endzone::test {
namespace {

// Runs each misuse of the engine in a child process and matches the child's stderr against the
// expected assertion text; a second test takes valid uses through the same kinds of calls. The
// misuses are stored as functions and called only inside EXPECT_DEATH, so the parent process never
// holds a broken engine.
TEST(AssertionTest, ProgrammerErrorsAbortWithTheirLine) {
#ifndef ENDZONE_ASSERTS
  GTEST_SKIP() << "a Release build logs and recovers instead";
#endif
  // This style starts the test binary afresh for each death check instead of only forking, so
  // threads of the parent can't upset the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> misuse;
    // A regular expression, hence the escaped parentheses; the header's line number is left open
    // so that edits there don't break the test.
    const char* line;
  };
  const Case cases[] = {
      {"null Ref",
       [] {
         TestContext ctx;
         GameObject* go = GameObject::Create("gone");
         Ref<GameObject> ref(go);
         // Outside a frame this takes effect at once, so the Ref is already null on the next line.
         Object::Destroy(go);
         ref->SetActive(false);
       },
       "Assertion failed: platform/engine.h:[0-9]+: dereferenced a null Ref"},
      {"child index",
       [] {
         TestContext ctx;
         // A leaf has no children, so even index 0 fails i < childCount().
         GameObject::Create("leaf")->transform()->GetChild(0);
       },
       "child index out of range \\(i >= 0 && i < childCount\\(\\)\\)"},
      {"no engine", [] { Engine::Get(); }, "no engine is running"},
      {"two engines",
       [] {
         TestContext a;
         TestContext b;
       },
       "one engine at a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.misuse(), c.line);
  }
}

TEST(AssertionTest, HoldingConditionsPassThrough) {
  TestContext ctx;
  GameObject* parent = GameObject::Create("parent");
  GameObject::Create("child")->transform()->SetParent(parent->transform());
  EXPECT_EQ(parent->transform()->GetChild(0)->gameObject()->name, "child");
  Ref<GameObject> ref(parent);
  EXPECT_EQ(&*ref, parent);
  // The macro is also an expression: a condition that holds yields true.
  EXPECT_TRUE(ENDZONE_ASSERT(1 + 1 == 2, "arithmetic"));
}

}  // namespace
}  // namespace endzone::test
