// Skeleton comparison between generated humanoids and the three retarget
// paths it chooses, checked on the world paths of the hips, feet and hands
// that the engine's world update gives after the keys are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "HumanoidFixture.h"
#include "IkSolverFixture.h"
#include "qv/control/KeyframeControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/progress/Progress.h"
#include "qv/retarget/Retarget.h"
#include "qv/retarget/RetargetMotionTool.h"
#include "qv/retarget/SkeletonCompare.h"
#include "qv/retarget/SkeletonTable.h"
#include "qv/scene/TriMesh.h"
#include "qvtest/TimeLogCapture.h"

namespace QV {
namespace {

using qvtest::Humanoid;
using qvtest::MakeHumanoid;

// The order matters: tests that hold only the first two entries to the source path mean the feet,
// so a new name belongs at the end unless those counts change too.
const std::vector<std::u16string> kEnds = {u"QV_L_Foot", u"QV_R_Foot", u"QV_L_Hand", u"QV_R_Hand", u"QV_Hips"};

// World positions of the named bones at each frame time from the bones' key
// controls (bones without one rest in their basis).
std::vector<std::vector<CVector3<float>>> SampledPaths(Humanoid& h, const std::vector<QVTime>& times,
                                                       const std::vector<std::u16string>& names) {
  // The poses are computed in tables here and not by the engine's world update, which gives the
  // tests a second way to reach the positions that WorldPaths reads from the nodes.
  CSkeletonTable table;
  EXPECT_EQ(BuildSkeletonTable(h.Character.Get(), table), QV_OK);
  CTransformTable locals;
  CMatrixTable world;
  SampleLocalTransforms(table, times, locals, false);
  ComposeWorldMatrices(table, times.size(), locals, world, false);
  std::vector<std::vector<CVector3<float>>> out(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::int32_t k = table.IndexOfName(names[i]);
    // Matrices lie frame after frame, table.Size() of them per frame. With 61 bones, bone 5 at
    // frame 2 is entry 2 * 61 + 5 = 127. The index is cast to unsigned without a check, so every
    // name passed in must be a bone of the table.
    for (std::size_t f = 0; f < times.size(); ++f) out[i].push_back(world[f * table.Size() + static_cast<std::size_t>(k)].GetTranslation());
  }
  return out;
}

// World positions of the named bones at each frame time, through the world
// update (of a target, whose every bone has a key control after retargeting).
std::vector<std::vector<CVector3<float>>> WorldPaths(Humanoid& h, const std::vector<QVTime>& times,
                                                     const std::vector<std::u16string>& names) {
  // Times form the outer loop because one update poses the whole character, and WorldMatrix holds
  // just the latest pose. The positions must be read before the next update. The result is still
  // ordered by name first and frame second, like that of SampledPaths, and the character is left
  // posed at the last time.
  std::vector<std::vector<CVector3<float>>> out(names.size());
  for (QVTime t : times) {
    EXPECT_GE(h.Character->UpdateSubtreeAtTime(t, 0, 0.0f), 0);
    for (std::size_t i = 0; i < names.size(); ++i) out[i].push_back(h[names[i]]->WorldMatrix.GetTranslation());
  }
  return out;
}


// Serves as the yardstick for tolerances that grow with the character. On a character that already
// has keys it is the head's height in the pose at time 0, otherwise its height at rest.
float Height(Humanoid& h) { return SampledPaths(h, {0}, {u"QV_Head"})[0][0].z; }

// The end time of 12000 is two seconds at 6000 units per second. At 30 frames per second a frame
// takes 200 units, so the range holds 12000 / 200 + 1 = 61 frames, the number that later checks
// count on.
SRetargetOptions Options(bool multiThread = true) {
  SRetargetOptions o;
  o.MotionName = u"Walk";
  o.EndTime = 12000;
  o.FrameRate = 30.0f;
  o.MultiThread = multiThread;
  return o;
}

// Largest distance over the frames between the target's path and the
// source's scaled about the bone root.
float WorstPathError(const std::vector<CVector3<float>>& target, const std::vector<CVector3<float>>& source, float scale) {
  // The source is indexed by the target's length, so both paths must come from the same times. For
  // example, a source point (10, 0, 95) at scale 1.2 becomes (12, 0, 114), and a target at (12, 0,
  // 113) is off by 1. Empty paths give 0 and would pass any limit.
  float worst = 0.0f;
  for (std::size_t f = 0; f < target.size(); ++f) worst = std::max(worst, (target[f] - source[f] * scale).Length());
  return worst;
}

// The cases run from equal skeletons to ever smaller edits, and each edit is made on a fresh
// humanoid so that its answer has one cause. A missing character gives an answer too,
// SKELETON_DIFFERENT, and not an error code.
TEST(SkeletonCompare, AnswersByTreesBasesAndHumanoidTables) {
  Humanoid a = MakeHumanoid(), same = MakeHumanoid(), bigger = MakeHumanoid(1.2f);
  EXPECT_EQ(CompareSkeletons(a.Character.Get(), same.Character.Get()), SKELETON_SAME);
  EXPECT_EQ(CompareSkeletons(a.Character.Get(), bigger.Character.Get()), SKELETON_DIFFERENT);
  EXPECT_EQ(CompareSkeletons(nullptr, same.Character.Get()), SKELETON_DIFFERENT);

  Humanoid moved = MakeHumanoid();
  // The names still match, so a shift of a thousandth in one offset is reported as a changed
  // basis, not as a different skeleton. ApplyMotionToSkeleton picks another retarget path for that
  // answer.
  moved[u"QV_L_Forearm"]->Basis.Translate.x += 0.001f;
  EXPECT_EQ(CompareSkeletons(a.Character.Get(), moved.Character.Get()), SKELETON_BASIS_DIFFERS);
  Humanoid hips = MakeHumanoid();
  hips[u"QV_Hips"]->Basis.Translate.y += 0.001f;
  EXPECT_EQ(CompareSkeletons(a.Character.Get(), hips.Character.Get()), SKELETON_SAME) << "the hips are not compared";
  Humanoid extra = MakeHumanoid();
  extra[u"QV_Tail02"]->Basis.Translate.x += 0.5f;
  EXPECT_EQ(CompareSkeletons(a.Character.Get(), extra.Character.Get()), SKELETON_BASIS_DIFFERS)
      << "every same-named bone's basis counts";

  // A motion without humanoid table: same names are enough, a missing one refuses.
  Humanoid plain = MakeHumanoid();
  plain.Profile->SetHikMap({});
  EXPECT_EQ(CompareSkeletons(plain.Character.Get(), same.Character.Get()), SKELETON_SAME);
  // The humanoid map is empty here, so the bones are matched by name alone. The target's right
  // hand has no namesake in this motion any more, which is a separate answer from
  // SKELETON_DIFFERENT.
  plain[u"QV_R_Hand"]->SetName(u"QV_R_Palm");
  EXPECT_EQ(CompareSkeletons(plain.Character.Get(), same.Character.Get()), SKELETON_MISSING_HIK_BONES);
}

// A display mesh hung below a bone.
void HangMesh(CNode* bone) {
  // The cast relies on CTriMesh::CreateInstance having made the object. The local pointer gives up
  // its reference on return, and from then on the bone keeps the mesh alive.
  CPointer<CBase> mesh;
  ASSERT_EQ(CTriMesh::CreateInstance(mesh), QV_OK);
  ASSERT_EQ(bone->AttachChild(static_cast<CTriMesh*>(mesh.Get())), QV_OK);
}

// Renames the node and its entry in the humanoid map together, so that the bone keeps its humanoid
// id under the new name. The id is copied before the old entry is erased. The old name must be in
// the map, as at() throws otherwise, and the two names must differ, or the erase would drop the
// entry just written.
void RenameHumanoidBone(Humanoid& h, const std::u16string& from, const std::u16string& to) {
  h[from]->SetName(to);
  h.Profile->HikMap[to] = h.Profile->HikMap.at(from);
  h.Profile->HikMap.erase(from);
}

TEST(SkeletonCompare, MarksTheSolverPathAndComparesOnlyMarkedBones) {
  Humanoid a = MakeHumanoid();
  // Marked bones are the humanoid ones and those on the way between them: the table below expects
  // QV_NeckBase to be marked, but not the tail, the jaw or the forearm twist, which lie beside
  // that path.
  ASSERT_EQ(MarkIkSolverBones(a.Character.Get()), QV_OK);
  for (const auto& [name, marked] : std::vector<std::pair<std::u16string, bool>>{
           {u"QV_BoneRoot", true}, {u"QV_Hips", true}, {u"QV_NeckBase", true}, {u"QV_L_Hand", true},
           {u"QV_Tail01", false}, {u"QV_Jaw", false}, {u"QV_L_ForearmTwist", false}})
    EXPECT_EQ(a[name]->IsMarked(), marked) << std::string(name.begin(), name.end());
  EXPECT_TRUE(a.Character->IsMarked()) << "the character holds marked bones";
  Humanoid plain = MakeHumanoid();
  plain.Profile->SetHikMap({});
  EXPECT_EQ(MarkIkSolverBones(plain.Character.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(MarkIkSolverBones(nullptr), QV_E_BAD_DATA);

  // Each case edits a fresh motion and target and compares their bone trees.
  struct Case {
    const char* What;
    std::function<void(Humanoid& motion, Humanoid& target)> Edit;
    bool Equal;
  };
  const std::vector<Case> cases = {
      {"same trees", [](Humanoid&, Humanoid&) {}, true},
      {"an extra bone without humanoid id", [](Humanoid&, Humanoid& t) { t[u"QV_Tail01"]->SetName(u"QV_Tail"); },
       true},
      {"a renamed bone between humanoid bones",
       [](Humanoid& m, Humanoid&) { m[u"QV_NeckBase"]->SetName(u"QV_Neck"); }, false},
      {"a renamed humanoid bone", [](Humanoid&, Humanoid& t) { t[u"QV_L_Calf"]->SetName(u"QV_L_Shin"); }, false},
      {"unmatched humanoid bones that only carry a mesh",
       [](Humanoid& m, Humanoid& t) {
         // Both sides need the mesh for the mismatch to be forgiven. The next case hangs one below
         // the motion's toe only, and the renamed toe of the target then makes the trees unequal.
         HangMesh(m[u"QV_L_ToeBase"]);
         HangMesh(t[u"QV_L_ToeBase"]);
         RenameHumanoidBone(t, u"QV_L_ToeBase", u"QV_L_Toe");
       },
       true},
      {"an unmatched humanoid bone without mesh",
       [](Humanoid& m, Humanoid& t) {
         HangMesh(m[u"QV_L_ToeBase"]);
         RenameHumanoidBone(t, u"QV_L_ToeBase", u"QV_L_Toe");
       },
       false},
  };
  for (const Case& c : cases) {
    // Every case gets its own pair, because the edits rename bones and hang meshes, and the marks
    // set below also stay on the nodes.
    Humanoid m = MakeHumanoid(), t = MakeHumanoid();
    c.Edit(m, t);
    // CompareBoneTrees looks at marked bones only, so both characters must be marked before it
    // runs.
    ASSERT_EQ(MarkIkSolverBones(m.Character.Get()), QV_OK);
    ASSERT_EQ(MarkIkSolverBones(t.Character.Get()), QV_OK);
    EXPECT_EQ(CompareBoneTrees(m.BoneRoot, t.BoneRoot), c.Equal) << c.What;
    if (!c.Equal) {
      // CompareSkeletons must reach the same verdict on its own. It also has to clear the marks
      // set by hand above, which the check on both hips confirms.
      EXPECT_EQ(CompareSkeletons(m.Character.Get(), t.Character.Get()), SKELETON_DIFFERENT) << c.What;
      EXPECT_FALSE(t[u"QV_Hips"]->IsMarked() || m[u"QV_Hips"]->IsMarked()) << "the comparison leaves no marks";
    }
  }
}

TEST(SkeletonCompare, WritesItsDiagnosticsOnlyIntoTheChosenFolder) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const auto folder = std::filesystem::temp_directory_path() / ("qv_retarget_check_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  Humanoid a = MakeHumanoid(), renamed = MakeHumanoid(), rotated = MakeHumanoid();
  // Only the node is renamed, not its entry in the humanoid map. The fixture still finds the bone
  // under its first name, which is how the name is put back further down.
  renamed[u"QV_L_Calf"]->SetName(u"QV_L_Calf%s");
  rotated[u"QV_L_Calf"]->Basis.Rotate = qvtest::AxisAngle(1, 0, 0, 0.01f);

  EXPECT_EQ(CompareSkeletons(a.Character.Get(), renamed.Character.Get()), SKELETON_DIFFERENT);
  EXPECT_FALSE(std::filesystem::exists(folder / "RetargetCheck.txt")) << "off by default";
  SetRetargetCheckFolder(folder.string());
  EXPECT_EQ(CompareSkeletons(a.Character.Get(), renamed.Character.Get()), SKELETON_DIFFERENT);
  EXPECT_EQ(CompareSkeletons(a.Character.Get(), rotated.Character.Get()), SKELETON_DIFFERENT)
      << "0.01 radian already differs";
  renamed[u"QV_L_Calf"]->SetName(u"QV_L_Calf");
  // With the name restored, the bone is now missing from the humanoid map alone. That leaves 51
  // entries against the motion's 52, the numbers in the last line of the expected text.
  renamed.Profile->HikMap.erase(u"QV_L_Calf");
  EXPECT_FALSE(CompareHikSkeletons(a.Character.Get(), renamed.Character.Get()));
  SetRetargetCheckFolder("");
  std::ifstream in(folder / "RetargetCheck.txt");
  std::stringstream text;
  text << in.rdbuf();
  // The three comparisons made while the folder was set each add one line, in the order they ran;
  // the comparison before that left none. The first line gives the bone's name as the motion has
  // it, not the renamed one of the target.
  EXPECT_EQ(text.str(),
            "Bone Not Found In Target - QV_L_Calf\n"
            "Hik TPose Diff\n"
            "Hik Bone Number Not Match: Motion - 52, Target - 51\n");
  // The checks above are EXPECTs, which let the test go on after a failure, so the folder is
  // removed in that case as well.
  std::filesystem::remove_all(folder);
}

TEST(Retarget, SameSkeletonBakesTheHipsAndKeepsThePose) {
  Humanoid source = MakeHumanoid(), target = MakeHumanoid();
  qvtest::AddWalk(source, 2.0f, 30.0f);
  SRetargetReport report;
  ASSERT_EQ(ApplyMotionToSkeleton(source.Character.Get(), target.Character.Get(), Options(), &report), QV_OK);
  EXPECT_EQ(report.Comparison, SKELETON_SAME);
  EXPECT_STREQ(report.Path, "bake hips");
  EXPECT_EQ(report.Frames, 61u);
  const auto times = FrameTimes(12000, 30.0f);
  // The source is sampled through the tables and the target through the engine's world update, so
  // the written keys are judged by what the engine plays back. On equal skeletons the paths must
  // agree without scaling.
  const auto s = SampledPaths(source, times, kEnds), t = WorldPaths(target, times, kEnds);
  for (std::size_t i = 0; i < kEnds.size(); ++i) EXPECT_LT(WorstPathError(t[i], s[i], 1.0f), 1e-3f) << i;
}

TEST(Retarget, ChangedBasisRetargetsByBoneNames) {
  Humanoid source = MakeHumanoid(), target = MakeHumanoid();
  // A shift of 0.001 is enough to leave the path for equal skeletons, yet small against the
  // tolerance of 0.01 below. The source's unscaled path can therefore still serve as the expected
  // one.
  target[u"QV_L_Upperarm"]->Basis.Translate.z += 0.001f;
  // Local is set along with the basis so that the bone's current pose does not keep the old
  // offset.
  target[u"QV_L_Upperarm"]->Local = target[u"QV_L_Upperarm"]->Basis;
  qvtest::AddWalk(source, 2.0f, 30.0f);
  SRetargetReport report;
  ASSERT_EQ(ApplyMotionToSkeleton(source.Character.Get(), target.Character.Get(), Options(), &report), QV_OK);
  EXPECT_EQ(report.Comparison, SKELETON_BASIS_DIFFERS);
  EXPECT_STREQ(report.Path, "by bone names");
  const auto times = FrameTimes(12000, 30.0f);
  const auto s = SampledPaths(source, times, kEnds), t = WorldPaths(target, times, kEnds);
  for (std::size_t i = 0; i < kEnds.size(); ++i) EXPECT_LT(WorstPathError(t[i], s[i], 1.0f), 1e-2f) << i;
}

// A character of type 0x01000300 has no humanoid map in its bone catalogue;
// its hips are still the bone its humanoid table names.
TEST(Retarget, CharactersWithoutCatalogueMapStillMoveTheirHips) {
  for (bool changedBasis : {false, true}) {
    SCOPED_TRACE(changedBasis ? "by bone names" : "bake hips");
    Humanoid source = MakeHumanoid(1.0f, 0x01000301u), target = MakeHumanoid(1.0f, 0x01000301u);
    if (changedBasis) {
      target[u"QV_L_Upperarm"]->Basis.Translate.z += 0.001f;
      target[u"QV_L_Upperarm"]->Local = target[u"QV_L_Upperarm"]->Basis;
    }
    qvtest::AddWalk(source, 2.0f, 30.0f);
    // The retarget function is called directly, without the comparison that would normally choose
    // it, so each of the two is sure to run on this character type.
    const auto driver = changedBasis ? &RetargetMotionByBoneNames : &BakeHipsWorldMotion;
    ASSERT_EQ(driver(source.Character.Get(), target.Character.Get(), Options()), QV_OK);
    const auto times = FrameTimes(12000, 30.0f);
    const auto s = SampledPaths(source, times, kEnds), t = WorldPaths(target, times, kEnds);
    for (std::size_t i = 0; i < kEnds.size(); ++i) EXPECT_LT(WorstPathError(t[i], s[i], 1.0f), 1e-2f) << i;
  }
  // Legs 1.5 times as long should raise the hip scale well above the 1 that equal skeletons give;
  // 1.2 is a loose lower limit, not the expected value.
  Humanoid tall = MakeHumanoid(1.0f, 0x01000301u, 1.5f), plain = MakeHumanoid(1.0f, 0x01000301u);
  EXPECT_GT(MeasureRetargetHipScale(plain.Character.Get(), tall.Character.Get()), 1.2f) << "the hips are found";
}

// Uniformly scaled targets must follow the scaled source with hips, feet and hands. When only the
// legs grow, the rest of the body no longer matches the hip scale, so just the feet, the first two
// of kEnds, are held to the path.
TEST(Retarget, OtherProportionsFollowTheScaledFeetAndHands) {
  struct Case {
    float Scale, Legs;
    std::size_t Checked;  // how many of kEnds are held to the scaled source path
  };
  for (const Case& c : std::vector<Case>{{1.25f, 1.0f, 5}, {0.8f, 1.0f, 5}, {1.0f, 1.15f, 2}}) {
    Humanoid source = MakeHumanoid(), target = MakeHumanoid(c.Scale, 0x01000101u, c.Legs);
    qvtest::AddWalk(source, 2.0f, 30.0f);
    SRetargetReport report;
    ASSERT_EQ(ApplyMotionToSkeleton(source.Character.Get(), target.Character.Get(), Options(), &report), QV_OK);
    EXPECT_EQ(report.Comparison, SKELETON_DIFFERENT);
    EXPECT_STREQ(report.Path, "by humanoid ids");
    // Both factors lengthen the legs, so the hip scale is their product: 1.25, 0.8 and 1.15 for
    // the three cases.
    EXPECT_NEAR(report.HipScale, c.Scale * c.Legs, 1e-4f);
    // One percent of the head's height: a head at 170 would allow an error of 1.7. Measured after
    // the retarget, it refers to the pose at the first frame.
    const float tolerance = 0.01f * Height(target);
    const auto times = FrameTimes(12000, 30.0f);
    const auto s = SampledPaths(source, times, kEnds), t = WorldPaths(target, times, kEnds);
    for (std::size_t i = 0; i < c.Checked; ++i)
      EXPECT_LT(WorstPathError(t[i], s[i], report.HipScale), tolerance) << c.Scale << " " << c.Legs << " " << i;
  }
}

// Every key of every key control under the bone root, as bytes.
std::vector<std::uint8_t> KeyBytes(Humanoid& h) {
  // Keys are gathered in the table's bone order and then in key order, so two results can be
  // compared only for skeletons of the same layout. An empty result means that no bone has a key,
  // which the tool's test uses to show that its target was left alone.
  std::vector<std::uint8_t> out;
  CSkeletonTable table;
  EXPECT_EQ(BuildSkeletonTable(h.Character.Get(), table), QV_OK);
  for (CKeyframeInterface* c : table.Controls) {
    // The table has an entry for every bone, and it is null where the bone has no key control.
    if (c == nullptr) continue;
    for (std::uint64_t i = 0; i < c->GetKeyCount(); ++i) {
      CRtsKey key;
      EXPECT_EQ(c->GetKey(i, key), QV_OK);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&key.Value);
      // Value and time are copied separately, so padding between the two members of the key cannot
      // make equal keys look different. Comparing bytes allows no rounding: a difference in the
      // last bit of one float counts.
      out.insert(out.end(), b, b + sizeof key.Value);
      out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&key.Time),
                 reinterpret_cast<const std::uint8_t*>(&key.Time) + sizeof key.Time);
    }
  }
  return out;
}

TEST(Retarget, ThreadsGiveTheSameKeysByteForByte) {
  using Driver = Result (*)(CNode*, CNode*, const SRetargetOptions&);
  // All three functions are called directly on a target of scale 1.1, whatever path a comparison
  // would choose for it. This test asks for repeatable keys and does not judge the motion.
  for (Driver driver : {&RetargetMotionByHikIds, &RetargetMotionByBoneNames, &BakeHipsWorldMotion}) {
    Humanoid source = MakeHumanoid();
    qvtest::AddWalk(source, 2.0f, 30.0f);
    Humanoid serial = MakeHumanoid(1.1f), parallel = MakeHumanoid(1.1f);
    ASSERT_EQ(driver(source.Character.Get(), serial.Character.Get(), Options(false)), QV_OK);
    ASSERT_EQ(driver(source.Character.Get(), parallel.Character.Get(), Options(true)), QV_OK);
    const auto a = KeyBytes(serial), b = KeyBytes(parallel);
    // 61 bones with 61 frames each. The size is checked separately because two results that both
    // lack the same keys would still be equal.
    EXPECT_EQ(a.size(), 61u * 61u * (sizeof(CTransform<float>) + sizeof(QVTime)));
    EXPECT_TRUE(a == b);
    // A second run replaces the key controls of the first, one per bone.
    ASSERT_EQ(driver(source.Character.Get(), serial.Character.Get(), Options(false)), QV_OK);
    // The same targets are used again, so a leftover control from the first run would show up as a
    // changed key or as a second control in the chains counted below.
    ASSERT_EQ(driver(source.Character.Get(), parallel.Character.Get(), Options(true)), QV_OK);
    EXPECT_TRUE(KeyBytes(serial) == a);
    EXPECT_TRUE(KeyBytes(parallel) == a);
    for (const auto& [name, bone] : parallel.Bones) {
      std::size_t controls = 0;
      for (CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl()) ++controls;
      EXPECT_EQ(controls, 1u) << "bone " << std::string(name.begin(), name.end());
    }
  }
}

// ---- the retarget tool: the motion onto a clone of the target's bones

struct ToolRun {
  Humanoid Output;  // a character holding the output tree
  // Starts as a failure, so a run that never got its answer cannot pass for a success.
  Result Answer = QV_E_FAIL;
  std::uint32_t Nodes = 0;
};

// Runs the tool once and wraps its output tree in a new character, so that the helpers written for
// a Humanoid can sample it. Callers check Answer before they use a bone: without an output tree,
// the character stays empty and Bones holds no entry. No Profile is filled in, so the wrapped
// character is good for lookups by bone name.
ToolRun RunTool(Humanoid& source, Humanoid& target, bool multiThread, bool keyframeControls = true,
                QVTime start = 0, QVTime end = 12000) {
  ToolRun run;
  SRetargetRequest request;
  request.Source = source.Character.Get();
  request.Target = target.Character.Get();
  request.MotionName = u"Walk";
  request.StartTime = start;
  request.EndTime = end;
  request.FrameRate = 30.0f;
  CPointer<CNode> output;
  request.OutputRoot = &output;
  request.KeyframeControls = keyframeControls;
  request.MultiThread = multiThread;
  CRetargetMotionTool tool;
  run.Answer = tool.RetargetMotion(request);
  // Read here because the tool is local and gone when the caller looks at the result.
  run.Nodes = tool.GetNodeCount();
  CPointer<CBase> made;
  CNode::CreateInstance(made);
  run.Output.Character = static_cast<CNode*>(made.Get());
  // The wrapper gets the target's CustomID, so that code which asks for a character's id sees the
  // same one on both.
  run.Output.Character->CustomID = target.Character->CustomID;
  if (!output) return run;
  // The new character takes the output tree as a child and keeps it alive after the local pointer
  // is released.
  run.Output.Character->AttachChild(output.Get());
  run.Output.BoneRoot = output.Get();
  std::vector<CNode*> nodes;
  CollectObjectNodes(output.Get(), nodes);
  for (CNode* n : nodes) run.Output.Bones[n->NameRef()] = n;
  return run;
}

TEST(RetargetMotionTool, TheClonedBonesFollowTheScaledFeetAndHands) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  Humanoid source = MakeHumanoid(), target = MakeHumanoid(1.25f);
  qvtest::AddWalk(source, 2.0f, 30.0f);
  ToolRun run = RunTool(source, target, true);
  ASSERT_EQ(run.Answer, QV_OK);
  EXPECT_EQ(run.Nodes, target.Bones.size());
  EXPECT_TRUE(KeyBytes(target).empty()) << "the target keeps its own bones untouched";
  const auto times = FrameTimes(12000, 30.0f);
  for (const auto& [name, bone] : run.Output.Bones) {
    const std::string n(name.begin(), name.end());
    // The whole control chain is collected, so a second control behind the key control would be
    // noticed. The single key control expected here is also what the later casts of GetControl()
    // rely on.
    std::vector<CControl*> chain;
    for (CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl()) chain.push_back(c);
    ASSERT_EQ(chain.size(), 1u) << n;
    auto* keys = ObjectCast<CKeyframeControl>(chain[0]);
    ASSERT_NE(keys, nullptr) << n;
    EXPECT_EQ(keys->NameRef(), u"Walk");
    EXPECT_EQ(keys->SlaveMode, SM_DEFAULT_BASIS);
    ASSERT_EQ(keys->GetKeyCount(), times.size()) << n;
    // A start value of -1 makes sure that the 0 checked below was really written by the call.
    QVTime first = -1;
    ASSERT_EQ(keys->GetKeyTime(0, first), QV_OK);
    EXPECT_EQ(first, 0);
  }
  // A bone without humanoid id keeps its basis at every frame.
  for (const std::u16string name : {u"QV_Tail01", u"QV_L_ForearmTwist", u"QV_Jaw"}) {
    auto* keys = ObjectCast<CKeyframeControl>(run.Output[name]->GetControl());
    for (std::uint64_t i = 0; i < keys->GetKeyCount(); ++i) {
      CTransform<float> v;
      ASSERT_EQ(keys->GetKeyTransform(i, v), QV_OK);
      // Bytes are compared and not values within a tolerance, because such a bone must take over
      // its basis unchanged and not as the result of a calculation.
      EXPECT_TRUE(std::memcmp(&v, &run.Output[name]->Basis, sizeof v) == 0) << std::string(name.begin(), name.end());
    }
  }
  // This form of the measure returns the scale as one number and works on characters without
  // solvers. The form with an output vector, used further down, needs an IK manager on both.
  const float scale = MeasureRetargetHipScale(source.Character.Get(), target.Character.Get());
  EXPECT_NEAR(scale, 1.25f, 1e-4f);
  const float tolerance = 0.01f * Height(target);
  const auto s = SampledPaths(source, times, kEnds), t = WorldPaths(run.Output, times, kEnds);
  for (std::size_t i = 0; i < kEnds.size(); ++i) EXPECT_LT(WorstPathError(t[i], s[i], scale), tolerance) << i;
}

