// docs/components.md is what `endzone --describe` prints; this keeps it true.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace endzone {
namespace {

TEST(ComponentReference, DocsMatchWhatTheGameDescribes) {
  std::string described;
  FILE* p = popen((std::string(ENDZONE_BINARY) + " --describe").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) described.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::ifstream in(std::string(ENDZONE_TEST_DIR) + "/../docs/components.md");
  std::stringstream docs;
  docs << in.rdbuf();
  EXPECT_TRUE(docs.str() == described)
      << "docs/components.md is out of date; regenerate it: build/test/endzone --describe > docs/components.md";
  EXPECT_NE(described.find("## PausePanel"), std::string::npos);
  EXPECT_NE(described.find("`Cube`"), std::string::npos);
}

}  // namespace
}  // namespace endzone
