// The eyelid blink of an older character becomes three ordinary
// expressions: each blink weight is driven to 1 in turn, the older blink
// controls pose the eyelids, and the poses are recorded into the columns
// "Eyes_Blink", "Eye_Blink_L" and "Eye_Blink_R" of the expression set and
// the bones' blend targets; the blink controls, the blink marker nodes and
// the eyelid lists then go.
#include <algorithm>
#include <vector>

#include "FacialConversion.h"
#include "StepSupport.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

using Transform = CTransform<float>;


// v rotated by q (q v q*).
CVector3<float> Rotated(const CQuaternion<float>& q, const CVector3<float>& v) {
  const CQuaternion<float> p(v.x, v.y, v.z, 0.0f);
  const CQuaternion<float> r = q * p * q.Conjugate();
  return CVector3<float>(r.x, r.y, r.z);
}

// The transform inverse: the factor kept, the rotation conjugated, the scale
// orientation turned by the rotation, the scale inverted (0 stays 0) and the
// translation taken back through all three.
Transform Inverse(const Transform& x) {
  Transform y;
  y.Sign = x.Sign;
  y.Rotate = x.Rotate.Conjugate();
  y.Stretch = x.Rotate * x.Stretch;
  auto invert = [](float s) { return s == 0.0f ? 0.0f : 1.0f / s; };
  y.Scale = CVector3<float>(invert(x.Scale.x), invert(x.Scale.y), invert(x.Scale.z));
  CVector3<float> t = Rotated(y.Stretch.Conjugate(), CVector3<float>(-x.Translate.x, -x.Translate.y, -x.Translate.z));
  t = CVector3<float>(t.x * y.Scale.x, t.y * y.Scale.y, t.z * y.Scale.z);
  t = Rotated(y.Rotate * y.Stretch, t);
  if (!(y.Sign > 0.0f)) t = CVector3<float>(-t.x, -t.y, -t.z);
  y.Translate = t;
  return y;
}

struct BlinkPose {
  CRtsBlendControl* Blend = nullptr;
  Transform Pose;
  std::size_t Column = 0;
  std::size_t Row = 0;
};

// The value the last active RTS control from the face layer on holds before
// the blink control (the face layer's own when none is active).
Transform ValueBeforeBlink(CRTSLayerControl& face, const CControl* blink) {
  Transform value = face.Local;
  for (CChainedControl* c = &face; c && c != blink; c = c->GetNextControl())
    if (auto* rts = ObjectCast<CRTSControl>(c); rts && rts->Active) value = rts->Local;
  return value;
}

const char16_t* const kBlinkNames[3] = {u"Eyes_Blink", u"Eye_Blink_L", u"Eye_Blink_R"};

}  // namespace

Result ConvertEyelidBlinkToExpressions(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  CFacialProfile* profile = nullptr;
  QV_TRY(FindConvertibleFacialProfile(root, profile));
  // Without a weight object there are no blink weights to pose the eyelids
  // by; an object without its expression or blend-shape channel is bad data.
  CFacialWeightObject* object = FindFacialWeightObject(root);
  if (!object) return QV_NOTHING;
  CFacialWeightBaseControl* expression = object->GetWeightControl(kFacialExpressionChannel);
  auto* shapes = ObjectCast<CFacialWeightKeyControl>(object->GetWeightControl(kFacialBlendShapeChannel));
  if (!expression || !shapes) return QV_E_BAD_DATA;

  // The blend-shape channel alone drives the weights while the poses are
  // taken; the channels are switched back however the step ends.
  auto switchTo = [&](bool shapesOn) {
    expression->Active = !shapesOn;
    expression->SetModified(true);
    shapes->Active = shapesOn;
    shapes->SetModified(true);
  };
  switchTo(true);
  CScopeExit restore([&] { switchTo(false); });
  for (const char16_t* name : kBlinkNames) (void)shapes->SetWeightKey(0.0f, 0, name);

  const CFacialProfile::CBoneSet& set = profile->Expression();
  const std::vector<CBase*> bones = set.Bones;
  const std::vector<WString> columns = set.ColumnNames;
  std::vector<BlinkPose> poses;
  for (const char16_t* name : kBlinkNames) {
    const std::size_t column =
        static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    (void)shapes->SetWeightKey(1.0f, 0, name);
    CScopeExit reset([&] { (void)shapes->SetWeightKey(0.0f, 0, name); });
    QV_TRY(root->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS));
    for (std::size_t i = 0; i < bones.size(); ++i) {
      if (i >= set.Enabled.size() || !set.Enabled[i]) continue;
      auto* bone = ObjectCast<CTelra>(bones[i]);
      CControl* first = bone ? bone->GetControl() : nullptr;
      auto* face = first ? FindNamedControl<CRTSLayerControl>(bone, kFaceLayerName, true) : nullptr;
      if (!face) return QV_E_BAD_DATA;
      auto* blink = FindBelow<CRtsBlinkControl>(first);
      if (!blink) continue;
      const Transform faceValue = face->Local;
      const Transform before = ValueBeforeBlink(*face, blink);
      Transform pose = AddFacialPose(blink->Local, Inverse(AddFacialPose(before, Inverse(faceValue))));
      QV_TRY(face->ExtractLayerValue(1, 0, pose));
      pose.Stretch = CQuaternion<float>(0.0f, 0.0f, 0.0f, 1.0f);
      poses.push_back({FindBelow<CRtsBlendControl>(first), pose, column, i});
    }
  }
  for (const BlinkPose& p : poses) {
    (void)profile->Expression().SetBoneTransform(p.Row, p.Column, p.Pose);
    if (p.Blend) p.Blend->SetBlendTargetTransform(p.Column, p.Pose);
  }

  const std::vector<CRtsBlinkControl*> blinks = CollectDistinct<CRtsBlinkControl>(*root, true);
  for (auto b = blinks.rbegin(); b != blinks.rend(); ++b) QV_TRY((*b)->DetachFromObject());
  for (std::vector<CBase*>* lower : {&profile->LowerEyelidBlinkBoneL, &profile->LowerEyelidBlinkBoneR}) {
    const std::vector<CBase*> markers = *lower;
    for (auto m = markers.rbegin(); m != markers.rend(); ++m)
      if (auto* node = ObjectCast<CNode>(*m))
        QV_TRY(node->DetachFromParentIf([](CNode* n) { return n->NameRef() == kBlinkDummyTargetName; }));
  }
  for (bool left : {true, false}) {
    const std::vector<CBase*>& upper = left ? profile->UpperEyelidBlinkBoneL : profile->UpperEyelidBlinkBoneR;
    for (std::size_t n = upper.size(); n-- > 0;) QV_TRY(profile->RemoveBlinkBonePair(left, n));
  }
  return QV_OK;
}

}  // namespace QV::Convert