TEST(RetargetMotionTool, ThreadsGiveTheSameKeysAndCurvesFollowTheChannels) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  Humanoid source = MakeHumanoid(), target = MakeHumanoid(1.1f);
  qvtest::AddWalk(source, 2.0f, 30.0f);
  ToolRun serial = RunTool(source, target, false), parallel = RunTool(source, target, true);
  ASSERT_EQ(serial.Answer, QV_OK);
  ASSERT_EQ(parallel.Answer, QV_OK);
  const auto a = KeyBytes(serial.Output);
  EXPECT_EQ(a.size(), 61u * 61u * (sizeof(CTransform<float>) + sizeof(QVTime)));
  EXPECT_TRUE(a == KeyBytes(parallel.Output));

  // The three passes fill the caller's range and close what they open.
  struct Counting : CSimpleProgress {
    Result Reserved1() override { return QV_OK; }
    void Reserved2() override {}
    bool IsCancelled() override { return false; }
    Result Reserved3() override { return QV_OK; }
    Result Report() override { return QV_OK; }
  } progress;
  CPointer<CNode> output;
  ASSERT_EQ(RetargetMotionWithOptions(source.Character.Get(), target.Character.Get(), u"Walk", 12000, 30.0f, true,
                                      output, &progress),
            QV_OK);
  // A depth of 1 means that every range opened by the passes was closed again. A forgotten one
  // would leave the depth higher, even if the value had reached 1.
  EXPECT_EQ(progress.GetDepth(), 1u);
  EXPECT_NEAR(progress.GetValue(), 1.0f, 1e-5f);

  ToolRun curves = RunTool(source, target, true, false);
  ASSERT_EQ(curves.Answer, QV_OK);
  auto* hips = ObjectCast<CPluginRTSControl>(curves.Output[u"QV_Hips"]->GetControl());
  auto* calf = ObjectCast<CPluginRTSControl>(curves.Output[u"QV_L_Calf"]->GetControl());
  ASSERT_NE(hips, nullptr);
  ASSERT_NE(calf, nullptr);
  // The hips travel, so their curves carry translation as well as rotation. A calf keeps its
  // distance from the bone above it and needs rotation alone.
  EXPECT_EQ(hips->RtsFlag, RT_ONLY);
  EXPECT_EQ(calf->RtsFlag, R_ONLY);
  EXPECT_EQ(hips->NameRef(), u"Walk");
  EXPECT_GT(hips->GetKeyCount(), 0u);
}

