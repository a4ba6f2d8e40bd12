// CHA text and CHB binary captures written by the tests: keys from each
// frame's matrix and translation, their times, the row syntax, the CHB
// version and frame checks, and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv/capture/AnmStream.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Path.h"

namespace {

using namespace QV;
namespace fs = std::filesystem;

// Gives each test a directory of its own, named from the process id and the test name, so that
// tests running side by side do not overwrite each other's captures.
class ChFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-ch-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Runs after a failed ASSERT too, so no captures are left behind.
  void TearDown() override { fs::remove_all(dir); }
  WString Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed out. Binary mode keeps line ends and CHB numbers unchanged.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return FromNativePath((dir / name).string());
  }
  fs::path dir;
};

CKeyframeControl* Keys(CNode* node) { return node ? ObjectCast<CKeyframeControl>(node->GetControl()) : nullptr; }

// Wraps motion rows in a fixed header for two segments. Spine is listed before its parent Hips, so
// the reader has to cope with a child named first. EndFrame stays 2 however many rows are passed.
std::string Cha(const std::string& rows, int rate = 30) {
  return "[HEADER]\nVersionNumber 3\nDataFrameRate " + std::to_string(rate) +
         "\nBeginFrame 0\nEndFrame 2\nNumSegments 2\n[LENGTH]\nHips 10\nSpine 5\n"
         "[HIERARCHY]\nSpine Hips\nHips Global\n[MOTION]\n" + rows;
}

// Hips moves along x by f + 1, giving 1, 2 and 3, so a key can be traced to its frame. Its rows
// have a space after each comma and Spine's have none.
std::string ChaFrames() {
  std::string rows;
  for (int f = 0; f < 3; ++f)
    rows += "Frame " + std::to_string(f) + "\nHips 1, 0, 0, 0, 1, 0, 0, 0, 1, " + std::to_string(f + 1) +
            ", 2, 3\nSpine 1,0,0,0,1,0,0,0,1,0,0,0\n";
  return rows;
}

TEST_F(ChFiles, ChaRowsBecomeKeysAtTheFileRate) {
  CAnmStream stream;
  ASSERT_TRUE(stream.Load(Write("walk.cha", Cha(ChaFrames()))));
  CNode* hips = stream.MotionRoot.Get();
  ASSERT_NE(hips, nullptr);
  EXPECT_EQ(hips->NameRef(), u"Hips");
  EXPECT_EQ(stream.SkeletonRoot, nullptr);
  CKeyframeControl* keys = Keys(hips);
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->GetKeyCount(), 3u);
  // At 30 frames a second a frame lasts 200 ticks, so frame 2 lies at 400.
  EXPECT_EQ(keys->GetRtsKeys()[2].Time, 400);
  CTransform<float> t;
  ASSERT_EQ(keys->GetKeyTransform(2, t), QV_OK);
  EXPECT_FLOAT_EQ(t.Translate.x, 3.0f);
  // The rows hold an identity matrix, which is a quaternion with w of 1.
  EXPECT_NEAR(t.Rotate.w, 1.0f, 1e-6f);
  ASSERT_EQ(hips->GetChildCount(), 1u);
  EXPECT_EQ(Keys(static_cast<CNode*>(hips->GetChild(0)))->GetKeyCount(), 3u) << "rows without spaces read alike";

  // A space before a comma stops the row: the translation stays 0.
  CAnmStream spaced;
  // The frame line begins with F instead of Frame and still makes a key. The transform t holds x =
  // 3 from the check above, so reading 0 shows that it was really overwritten.
  ASSERT_TRUE(spaced.Load(Write("spaced.cha", Cha("F 0\nHips 1, 0, 0, 0, 1, 0, 0, 0, 1 , 5, 5, 5\n"))));
  ASSERT_EQ(Keys(spaced.MotionRoot.Get())->GetKeyTransform(0, t), QV_OK);
  EXPECT_FLOAT_EQ(t.Translate.x, 0.0f);

  // A header after the hierarchy attaches nothing.
  CAnmStream late;
  EXPECT_FALSE(late.Load(Write("late.cha", "[HIERARCHY]\nHips Global\n[HEADER]\nNumSegments 1\n")));
  // A line of delimiters before the first section ends the reading.
  CAnmStream stopped;
  EXPECT_FALSE(stopped.Load(Write("stopped.cha", " , \n" + Cha(ChaFrames()))));
}

