// HTR captures written by the tests: the segment tree, the base pose, the
// keys with their times, the rotation orders, damaged and hostile files,
// and the kernel's motion load of a capture file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "qv/capture/AnmStream.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Path.h"
#include "qv/kernel/KZKernel.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/BoneMesh.h"

namespace {

using namespace QV;
namespace fs = std::filesystem;

class HtrFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-htr-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  WString Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return FromNativePath((dir / name).string());
  }
  fs::path dir;
};

std::string Header(const std::string& order, int segments, int frames, int rate) {
  return "[Header]\nFileType htr\nDataType HTRS\nFileVersion 1\nNumSegments " + std::to_string(segments) +
         "\nNumFrames " + std::to_string(frames) + "\nDataFrameRate " + std::to_string(rate) +
         "\nEulerRotationOrder " + order + "\nCalibrationUnits mm\nRotationUnits Degrees\nGlobalAxisofGravity Y\n"
         "BoneLengthAxis Y\nScaleFactor 0.01\n";
}

// Hips with a spine (listed before it) and a head; hips frames move and
// turn about z.
std::string Walk(const std::string& order = "ZYX") {
  return Header(order, 3, 3, 30) +
         "[SegmentNames&Hierarchy]\n# child parent\nSpine LowerTorso\nLowerTorso GLOBAL\nHead Spine\n\n"
         "[BasePosition]\nLowerTorso 10 0 0 0 0 0 5\nSpine 0 8 0 0 0 0 4\nHead 0 4 0 0 0 0 2\n"
         "[LowerTorso]\n0 1 2 3 0 0 90 1\n7 0 0 0 0 0 0 1\n2, 0, 0, 0, 0, 0, 0, 2\n"
         "[Spine]\n0 0 0 0 0 0 0 1\n1 0 0 0 0 0 0 1\n2 0 0 0 0 0 0 1\n";
}

CKeyframeControl* Keys(CNode* node) { return node ? ObjectCast<CKeyframeControl>(node->GetControl()) : nullptr; }

CNode* Child(CNode* node, const char16_t* name) {
  const WString n(name);
  return node ? ObjectCast<CNode>(node->FindChild(&n, &CNode::Rtti(), false, false)) : nullptr;
}

TEST_F(HtrFiles, SegmentsBecomeNodesWithOneKeyPerFrame) {
  CAnmStream stream;
  ASSERT_TRUE(stream.Load(Write("walk.htr", Walk())));
  CNode* hips = stream.MotionRoot.Get();
  ASSERT_NE(hips, nullptr);
  EXPECT_EQ(hips->NameRef(), u"LowerTorso");
  CNode* spine = Child(hips, u"Spine");
  ASSERT_NE(spine, nullptr) << "a segment listed before its parent is attached all the same";
  ASSERT_NE(Child(spine, u"Head"), nullptr);
  EXPECT_EQ(stream.GetMotionKeyCount(), 3);
  CKeyframeControl* keys = Keys(hips);
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->GetKeyCount(), 3u);
  const QVTime times[] = {0, 200, 400};
  for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(keys->GetRtsKeys()[i].Time, times[i]) << "rows count as frames";
  CTransform<float> first;
  ASSERT_EQ(keys->GetKeyTransform(0, first), QV_OK);
  EXPECT_FLOAT_EQ(first.Translate.x, 11.0f) << "base position plus the frame's offset";
  EXPECT_FLOAT_EQ(first.Translate.y, 2.0f);
  EXPECT_FLOAT_EQ(first.Translate.z, 3.0f);
  // A quarter turn about z.
  EXPECT_NEAR(std::abs(first.Rotate.z), std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(std::abs(first.Rotate.w), std::sqrt(0.5f), 1e-5f);
  CTransform<float> last;
  ASSERT_EQ(keys->GetKeyTransform(2, last), QV_OK);
  EXPECT_FLOAT_EQ(last.Scale.y, 2.0f) << "a comma-separated row reads like any other";
  // The skeleton holds the base pose; a segment without frame rows has no keys.
  ASSERT_NE(stream.SkeletonRoot, nullptr);
  EXPECT_FLOAT_EQ(Child(stream.SkeletonRoot.Get(), u"Spine")->Basis.Translate.y, 8.0f);
  // Each skeleton node's first child is its bone display mesh: a shape for a
  // segment with one child or none, made for the bone length.
  auto* shape = ObjectCast<CBoneShapeMesh>(stream.SkeletonRoot->GetChild(0));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->NameRef(), u"LowerTorso");
  EXPECT_FLOAT_EQ(shape->BoneLength, 5.0f);
  ASSERT_NE(Keys(Child(spine, u"Head")), nullptr);
  EXPECT_EQ(Keys(Child(spine, u"Head"))->GetKeyCount(), 0u);
  EXPECT_FALSE(stream.Save((dir / "out.htr").string()));
  EXPECT_FALSE(fs::exists(dir / "out.htr"));
}

