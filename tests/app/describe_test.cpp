// docs/components.md is what `endzone --describe` prints; this keeps it true.
#include <gtest/gtest.h>

#include <string>

#include "platform/registration.h"
#include "tests/support/files.h"
#include "tests/support/game_binary.h"

namespace endzone {
namespace {

// Runs the game with --describe and compares its output byte for byte with the components page on
// disk. The two searches for known entries make sure that an empty output matching an empty page
// cannot pass.
TEST(ComponentReference, DocsMatchWhatTheGameDescribes) {
  test::GameRun run = test::RunGame("--describe");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& described = run.out;
  EXPECT_TRUE(test::ReadFile(std::string(ENDZONE_TEST_DIR) + "/../docs/components.md") == described)
      << "docs/components.md is out of date; regenerate it: build/test/endzone --describe > docs/components.md";
  EXPECT_NE(described.find("## PausePanel"), std::string::npos);
  EXPECT_NE(described.find("`Cube`"), std::string::npos);
}

// The reference is only as good as its meanings: a field registered without
// one would print an empty cell, so every one is named here at once.
TEST(ComponentReference, EveryFieldSaysWhatItMeans) {
  std::string missing;
  for (const TypeInfo* t : Registry::All())
    for (const FieldInfo& f : t->fields)
      if (f.description.empty()) missing += "\n  " + t->name + "." + f.name;
  EXPECT_TRUE(missing.empty()) << "fields registered without a description (the last argument of t.Field):" << missing;
}

}  // namespace
}  // namespace endzone