// Characters whose IK managers have live solvers go through them: the
// target's solver-state switches go off, each frame's source pose is
// retargeted by the solver, and the paths follow the source's scaled by the
// hip scale measured through the solvers.
TEST(RetargetMotionTool, SolversCarryTheMotionOntoOtherProportions) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  // The log and its lock are declared before the cores whose callbacks write to them by reference.
  // Locals are destroyed in reverse order, so both outlive the cores.
  std::vector<std::string> calls;
  std::mutex callsLock;  // frames are retargeted side by side
  qvtest::SolverCores cores([&](const WString&, std::int32_t) {
    return CreateRecordingCore(
        [&](const std::string& line) {
          const std::lock_guard<std::mutex> hold(callsLock);
          calls.push_back(line);
        },
        CreateSolverCore());
  });
  struct Case {
    float Scale, Legs;
    std::size_t Checked;  // how many of kEnds are held to the scaled source path
  };
  for (const Case& c : std::vector<Case>{{1.25f, 1.0f, 5}, {0.8f, 1.0f, 5}, {1.0f, 1.15f, 2}}) {
    Humanoid source = MakeHumanoid(), target = MakeHumanoid(c.Scale, 0x01000101u, c.Legs);
    qvtest::GiveIkSolver(source);
    qvtest::GiveIkSolver(target);
    // Without a live solver the tool would take its other way and the recorded calls would say
    // nothing, so the test stops here.
    ASSERT_TRUE(GetCharacterIkSolver(source.Character.Get())->HasLiveSolver());
    qvtest::AddWalk(source, 2.0f, 30.0f);
    // Drops the calls of the previous case and those made while the solvers were set up, so the
    // list holds just what the tool itself causes.
    calls.clear();
    ToolRun run;
    {
      qvtest::TimeLogCapture log({TLM_MOTION});
      run = RunTool(source, target, true);
      ASSERT_EQ(run.Answer, QV_OK);
      EXPECT_EQ(log.Opened(), std::vector<std::string>{"QV::CRetargetMotionTool::RetargetMotion"});
      EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                 "[Retargeting] Before DoRetargetToWorld", "[Retargeting] After DoRetargetToWorld",
                                 "[Retargeting] After DoWorldToLocal (multi-thread)",
                                 "[Retargeting] After DoAddKey (multi-thread)"}));
      EXPECT_TRUE(log.Balanced());
    }
    // The switches first, in their order; then one retarget per frame
    // besides the hip-scale measure.
    std::vector<std::string> switches;
    for (const std::string& l : calls)
      if (l.rfind("SetPropertyMode", 0) == 0) switches.push_back(l);
    // The list must match exactly: a switch set twice, in another order or on the source's solver
    // as well would make it differ.
    EXPECT_EQ(switches, (std::vector<std::string>{"SetPropertyMode 55 0", "SetPropertyMode 73 0",
                                                  "SetPropertyMode 62 0", "SetPropertyMode 70 0"}));
    const auto times = FrameTimes(12000, 30.0f);
    // For 61 frames that makes 62 calls, the extra one being the measure of the hip scale. They
    // are counted before the test measures the scale itself, which would add another. No lock is
    // needed here, since the run is over.
    EXPECT_EQ(static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "SolveFromSource")), times.size() + 1);

    CVector3<float> scale;
    ASSERT_EQ(MeasureRetargetHipScale(source.Character.Get(), target.Character.Get(), scale), QV_OK);
    // The solvers give a scale per axis, and all three must agree with the one factor the target
    // was built with, for example 1.25 * 1.0.
    for (float axis : {scale.x, scale.y, scale.z}) EXPECT_NEAR(axis, c.Scale * c.Legs, 1e-3f);
    const float tolerance = 0.01f * Height(target);
    const auto s = SampledPaths(source, times, kEnds), t = WorldPaths(run.Output, times, kEnds);
    for (std::size_t i = 0; i < c.Checked; ++i)
      EXPECT_LT(WorstPathError(t[i], s[i], scale.z), tolerance) << c.Scale << " " << c.Legs << " " << i;

    // One thread gives the same keys, byte for byte.
    qvtest::TimeLogCapture log({TLM_MOTION});
    // Source and target are used a second time, which also shows that the first run left nothing
    // behind that changes the keys.
    ToolRun serial = RunTool(source, target, false);
    ASSERT_EQ(serial.Answer, QV_OK);
    EXPECT_TRUE(KeyBytes(serial.Output) == KeyBytes(run.Output));
    EXPECT_TRUE(log.HasLine("[Retargeting] After DoAddKey (for)"));
  }
  // The hip scale needs both managers.
  Humanoid bare = MakeHumanoid(), other = MakeHumanoid();
  qvtest::GiveIkSolver(other);
  CVector3<float> scale;
  EXPECT_EQ(MeasureRetargetHipScale(bare.Character.Get(), other.Character.Get(), scale), QV_E_BAD_DATA);
  EXPECT_EQ(MeasureRetargetHipScale(other.Character.Get(), bare.Character.Get(), scale), QV_E_BAD_DATA);
}

