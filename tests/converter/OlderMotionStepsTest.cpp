// Older motion files: the kind every node of the file takes, and the
// pelvis that hands its motion to its children.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/control/KeyframeControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

using test::Node;

// Marks just the leaf in each case and expects root, motion and leaf to share the result, so a
// mark deep in the tree decides for the nodes above it too.
TEST(OlderMotion, EveryNodeTakesThePlainKindOrTheOlderOne) {
  // 0x01000300 stays as it is, but 0x01000301, one bit away, ends as 0x01000000. The older kind
  // therefore has to be matched by its whole value, not by its upper digits.
  const struct {
    std::uint32_t Marked;
    std::uint32_t Expected;
  } cases[] = {{0x01000105u, 0x01000000u}, {17u, 0x01000300u}, {0x01000300u, 0x01000300u}, {0x01000301u, 0x01000000u}};
  for (const auto& c : cases) {
    CPointer<CNode> root = Node(u"File", 0x01000100u);
    CNode* motion = Node(u"QV_MotionRoot", 0x01000100u, root.Get()).Get();
    CNode* leaf = Node(u"Leaf", 0x01000100u, Node(u"Mid", 0x01000100u, motion).Get()).Get();
    leaf->CustomID = c.Marked;
    ASSERT_EQ(AssignMotionCharacterKind(root.Get()), QV_OK);
    for (CNode* n : {root.Get(), motion, leaf}) EXPECT_EQ(n->CustomID, c.Expected) << std::hex << c.Marked;
  }
  // A null root counts as success here, whereas ConvertPropMotionToLayers answers null with
  // QV_E_BAD_DATA.
  EXPECT_EQ(AssignMotionCharacterKind(nullptr), QV_OK);
}

CTransform<float> Pose(float angle, const CVector3<float>& at) {
  CTransform<float> t = CTransform<float>::Identity();
  // The axis already has length one (0.36 + 0.64 = 1). It is tilted between x and z, so the
  // rotations mix axes instead of staying in one plane.
  t.Rotate = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(0.6f, 0.0f, 0.8f), angle);
  t.Translate = at;
  return t;
}

CKeyframeControl* Keyed(CNode* node, std::initializer_list<QVTime> times, float turn, const CVector3<float>& at) {
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  keys->SetName(u"Motion");
  // The angle grows with time and reaches `turn` at 1200 ticks: a turn of 1.1 gives 0.55 at tick
  // 600. The translation is the same in all keys.
  for (QVTime t : times)
    EXPECT_EQ(keys->SetKeyAt(t, Pose(turn * static_cast<float>(t) / 1200.0f, at), TT_LINEAR, 30.0f), QV_OK);
  EXPECT_EQ(node->AddControl(keys.Get()), QV_OK);
  return keys.Get();
}

// Root owns the tree and the plain pointers borrow from it, so they are valid only while Root is
// held.
struct MotionFile {
  CPointer<CNode> Root;
  CNode *Hips = nullptr, *Pelvis = nullptr, *Left = nullptr, *Right = nullptr;
  CPointer<CTriMesh> Mesh;
};

// Hips keyed up to 1200 ticks, a turning pelvis and two keyed thighs below
// it, and a mesh that is no node.
MotionFile MakeMotionFile(std::uint32_t kind = 0x01000000u) {
  MotionFile f;
  f.Root = Node(u"QV_MotionFileRoot", kind);
  CNode* motion = Node(u"QV_MotionRoot", kind, f.Root.Get()).Get();
  f.Hips = Node(u"QV_Hips", kind, motion).Get();
  f.Pelvis = Node(u"QV_Pelvis", kind, f.Hips).Get();
  f.Left = Node(u"QV_L_Thigh", kind, f.Pelvis).Get();
  f.Right = Node(u"QV_R_Thigh", kind, f.Pelvis).Get();
  Keyed(f.Hips, {0, 1200}, 0.3f, {0, 0, 95});
  Keyed(f.Pelvis, {0, 600, 1200}, 1.1f, {0, 1, -3});
  Keyed(f.Left, {0, 1200}, -0.7f, {9, 0, -5});
  // The right thigh's keys end at 300, long before the hips' 1200, so the move also has to hold
  // the pose past the end of a child's own keys.
  Keyed(f.Right, {0, 300}, 0.4f, {-9, 0, -5});
  f.Mesh.Reset(new CTriMesh);
  f.Pelvis->AttachChild(f.Mesh.Get());
  return f;
}

