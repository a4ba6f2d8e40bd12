// The path control of a chain: made once at the tail with its offset
// channel, whose kind of transform follows the object's kind; found through
// the offset lookup; and emptied by the save-time clear, with the object
// following a path key through it until then.
#include <gtest/gtest.h>

#include "HumanoidFixture.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/effects/Path.h"
#include "qv/effects/PathControl.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/PathChannels.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

CPathControl* PathOf(const CTelra& object) {
  for (CControl* c = object.GetControl(); c != nullptr; c = c->GetNextControl())
    if (auto* p = ObjectCast<CPathControl>(c)) return p;
  return nullptr;
}

TEST(PathChannels, MadeOnceAtTheTailWithItsOffsetChannel) {
  ASSERT_EQ(RegisterCurvePlugin(), QV_OK);
  CPointer<CNode> node(new CNode);
  CPointer<CBase> lookAt;
  ASSERT_EQ(CLookAtControl::CreateInstance(lookAt), QV_OK);
  ASSERT_EQ(node->AddControl(static_cast<CControl*>(lookAt.Get())), QV_OK);
  ASSERT_EQ(EnsurePathChannelOffset(node.Get()), QV_OK);
  EXPECT_EQ(EnsurePathChannelOffset(node.Get()), QV_NOTHING);
  // The path control evaluates before the look-at control.
  CControl* first = node->GetControl();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(ObjectCast<CPathControl>(first), nullptr);
  EXPECT_EQ(first->GetNextControl(), lookAt.Get());
  CPathControl* path = PathOf(*node);
  EXPECT_EQ(path->SlaveMode, SM_CURRENT_WORLD);
  CControl* target = nullptr;
  ASSERT_EQ(GetPathControlTarget(node.Get(), target), QV_OK);
  auto* offset = ObjectCast<CPluginRTSControl>(target);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->NameRef(), u"PathChannelOffset");
  EXPECT_EQ(offset->SlaveMode, SM_IDENTITY_LOCAL);
  EXPECT_EQ(offset->GetKeyCount(), 1u);
  EXPECT_EQ(offset->GetControlledObject(), nullptr);
  EXPECT_TRUE(offset->HasOffsetCallback());

  // Without scale for the kinds placed without it, with scale otherwise.
  const struct {
    std::uint32_t kind;
    std::int32_t flag;
  } kinds[] = {{0x01000100u, RT_ONLY}, {0x04000000u, RT_ONLY}, {0x12000001u, RT_ONLY}, {0x03000000u, RTS_ALL}};
  for (const auto& k : kinds) {
    CPointer<CNode> n(new CNode);
    n->CustomID = k.kind;
    ASSERT_EQ(EnsurePathChannelOffset(n.Get()), QV_OK);
    ASSERT_EQ(GetPathControlTarget(n.Get(), target), QV_OK);
    EXPECT_EQ(static_cast<CPluginRTSControl*>(target)->RtsFlag, k.flag) << std::hex << k.kind;
  }
  CPointer<CPath> spatial(new CPath);
  ASSERT_EQ(EnsurePathChannelOffset(spatial.Get()), QV_OK);
  ASSERT_EQ(GetPathControlTarget(spatial.Get(), target), QV_OK);
  EXPECT_EQ(static_cast<CPluginRTSControl*>(target)->RtsFlag, RTS_ALL);

  // Lookups and clears without a path control.
  CPointer<CNode> bare(new CNode);
  EXPECT_EQ(GetPathControlTarget(bare.Get(), target), QV_E_BAD_DATA);
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(ClearPathKeys(bare.Get()), QV_NOTHING);
  EXPECT_EQ(ClearPathOffsetKeys(bare.Get()), QV_E_BAD_DATA);
  CPointer<CPathControl> lonely(new CPathControl);
  ASSERT_EQ(bare->AddControl(lonely.Get()), QV_OK);
  EXPECT_EQ(ClearPathOffsetKeys(bare.Get()), QV_E_BAD_DATA);
}

TEST(PathChannels, TheSaveClearEmptiesThePathAndItsOffsetKeys) {
  ASSERT_EQ(RegisterCurvePlugin(), QV_OK);
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  CPointer<CKeyframeControl> root(new CKeyframeControl);  // the bone root's own motion
  ASSERT_EQ(h.BoneRoot->AddControl(root.Get()), QV_OK);
  // A character without a path control saves as before.
  ASSERT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 0, false, false), QV_OK);

  ASSERT_EQ(EnsurePathChannelOffset(h.BoneRoot), QV_OK);
  CPathControl* control = PathOf(*h.BoneRoot);
  ASSERT_NE(control, nullptr);
  CPointer<CPath> path(new CPath);
  path->PathType = CPath::PT_Spline;
  path->CtrlXYZ = {{0, 0, 0}, {0, 200, 0}};
  ASSERT_EQ(path->ResizeControlArrays(), QV_OK);
  ASSERT_EQ(path->RebuildSamples(-1), QV_OK);
  h.Character->AttachChild(path.Get());
  CPathControl::CPathKey key;
  key.RefPath = path.Get();
  key.PathTime = 0.5f;
  ASSERT_EQ(control->SetKey(key), QV_OK);
  // The bone root follows the key, its offset channel evaluating first.
  ASSERT_EQ(control->EvaluateRts(100), QV_OK);
  const CVector3<float> at = control->WorldMatrix.GetTranslation();
  EXPECT_NEAR(at.y, 100.0f, 0.05f);
  EXPECT_EQ(control->OffsetLocal.Translate, CVector3<float>(0, 0, 0));

  ASSERT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 0, false, false), QV_OK);
  EXPECT_TRUE(control->GetKeys().empty());
  CControl* target = nullptr;
  ASSERT_EQ(GetPathControlTarget(h.BoneRoot, target), QV_OK);
  EXPECT_EQ(static_cast<CPluginRTSControl*>(target)->GetKeyCount(), 0u);
}

}  // namespace
}  // namespace QV