TEST_F(HtrFiles, AnOrderTheFileDoesNotNameLeavesRotationsOut) {
  for (const std::string order : {"zyx", "ZYXW", ""}) {
    SCOPED_TRACE(order);
    CAnmStream stream;
    ASSERT_TRUE(stream.Load(Write("walk.htr", Walk(order))));
    CTransform<float> t;
    ASSERT_EQ(Keys(stream.MotionRoot.Get())->GetKeyTransform(0, t), QV_OK);
    EXPECT_NEAR(t.Rotate.w, 1.0f, 1e-6f);
  }
  // A rate of 120 puts frame 1 at tick 50.
  std::string fast = Walk();
  fast.replace(fast.find("DataFrameRate 30"), 16, "DataFrameRate 120");
  CAnmStream stream;
  ASSERT_TRUE(stream.Load(Write("fast.htr", fast)));
  EXPECT_EQ(Keys(stream.MotionRoot.Get())->GetRtsKeys()[1].Time, 50);
}

TEST_F(HtrFiles, FilesThatAreNotCapturesFail) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
  };
  const std::string tree = "[SegmentNames&Hierarchy]\nA GLOBAL\nB GLOBAL\nC Nowhere\nD C\n";
  const Case cases[] = {
      {"walk.Htr", Walk(), true},
      {"walk.HTR", Walk(), true},
      {"walk.bvh", Walk(), false},
      {"walk", Walk(), false},
      {"empty.htr", "\n\n\n", false},
      {"nosegments.htr", Header("ZYX", 0, 1, 30) + tree, false},
      // Only the first top-level segment is kept; a parent that is nowhere drops its branch.
      {"two.htr", Header("ZYX", 4, 1, 30) + tree, true},
      // A section of an attached segment that the root does not reach.
      {"unreachable.htr", Header("ZYX", 4, 1, 30) + tree + "[D]\n0 0 0 0 0 0 0 1\n", false},
      // A section of a segment that was never attached is passed over.
      {"unknown.htr", Header("ZYX", 2, 1, 30) + tree + "[Q]\n0 0 0 0 0 0 0 1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAnmStream stream;
    EXPECT_EQ(stream.Load(Write(c.name, c.text)), c.loads);
    EXPECT_EQ(stream.MotionRoot != nullptr, c.loads);
    if (std::string(c.name) == "two.htr") {
      EXPECT_EQ(stream.MotionRoot->NameRef(), u"A");
      EXPECT_EQ(stream.MotionRoot->GetChildCount(), 0u);
    }
  }
  CAnmStream none;
  EXPECT_FALSE(none.Load(u""));
  EXPECT_FALSE(none.Load(WString(2000, u'a') + u".htr"));
  EXPECT_EQ(none.GetMotionKeyCount(), 0);
  // A FIFO is not read (it would never end).
  const fs::path fifo = dir / "pipe.htr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(none.Load(FromNativePath(fifo.string())));
}

TEST_F(HtrFiles, TheKernelLoadsACaptureAsTheOldestMotionKind) {
  CKZKernel kernel(0);
  kernel.Services.ReadMotionCapture = [](const WString& path, CPointer<CNode>& root) {
    root = ReadMotionCaptureFile(path);
    return root ? QV_OK : QV_E_BAD_DATA;
  };
  // Hips keys at (10, 20, 30) turn to (10, -30, 20) with the up axis.
  const std::string hips = Header("ZYX", 1, 2, 30) + "[SegmentNames&Hierarchy]\nLowerTorso GLOBAL\n"
                           "[BasePosition]\nLowerTorso 0 0 0 0 0 0 1\n[LowerTorso]\n0 10 20 30 0 0 0 1\n1 10 20 30 0 0 0 1\n";
  CStream stream;
  ASSERT_EQ(kernel.LoadMotionFile(stream, Write("hips.htr", hips), 0, true), QV_OK);
  EXPECT_EQ(GetFileAppVersion(stream), 3000000u);
  auto* root = ObjectCast<CNode>(stream.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NameRef(), u"MotionRoot");
  CKeyframeControl* keys = Keys(Child(root, u"LowerTorso"));
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->GetKeyCount(), 2u);
  CTransform<float> t;
  ASSERT_EQ(keys->GetKeyTransform(1, t), QV_OK);
  EXPECT_FLOAT_EQ(t.Translate.x, 10.0f);
  EXPECT_FLOAT_EQ(t.Translate.y, -30.0f);
  EXPECT_FLOAT_EQ(t.Translate.z, 20.0f);
}

}  // namespace