// Frames go through solver poses kept per thread: retargets run side by
// side on one core, from the threads of one arena or in an arena of fewer
// threads than the machine has, give the keys of a retarget run alone on
// one thread.
TEST(RetargetMotionTool, SolverRetargetsSideBySideGiveTheKeysOfOneAlone) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  // Lives until the end of the test and is created before the solvers are handed out, as they work
  // on the cores it provides.
  qvtest::SolverCores cores;
  // Each run needs characters of its own: a retarget poses the source's
  // bones to measure the hip scale.
  struct Pair {
    Humanoid Source = MakeHumanoid(), Target = MakeHumanoid(1.2f, 0x01000101u, 1.1f);
  };
  std::vector<Pair> pairs(4);
  for (Pair& p : pairs) {
    qvtest::GiveIkSolver(p.Source);
    qvtest::GiveIkSolver(p.Target);
    qvtest::AddWalk(p.Source, 2.0f, 30.0f);
  }
  // The output character is dropped on return and only its key bytes are kept. The answer is
  // checked with EXPECT because a lambda that returns a value cannot use gtest's ASSERT.
  const auto keysOf = [&](Pair& p, bool multiThread) {
    ToolRun run = RunTool(p.Source, p.Target, multiThread);
    EXPECT_EQ(run.Answer, QV_OK);
    return KeyBytes(run.Output);
  };
  // All pairs are built alike, so the keys of one single-threaded run serve as the reference for
  // every run that follows.
  const auto alone = keysOf(pairs[0], false);
  // Stops the test if the reference is short or empty, since comparing several failed runs with it
  // could otherwise succeed.
  ASSERT_EQ(alone.size(), 61u * 61u * (sizeof(CTransform<float>) + sizeof(QVTime)));
  std::vector<std::vector<std::uint8_t>> keys(pairs.size());
  // Each retarget starts parallel loops of its own inside this one, so a thread waiting in one
  // retarget may pick up frames of another. A solver pose kept per thread must not carry anything
  // over between them. Each run writes its own preallocated slot, so the results need no lock.
  tbb::parallel_for(std::size_t{0}, pairs.size(),
                    [&](std::size_t i) { keys[i] = keysOf(pairs[i], true); });
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(keys[i] == alone) << "run " << i;
  // The arena limits the retarget to two threads, so the per-thread poses have to work for fewer
  // threads than the machine offers.
  tbb::task_arena two(2);
  std::vector<std::uint8_t> narrow;
  two.execute([&] { narrow = keysOf(pairs[1], true); });
  EXPECT_TRUE(narrow == alone);
}

