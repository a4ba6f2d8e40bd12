// The generation behind the placeholder of copied look-at data, the offset
// channel of every look-at control and the wrinkle-data control's old name.
#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/control/ConstraintOffsetControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/Wrinkle.h"
#include "qv/materials/Materials.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

using test::Node;

// A character whose avatar profile names `generation`, with a body mesh of
// `vertices` positions (none for -1).
CPointer<CNode> Character(const WString& generation, int vertices, CAvatarProfile*& profile) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CAvatarProfile> p(new CAvatarProfile);
  // Both generation fields get the same text, so the test can check that the step rewrites the two
  // together.
  p->SetGeneration(generation, generation);
  root->AddCustomData(p.Get());
  // A plain pointer for the caller, valid as long as the returned root holds the profile.
  profile = p.Get();
  // Any negative count leaves the character without a mesh, which is a case of its own; 0 would
  // still build one.
  if (vertices >= 0) {
    CPointer<CTriMeshData> data(new CTriMeshData);
    EXPECT_EQ(data->AllocateXYZ(static_cast<std::uint64_t>(vertices)), QV_OK);
    CPointer<CTriMesh> body(new CTriMesh);
    body->SetName(u"HX_Game_Body");
    EXPECT_EQ(body->SetGeometryData(data.Get()), QV_OK);
    root->AttachChild(body.Get());
  }
  return root;
}

TEST(LookAtSteps, PlaceholderGenerationFromTheBodysVertexCount) {
  // The count is matched exactly, not as a threshold: 1897 gives the first name, while 1896 and
  // 1898 both give the second, as does a character without a body. The last row has the matching
  // count but a real generation, and stays as it is.
  struct Case {
    const char16_t* generation;
    int vertices;
    Result answer;
    const char16_t* after;
  } cases[] = {
      {u"NonStdLookAtDataCopyFromHXBase", 1897, QV_OK, u"Pormelt"},
      {u"NonStdLookAtDataCopyFromHXBase", 1896, QV_OK, u"Gruvane"},
      {u"NonStdLookAtDataCopyFromHXBase", 1898, QV_OK, u"Gruvane"},
      {u"NonStdLookAtDataCopyFromHXBase", -1, QV_OK, u"Gruvane"},
      {u"QV_HX3_Plus", 1897, QV_NOTHING, u"QV_HX3_Plus"},
  };
  for (const Case& c : cases) {
    CAvatarProfile* profile = nullptr;
    CPointer<CNode> root = Character(c.generation, c.vertices, profile);
    EXPECT_EQ(RetagNonStdLookAtGeneration(root.Get()), c.answer) << c.vertices;
    EXPECT_EQ(profile->Generation, c.after) << c.vertices;
    EXPECT_EQ(profile->GenerationName, c.after) << c.vertices;
    // The first run replaced the placeholder, so the step can't apply twice, even though the
    // vertex count still matches.
    EXPECT_EQ(RetagNonStdLookAtGeneration(root.Get()), QV_NOTHING) << "a second run finds no placeholder";
  }
  CPointer<CNode> bare = Node(u"Character", 0x01000200u);
  // Neither an absent profile nor a null root is an error for this step; both mean there is
  // nothing to retag.
  EXPECT_EQ(RetagNonStdLookAtGeneration(bare.Get()), QV_NOTHING);
  EXPECT_EQ(RetagNonStdLookAtGeneration(nullptr), QV_NOTHING);
}

TEST(LookAtSteps, OneRotationOffsetChannelPerLookAtControl) {
  RegisterCurvePlugin();  // the offset channels make their curves of its float class
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CNode> head = Node(u"Head", 0x01000200u, root.Get());
  CPointer<CNode> eye = Node(u"Eye", 0x01000200u, root.Get());
  CPointer<CLookAtControl> plain(new CLookAtControl), keyed(new CLookAtControl);
  ASSERT_EQ(head->AddControl(plain.Get()), QV_OK);
  ASSERT_EQ(eye->AddControl(keyed.Get()), QV_OK);
  CPointer<CConstraintOffsetControl> existing;
  // Made with flag 1, while the step makes its own channels with flag 2. A replaced channel would
  // therefore differ from this one, and the step must recognise it by something other than the
  // flag.
  ASSERT_EQ(CConstraintOffsetControl::Create(existing, 1), QV_OK);
  existing->SetName(u"LookAtOffsetChannel");
  ASSERT_EQ(keyed->AddControl(existing.Get()), QV_OK);
  // The first pass adds the channel that is missing, the second has to find it again. Both answer
  // QV_OK, so the checks on the chains are what tells one channel from two.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(AddLookAtOffsetChannels(root.Get()), QV_OK);
    // The channel hangs on the look-at control's own chain, not on the node that carries the
    // look-at.
    auto* offset = ObjectCast<CConstraintOffsetControl>(plain->GetControl());
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->GetName(), u"LookAtOffsetChannel");
    EXPECT_EQ(offset->OffsetFlag, 2);
    EXPECT_EQ(offset->GetNextControl(), nullptr) << "one channel";
    EXPECT_EQ(keyed->GetControl(), existing.Get());
    EXPECT_EQ(existing->GetNextControl(), nullptr) << "an existing channel of any flag is kept alone";
  }
}

TEST(SkinSteps, SkinMaskWrinkleControlsTakeTheirCurrentName) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CTriMesh> mesh(new CTriMesh);
  root->AttachChild(mesh.Get());
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  // The wrinkle controls sit on the material, so the step has to reach them from the root through
  // the mesh.
  mesh->SetMaterial(material.Get());
  CPointer<CWrinkleDataControl> first(new CWrinkleDataControl), second(new CWrinkleDataControl);
  first->SetName(u"SkinMask");
  second->SetName(u"SkinMask");
  ASSERT_EQ(material->AddControl(first.Get()), QV_OK);
  ASSERT_EQ(material->AddControl(second.Get()), QV_OK);
  // A pass renames the first match and leaves the next, so a material with two old names needs two
  // passes. QV_OK therefore does not say that no old name is left.
  ASSERT_EQ(RenameSkinMaskWrinkleControls(root.Get()), QV_OK);
  EXPECT_EQ(first->GetName(), u"WrinkleDataControl");
  EXPECT_EQ(second->GetName(), u"SkinMask") << "one per pass";
  ASSERT_EQ(RenameSkinMaskWrinkleControls(root.Get()), QV_OK);
  EXPECT_EQ(second->GetName(), u"WrinkleDataControl");
}

}  // namespace
}  // namespace QV::Convert
