// The heading about the up axis over a table of turned directions, bones
// that only carry a mesh, and the root-bone name of the character data.
#include <gtest/gtest.h>

#include <cmath>

#include "qv/character/CharacterData.h"
#include "qv/motion/CharacterOps.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {
namespace {

// A rotation that takes the forward direction (0, -1, 0) to d (row vectors).
CMatrix3<float> TurningForwardTo(CVector3<float> d) {
  d.Normalize();
  const CVector3<float> up(0, 0, 1);
  CVector3<float> side(d.y * up.z - d.z * up.y, d.z * up.x - d.x * up.z, d.x * up.y - d.y * up.x);
  CMatrix3<float> m;
  m.SetRow(0, side);
  // With row vectors, forward (0, -1, 0) picks out the negated second row, so storing -d there
  // makes the product d itself.
  m.SetRow(1, d * -1.0f);
  m.SetRow(2, up);
  return m;
}

TEST(CharacterOps, HeadingAboutUpIsSignedAndPositiveAtTheEnds) {
  constexpr float kPi = 3.14159265f;
  struct Row {
    CVector3<float> Direction;
    float Heading;
  };
  // Turning toward +x counts as positive, toward -x as negative; straight back gives +pi, not -pi.
  // The last row has a vertical part of 0.5 that leaves its heading at -3/4 pi.
  for (const Row& r : std::vector<Row>{{{0, -1, 0}, 0.0f},
                                       {{1, 0, 0}, kPi / 2},
                                       {{-1, 0, 0}, -kPi / 2},
                                       {{0, 1, 0}, kPi},
                                       {{1, -1, 0}, kPi / 4},
                                       {{-1, 1, 0.5f}, -3 * kPi / 4}}) {
    EXPECT_NEAR(HeadingAboutUp(CMatrix3<float>::Identity(), TurningForwardTo(r.Direction)), r.Heading, 1e-5f)
        << r.Direction.x << " " << r.Direction.y;
  }
  // The heading is relative to the first argument: the direction (1, 2, 0) is far from forward,
  // yet measured against itself it gives zero.
  const CMatrix3<float> b = TurningForwardTo({1, 2, 0});
  EXPECT_NEAR(HeadingAboutUp(b, b), 0.0f, 1e-6f) << "the same basis and rotation";
}

TEST(CharacterOps, MeshBonesAndTheRootBoneName) {
  CPointer<CBase> a, b, m, d;
  CNode::CreateInstance(a);
  CNode::CreateInstance(b);
  CTriMesh::CreateInstance(m);
  auto* parent = static_cast<CNode*>(a.Get());
  auto* bone = static_cast<CNode*>(b.Get());
  parent->CustomID = bone->CustomID = 0x01000101u;
  parent->AttachChild(bone);
  EXPECT_FALSE(IsBoneWithSingleMesh(bone));
  // The mesh child is what turns the answer: the same ids and the same parent gave false just
  // before.
  bone->AttachChild(static_cast<CTriMesh*>(m.Get()));
  EXPECT_TRUE(IsBoneWithSingleMesh(bone));
  bone->CustomID = 0x13000000u;
  EXPECT_TRUE(IsBoneWithSingleMesh(bone));
  // Mesh and parent are unchanged, so the answer also depends on the CustomID: 0x13000000 passes,
  // 0x02000000 does not.
  bone->CustomID = 0x02000000u;
  EXPECT_FALSE(IsBoneWithSingleMesh(bone));
  EXPECT_FALSE(IsBoneWithSingleMesh(parent)) << "no parent";

  EXPECT_EQ(SetCharRootName(nullptr, u"x"), QV_E_NULL_CONTROL_OBJECT);
  // Without character data there is nowhere to store the name, and the call answers QV_NOTHING,
  // whereas a null object is an error.
  EXPECT_EQ(SetCharRootName(parent, u"x"), QV_NOTHING);
  CCharacterData::CreateInstance(d);
  parent->AddCustomData(static_cast<CCharacterData*>(d.Get()));
  ASSERT_EQ(SetCharRootName(parent, u"QV_Root"), QV_OK);
  EXPECT_EQ(static_cast<CCharacterData*>(d.Get())->CharRootName, u"QV_Root");
  EXPECT_TRUE(d->IsModified());
}

}  // namespace
}  // namespace QV