TEST(RetargetMotionTool, FrameRangesAndRefusals) {
  ASSERT_GE(RegisterCurvePlugin(), 0);
  Humanoid source = MakeHumanoid(), target = MakeHumanoid(1.1f);
  qvtest::AddWalk(source, 2.0f, 30.0f);
  // Start and end in one frame: one key per bone, at time 0.
  ToolRun one = RunTool(source, target, true, true, 6000, 6100);
  // At 200 units per frame, 6000 is frame 30 and 6100 falls at 30.5, still inside frame 30. The
  // single key is expected at time 0 and not at 6000, so key times count from the start of the
  // range.
  ASSERT_EQ(one.Answer, QV_OK);
  auto* hips = ObjectCast<CKeyframeControl>(one.Output[u"QV_Hips"]->GetControl());
  ASSERT_EQ(hips->GetKeyCount(), 1u);
  QVTime t = -1;
  ASSERT_EQ(hips->GetKeyTime(0, t), QV_OK);
  EXPECT_EQ(t, 0);

  // One tool serves all the requests below, so each of them also checks that nothing of the
  // previous one lingers.
  CRetargetMotionTool tool;
  SRetargetRequest request;
  CPointer<CNode> output;
  request.OutputRoot = &output;
  request.Target = target.Character.Get();
  // An end before the start: no frame, and the passes called by hand
  // afterwards add no key either.
  request.Source = source.Character.Get();
  request.StartTime = 6000;
  request.EndTime = 0;
  request.KeyframeControls = true;
  // An empty range is not an error: the bones are cloned and get key controls that hold no key.
  ASSERT_EQ(tool.RetargetMotion(request), QV_OK);
  // The tool keeps the state of its last request, and the passes called by hand work on that. With
  // no frames stored, frame 0 does not exist and every bone index must pass without adding a key.
  tool.DoWorldToLocal(0);
  for (std::uint32_t k = 0; k < tool.GetNodeCount(); ++k) tool.DoAddKey(k);
  std::vector<CNode*> cloned;
  CollectObjectNodes(output.Get(), cloned);
  ASSERT_EQ(cloned.size(), tool.GetNodeCount());
  for (CNode* n : cloned) {
    const auto* keys = ObjectCast<CKeyframeControl>(n->GetControl());
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetKeyCount(), 0u);
  }
  // Cleared first, so that the later check for an empty output speaks about the refused call and
  // not about the clone made before.
  output.Reset();
  // A new request brings back the default values; its source stays null, which is what gets
  // refused.
  request = SRetargetRequest();
  request.OutputRoot = &output;
  request.Target = target.Character.Get();
  EXPECT_EQ(tool.RetargetMotion(request), QV_E_INVALID_ARG);
  EXPECT_FALSE(output) << "nothing is cloned for a null source";
  // A source without humanoid bones: the clone is made, then refused.
  Humanoid plain = MakeHumanoid();
  plain.Profile->SetHikMap({});
  request.Source = plain.Character.Get();
  {
    qvtest::TimeLogCapture log({TLM_MOTION});
    EXPECT_EQ(tool.RetargetMotion(request), QV_E_BAD_DATA);
    EXPECT_EQ(log.Opened(), std::vector<std::string>{"QV::CRetargetMotionTool::RetargetMotion"});
    EXPECT_TRUE(log.Balanced()) << "a refusal closes the scope too";
    // The refusal comes before the first pass, so not even the line written ahead of
    // DoRetargetToWorld appears.
    EXPECT_TRUE(log.Lines().empty());
  }
  // A caller must go by the result code and not by the output pointer, because a refused request
  // can still leave a cloned tree in it.
  EXPECT_TRUE(output);
}

