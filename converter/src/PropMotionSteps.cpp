// Prop motion in the current layout: a prop whose motion is a one-frame
// pose clip over a single base key keeps that pose in its base keys.
#include <cmath>

#include "StepSupport.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

// Whether the clip key plays for no more than its first frame.
bool IsPoseKey(const CMotionClipKey& key) {
  const double frames = key.Frequency > 0.0f ? static_cast<double>(key.Length) / key.Frequency : key.Length;
  return std::llround(frames) <= 0;
}

Result SetSingleKey(CKeyframeInterface& keys, const CTransform<float>& value) {
  QV_TRY(keys.RemoveAllKeys());
  return keys.SetKeyAt(0, value, -1, 50.0f);
}

}  // namespace

Result FoldPoseClipIntoBaseLayer(CNode* node) {
  if (!node) return QV_E_INVALID_ARG;
  const auto* parent = ObjectCast<CNode>(node->GetParent());
  if (parent && parent->CustomID == node->CustomID) return QV_E_INVALID_ARG;
  node->Basis = CTransform<float>::Identity();
  node->SetModified(true);
  // A prop without motion layers has no pose to fold (the prop motion
  // conversion of stage 1 does not build them yet).
  auto* layer = FindNamedControl<CRTSLayerControl>(node, u"RootChannelLayer", false);
  if (!layer) return QV_NOTHING;
  auto* base = ObjectCast<CKeyframeInterface>(layer->GetLayer(0));
  if (!base) return QV_E_BAD_DATA;
  if (base->GetKeyCount() > 1) return QV_OK;
  auto* motion = ObjectCast<CMotionClipControl>(layer->GetLayer(1));
  if (!motion || motion->Keys.size() != 1 || !IsPoseKey(motion->Keys[0])) return QV_OK;
  QV_TRY(layer->EvaluateRts(0));
  const CTransform<float> pose = layer->Local;
  auto* clip = motion->Layers.empty() ? nullptr : ObjectCast<CRTSLayerControl>(motion->Layers[0].Get());
  auto* sub = clip ? ObjectCast<CKeyframeInterface>(clip->GetLayer(1)) : nullptr;
  if (!sub) return QV_E_BAD_DATA;
  QV_TRY(SetSingleKey(*sub, CTransform<float>::Identity()));
  auto* user = ObjectCast<CRTSLayerControl>(clip->GetLayer(0));
  if (!user) return QV_E_BAD_DATA;
  for (std::size_t i = 0; i < user->GetLayerCount(); ++i)
    if (auto* keys = ObjectCast<CKeyframeInterface>(user->GetLayer(i))) QV_TRY(keys->RemoveAllKeys());
  return SetSingleKey(*base, pose);
}

}  // namespace QV::Convert
