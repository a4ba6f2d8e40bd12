/*
 * Checks the messages and answers of the test-needs helpers without relying on the real tools or
 * shared models being installed. The shell plays the programs, echoing a chosen version line, and
 * made-up paths play what is missing.
 */
#include "qvtest/Needs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A program of the wanted name whose version line is another's does not
// count; a missing one names its package.
TEST(TestNeeds, ToolsAreKnownByPathAndVersionLine) {
  const qvtest::Tool standIn{"/bin/sh", "-c 'echo Stands in for ImageMagick'", "Version: ImageMagick ", "imagemagick"};
  const std::string wrong = qvtest::MissingTool(standIn);
  EXPECT_TRUE(Has(wrong, "/bin/sh is not the expected program")) << wrong;
  EXPECT_TRUE(Has(wrong, "Stands in for ImageMagick")) << wrong;
  // The search is case-sensitive, so it finds the package name and not the "ImageMagick" of the
  // echoed line.
  EXPECT_TRUE(Has(wrong, "imagemagick")) << wrong;

  const qvtest::Tool absent{"/usr/bin/qv-no-such-tool", "--version", "qv ", "qv-no-such-package"};
  const std::string gone = qvtest::MissingTool(absent);
  EXPECT_TRUE(Has(gone, "missing /usr/bin/qv-no-such-tool")) << gone;
  EXPECT_TRUE(Has(gone, "qv-no-such-package")) << gone;
  EXPECT_EQ(gone.find('\n'), std::string::npos);

  const qvtest::Tool shell{"/bin/sh", "-c 'echo fine 1.0'", "fine ", "dash"};
  EXPECT_EQ(qvtest::MissingTool(shell), "");
}

TEST(TestNeeds, SharedFilesAreNamedWithTheirFolder) {
  // This holds whether the whole folder or just the file is missing, since both messages name the
  // folder.
  const std::string m = qvtest::MissingShared("models/qv-no-such-file.obj");
  EXPECT_TRUE(Has(m, qvtest::SharedDir())) << m;
  EXPECT_EQ(m.find('\n'), std::string::npos);
  EXPECT_EQ(qvtest::SharedPath("a/b"), qvtest::SharedDir() + "/a/b");
}

TEST(TestNeeds, CiIsSetByAnyValueButEmptyZeroOrFalse) {
  const char* old = std::getenv("CI");
  // The value is copied because setenv may invalidate the pointer getenv gave; afterwards `old`
  // serves only to tell set from unset.
  const std::string saved = old ? old : "";
  const struct {
    const char* Value;
    bool Ci;
  } cases[] = {{"1", true}, {"true", true}, {"yes", true}, {"", false}, {"0", false}, {"false", false}};
  for (const auto& c : cases) {
    ::setenv("CI", c.Value, 1);
    // A failed EXPECT lets the test go on, so the variable is still restored at the end.
    EXPECT_EQ(qvtest::InCi(), c.Ci) << '"' << c.Value << '"';
  }
  ::unsetenv("CI");
  EXPECT_FALSE(qvtest::InCi());
  if (old) ::setenv("CI", saved.c_str(), 1);
}

}  // namespace