TEST(OlderMotion, ThePelvisHandsItsMotionToItsChildren) {
  MotionFile f = MakeMotionFile();
  std::vector<std::vector<CMatrix4<float>>> before;
  // Steps of 100 ticks from 0 to 1200 give 13 samples, the same times at which the new child keys
  // are expected below.
  for (QVTime t = 0; t <= 1200; t += 100) {
    ASSERT_EQ(f.Hips->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
    before.push_back({f.Left->WorldMatrix, f.Right->WorldMatrix});
  }
  ASSERT_EQ(MovePelvisMotionToChildren(f.Root.Get()), QV_OK);

  auto* pelvisKeys = ObjectCast<CKeyframeControl>(f.Pelvis->GetControl());
  ASSERT_NE(pelvisKeys, nullptr);
  // The pelvis keeps its keyframe control, but emptied; leftover keys would apply its motion a
  // second time on top of the children's.
  EXPECT_EQ(pelvisKeys->GetKeyCount(), 0u);
  EXPECT_EQ(f.Pelvis->Basis.Translate, CVector3<float>(0, 0, 0));
  EXPECT_EQ(f.Mesh->GetControl(), nullptr) << "only nodes take the motion";
  for (CNode* child : {f.Left, f.Right}) {
    auto* keys = ObjectCast<CKeyframeControl>(child->GetControl());
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetNextControl(), nullptr) << "the child's older controls are gone";
    EXPECT_EQ(keys->NameRef(), u"Motion");
    ASSERT_EQ(keys->GetKeyCount(), 13u) << "frames 0 to 12 at 60 fps";
    for (std::uint64_t k = 0; k < 13; ++k) {
      CRtsKey key;
      ASSERT_EQ(keys->GetKey(k, key), QV_OK);
      EXPECT_EQ(key.Time, static_cast<QVTime>(k * 100));
      // The fixture's keys were set with strength 30, so 50 shows that these are newly made keys
      // and not copies.
      EXPECT_EQ(key.TransitionStrength, 50.0f);
    }
  }
  for (std::size_t j = 0; j < before.size(); ++j) {
    // Updates from the hips, as the first pass did, so that both sets of world matrices have the
    // same starting point.
    ASSERT_EQ(f.Hips->UpdateWorld(static_cast<QVTime>(j * 100), 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
    const CMatrix4<float>* after[] = {&f.Left->WorldMatrix, &f.Right->WorldMatrix};
    for (std::size_t c = 0; c < 2; ++c)
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(after[c]->m[r][k], before[j][c].m[r][k], 1e-4f) << j << " " << c;
  }
}

TEST(OlderMotion, PelvisMoveMarkersAndRefusals) {
  EXPECT_EQ(MovePelvisMotionToChildren(MakeMotionFile(0x01000300u).Root.Get()), QV_NOTHING) << "the older kind";
  EXPECT_EQ(MovePelvisMotionToChildren(Node(u"Plain", 0x01000000u).Get()), QV_NOTHING) << "no motion root";

  MotionFile noPelvis = MakeMotionFile();
  // Renaming the node is enough to stop the move, because the step finds the pelvis by its name.
  noPelvis.Pelvis->SetName(u"Pelvis");
  EXPECT_EQ(MovePelvisMotionToChildren(noPelvis.Root.Get()), QV_NOTHING);
  EXPECT_EQ(noPelvis.Left->GetControl()->GetNextControl(), nullptr);

  // Without hips the file is taken for the older kind, every node of it.
  MotionFile noHips = MakeMotionFile();
  noHips.Hips->SetName(u"Hips");
  EXPECT_EQ(MovePelvisMotionToChildren(noHips.Root.Get()), QV_NOTHING);
  // QV_NOTHING does not mean an untouched file: these nodes were built as 0x01000000 and have been
  // given the older kind.
  for (CNode* n : {noHips.Root.Get(), noHips.Hips, noHips.Left}) EXPECT_EQ(n->CustomID, 0x01000300u);

  MotionFile unkeyed = MakeMotionFile();
  unkeyed.Hips->RemoveAllControls();
  // Hips that are found but carry no controls are an error, unlike hips that are not found at all.
  EXPECT_EQ(MovePelvisMotionToChildren(unkeyed.Root.Get()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV::Convert