TEST(Retarget, RefusesMissingBonesAndTakesRateZeroAs60) {
  Humanoid plain = MakeHumanoid(), target = MakeHumanoid();
  plain.Profile->SetHikMap({});
  plain[u"QV_L_Foot"]->SetName(u"QV_L_Paw");
  SRetargetReport report;
  EXPECT_EQ(ApplyMotionToSkeleton(plain.Character.Get(), target.Character.Get(), Options(), &report), QV_E_FAIL);
  // The comparison is filled into the report even when the retarget is refused, so the caller can
  // learn the reason.
  EXPECT_EQ(report.Comparison, SKELETON_MISSING_HIK_BONES);

  EXPECT_EQ(FrameTimes(0, 30.0f), std::vector<QVTime>{0}) << "end 0 gives one frame";
  // A rate of 0 counts as 60 frames per second, which is 6000 / 60 = 100 units per frame, with the
  // end time included.
  EXPECT_EQ(FrameTimes(200, 0.0f), (std::vector<QVTime>{0, 100, 200}));
  // 6000 / 24 = 250 units per frame give 24 steps and, with the frame at time 0, 25 entries.
  EXPECT_EQ(FrameTimes(6000, 24.0f).size(), 25u);
  Humanoid nobody = MakeHumanoid();
  EXPECT_EQ(RetargetMotionByHikIds(nullptr, nobody.Character.Get(), Options()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