// A CHB file of one segment "Hips" with frames begin..end.
std::string Chb(std::int32_t version, std::int32_t begin, std::int32_t end, bool lowerTags = false,
                std::int32_t wrongFrame = -1) {
  std::string b;
  // Tags are written without a terminator, unlike the names below, which end in a zero byte. The
  // string is taken by value, so lowering it leaves the caller's text alone.
  auto tag = [&](std::string t) {
    if (lowerTags)
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    b += t;
  };
  // Copies the number's bytes in the byte order of the machine that runs the test.
  auto i32 = [&](std::int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto name = [&](const std::string& n) { b += n + '\0'; };
  tag("[HEADER]");
  tag("VersionNumber");
  i32(version);
  tag("DataFrameRate");
  i32(30);
  tag("BeginFrame");
  i32(begin);
  tag("EndFrame");
  i32(end);
  tag("NumSegments");
  i32(1);
  tag("[LENGTH]");
  name("Hips");
  f32(10.0f);
  tag("[HIERARCHY]");
  name("Hips");
  name("Global");
  tag("[MOTION]");
  // An end below begin writes no frames at all, which the test of an empty capture uses.
  for (std::int32_t f = begin; f <= end; ++f) {
    // Written directly and not through tag, so it keeps its capital even when lowerTags is set.
    b += "Frame";
    // The chosen frame carries the number after its own. The default of -1 matches none of the
    // frames the tests write.
    i32(f == wrongFrame ? f + 1 : f);
    for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 2.f, 3.f}) f32(v);
  }
  return b;
}

// Times count from the first frame in the file: frames 10, 11 and 12 land at 0, 100 and 200, not
// at 1000 and up. Lower-case tags and bytes after the last frame change nothing.
TEST_F(ChFiles, ChbFramesAreASixtiethApart) {
  for (bool lower : {false, true}) {
    CAnmStream stream;
    ASSERT_TRUE(stream.Load(Write("walk.chb", Chb(721, 10, 12, lower) + "trailing bytes")));
    CKeyframeControl* keys = Keys(stream.MotionRoot.Get());
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetKeyCount(), 3u);
    EXPECT_EQ(keys->GetRtsKeys()[1].Time, 100) << "the file's rate of 30 is replaced by 60";
    EXPECT_EQ(keys->GetRtsKeys()[2].Time, 200);
    CTransform<float> t;
    ASSERT_EQ(keys->GetKeyTransform(0, t), QV_OK);
    EXPECT_FLOAT_EQ(t.Translate.z, 3.0f);
    EXPECT_NEAR(t.Rotate.w, 1.0f, 1e-6f);
  }
  // No frames: nodes without keys.
  CAnmStream empty;
  // Begin 5 with end 4 is a valid, empty range, so the load succeeds.
  ASSERT_TRUE(empty.Load(Write("none.chb", Chb(721, 5, 4))));
  EXPECT_EQ(empty.GetMotionKeyCount(), 0);
}

TEST_F(ChFiles, DamagedChbFilesFailWithTheirCode) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t code;
    const char* detail;
  };
  const std::string good = Chb(721, 0, 2);
  // Version 721 is the one accepted: 720 gives code 6 and 722 gives code 4, while broken content
  // gives 2. Cutting 7 bytes ends the file inside the last frame's translation. The misspelt tag
  // has the same 8 characters as the real one, so the rest stays in place.
  const Case cases[] = {
      {"old.chb", Chb(720, 0, 2), 6, ""},
      {"new.chb", Chb(722, 0, 2), 4, ""},
      {"frame.chb", Chb(721, 0, 2, false, 1), 2, "At Line: 0"},
      {"short.chb", good.substr(0, good.size() - 7), 2, ""},
      {"tag.chb", "[HEADEX]" + good.substr(8), 2, "At Line: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAnmStream stream;
    EXPECT_FALSE(stream.Load(Write(c.name, c.bytes)));
    // The error is read straight after its own load, since the next row's load reports through the
    // same call.
    EXPECT_EQ(LastChbError().Code, c.code);
    EXPECT_EQ(LastChbError().Detail, c.detail);
    // Only the fixed part of the location is compared, so the line number after it may change.
    EXPECT_NE(LastChbError().Location.find("QVCHBStream Line:"), std::string::npos);
  }
}

}  // namespace
