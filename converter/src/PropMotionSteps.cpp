// Prop motion in the current layout. Each animated node of an older prop
// has its old clip sampled into a "SubMotionChannel" below a fresh clip tree
// (a prop imported raw keeps its clip's keys as they are); sub-motion layers
// that are still no curves become curves, the nodes spread over the
// workers; and a prop whose motion is a one-frame pose clip over a single
// base key keeps that pose in its base keys.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <set>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/RawData.h"
#include "qv/plugin/PluginRTSControl.h"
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

const WString kPivotName = u"_Object_Pivot_Node_";
const WString kRootLayerName = u"RootChannelLayer";

float Rate(float fps) { return fps > 0.0f ? fps : 60.0f; }
std::int64_t FrameOf(QVTime t, float fps) { return static_cast<std::int64_t>(std::floor(static_cast<double>(t) * fps / 6000.0)); }
QVTime TimeOf(std::int64_t frame, float fps) {
  return static_cast<QVTime>(std::llround(static_cast<double>(frame) * 6000.0 / fps));
}

// The subtree's nodes of the prop's own kind, the start first, without the
// internal pivot nodes.
std::vector<CNode*> PropNodes(CNode* node) {
  std::vector<CNode*> all, out;
  NodesOfOwnKind(node, node->CustomID, all);
  for (CNode* n : all)
    if (n->NameRef() != kPivotName) out.push_back(n);
  return out;
}

// The clip list of a clip channel of either key kind.
template <class F>
Result WithClips(CControl* channel, F&& f) {
  if (auto* clips = ObjectCast<CRTSClipControl>(channel)) return f(*clips, *clips);
  if (auto* motion = ObjectCast<CMotionClipControl>(channel)) return f(*motion, *motion);
  return QV_E_BAD_DATA;
}

// Removes every clip key and every clip that is not kept.
template <class Clips>
Result ClearClips(Clips& clips) {
  clips.Keys.clear();
  for (std::size_t i = clips.Layers.size(); i-- > 0;)
    if (i >= clips.ControlStatic.size() || !clips.ControlStatic[i]) QV_TRY(clips.RemoveLayer(clips.Layers[i].Get()));
  return QV_OK;
}

Result MakeCurve(CPointer<CPluginRTSControl>& out, std::int32_t slaveMode, const char16_t* name) {
  QV_TRY(CreateCurveRtsControl(out, 7));
  if (!out) return QV_E_BAD_DATA;
  out->SlaveMode = slaveMode;
  out->SetName(name);
  out->SetModified(true);
  return QV_OK;
}

// "Default" over a user layer with an empty base layer; the sub-motion
// follows as its second layer.
Result MakeDefaultClip(CPointer<CRTSLayerControl>& out) {
  out.Reset(new (std::nothrow) CRTSLayerControl);
  CPointer<CRTSLayerControl> user(new (std::nothrow) CRTSLayerControl);
  if (!out || !user) return QV_E_OUT_OF_MEMORY;
  out->SetName(u"Default");
  out->SlaveMode = SM_DEFAULT_BASIS;
  out->SetModified(true);
  user->SetName(u"UserLayer");
  user->SlaveMode = SM_IDENTITY_LOCAL;
  user->SetModified(true);
  CPointer<CPluginRTSControl> base;
  QV_TRY(MakeCurve(base, SM_IDENTITY_LOCAL, u"Base Layer"));
  QV_TRY(user->InsertLayer(base.Get()));
  return out->InsertLayer(user.Get());
}

Result AddSubMotion(CRTSLayerControl& clip, CRTSControl* sub) {
  QV_TRY(clip.InsertLayer(sub));
  QV_TRY(clip.SetLayerWeightKey(0, 0, 1.0f, false, 0));
  QV_TRY(clip.SetLayerWeightKey(1, 0, 1.0f, false, 0));
  return MoveLayerWeightKeysToWeightControl(clip);
}

// The time range of the prop's motion: the owner's base keys and every
// node's clips.
Result PropMotionRange(CNode* owner, const std::vector<CNode*>& nodes, QVTime& start, QVTime& end) {
  start = 0x7FFFFFFF;
  end = -1;
  auto* layer = FindNamedControl<CRTSLayerControl>(owner, kRootLayerName, false);
  if (!layer) return QV_E_BAD_DATA;
  auto* base = ObjectCast<CKeyframeInterface>(layer->GetLayer(0));
  if (!base) return QV_E_BAD_DATA;
  if (const std::uint64_t n = base->GetKeyCount(); n > 0) {
    QV_TRY(base->GetKeyTime(0, start));
    QV_TRY(base->GetKeyTime(n - 1, end));
  }
  for (CNode* node : nodes) {
    CRTSControl* channel = nullptr;
    if (Failed(FindMotionLayerControl(node, channel))) continue;  // a node that plays no clips
    QV_TRY(WithClips(channel, [&](auto& clips, CControl&) {
      if (clips.Keys.empty()) return QV_OK;
      start = std::min(start, clips.Keys.front().Time);
      end = std::max(end, clips.GetClipEndTime(clips.Keys.size() - 1));
      return QV_OK;
    }));
  }
  return QV_OK;
}

// One node's old motion sampled into a new sub-motion and the node's clip
// channel rebuilt around it.
Result ConvertNodeMotion(CNode* node, CNode* owner, std::int64_t f0, std::int64_t f1, float fps) {
  CRTSControl* channel = nullptr;
  QV_TRY(FindMotionLayerControl(node, channel));
  CPointer<CPluginRTSControl> sub;
  QV_TRY(MakeCurve(sub, SM_DEFAULT_BASIS, u"SubMotionChannel"));
  CTransform<float> basis = node->Basis;
  basis.Sign = channel->Local.Sign;
  auto* rootLayer = node == owner ? FindNamedControl<CRTSLayerControl>(owner, kRootLayerName, false) : nullptr;
  if (node == owner && !rootLayer) return QV_E_BAD_DATA;
  const QVTime t0 = TimeOf(f0, fps), t1 = TimeOf(f1, fps);
  for (std::int64_t k = f0; k <= f1; ++k) {
    const QVTime t = TimeOf(k, fps);
    CTransform<float> value;
    if (rootLayer) {
      // What layer 1 must hold so that the whole stack shows what it shows.
      rootLayer->ComposeMode = 0;
      QV_TRY(rootLayer->UpdateRts(t));
      value = rootLayer->Local;
      rootLayer->ComposeMode = 1;
      QV_TRY(rootLayer->ExtractLayerValue(1, t, value));
    } else {
      QV_TRY(channel->UpdateRts(t));
      value = channel->Local;
    }
    QV_TRY(sub->SetKeyAt(t - t0, value, -1, 50.0f));
  }
  if (!rootLayer) node->SetBasis(basis);
  CPointer<CRTSLayerControl> clip;
  QV_TRY(MakeDefaultClip(clip));
  QV_TRY(AddSubMotion(*clip, sub.Get()));
  return WithClips(channel, [&](auto& clips, CControl&) {
    QV_TRY(ClearClips(clips));
    QV_TRY(clips.AddClip(clip.Get(), false));
    typename std::decay_t<decltype(clips.Keys)>::value_type key;
    key.Time = t0;
    key.Length = t1 - t0;
    key.ClipID = static_cast<std::int32_t>(clips.Layers.size()) - 1;
    return clips.SetClipKey(key);
  });
}

// A raw prop's clip becomes the sub-motion of a fresh clip tree as it is.
Result ConvertFbxRawPropMotionToLayers(CNode* node) {
  if (HoldsMotionClipControl(node)) return QV_NOTHING;
  for (CNode* n : PropNodes(node)) {
    CRTSControl* channel = nullptr;
    QV_TRY(FindMotionLayerControl(n, channel));
    QV_TRY(WithClips(channel, [&](auto& clips, CControl&) {
      if (clips.Layers.empty()) return QV_OK;
      auto* raw = ObjectCast<CRTSControl>(clips.Layers[0].Get());
      if (!raw) return QV_E_BAD_DATA;
      CPointer<CRTSControl> keep(raw);
      raw->SetName(u"SubMotionChannel");
      raw->SetModified(true);
      CPointer<CRTSLayerControl> clip;
      QV_TRY(MakeDefaultClip(clip));
      QV_TRY(clips.SetLayerAt(0, clip.Get()));
      return AddSubMotion(*clip, raw);
    }));
  }
  return QV_OK;
}

// The sub-motion layer of every clip of the node's motion channel that is
// still no curve is sampled into one.
Result ConvertNodeSubMotionToCurves(CNode* node, float fps) {
  CControl* channel = nullptr;
  if (Failed(FindBoneMotionChannel(node, channel))) return QV_OK;
  return WithClips(channel, [&](auto& clips, CControl&) {
    for (const auto& key : clips.Keys) {
      auto* clip = ObjectCast<CRTSLayerControl>(clips.SourceOf(key));
      if (!clip) continue;
      if (clip->GetLayerCount() < 2 || !clip->GetLayer(1)) return QV_OK;
      CRTSControl* old = clip->GetLayer(1);
      if (old->GetRtti().ClassId == rtti::CPluginRTSControl.ClassId) continue;
      CPointer<CPluginRTSControl> curve;
      QV_TRY(MakeCurve(curve, SM_DEFAULT_BASIS, u"SubMotionChannel"));
      const float frequency = old->Frequency != 0.0f ? old->Frequency : 1.0f;
      const std::int64_t frames =
          FrameOf(static_cast<QVTime>(std::lround(static_cast<double>(old->GetLastKeyTime()) / frequency)), fps);
      for (std::int64_t j = 0; j <= frames; ++j) {
        const QVTime t = TimeOf(j, fps);
        QV_TRY(old->UpdateRts(t));
        QV_TRY(curve->SetKeyAt(t, old->Local, -1, 50.0f));
      }
      QV_TRY(clip->SetLayerAt(1, curve.Get()));
    }
    return QV_OK;
  });
}

}  // namespace

Result ConvertPropMotionToLayers(CNode* node, float fps) {
  if (!node) return QV_E_BAD_DATA;
  fps = Rate(fps);
  for (CCustomData* d = node->GetCustomData(); d; d = d->GetNext())
    if (d->GetRtti().ClassId == rtti::CRawData.ClassId && d->NameRef() == u"KZ8_Fbx_Raw_Prop") {
      QV_TRY(node->RemoveCustomData(d));
      return ConvertFbxRawPropMotionToLayers(node);
    }
  if (HoldsMotionClipControl(node)) return QV_NOTHING;
  const std::vector<CNode*> nodes = PropNodes(node);
  CNode* owner = FindMotionOwner(node);
  if (!owner) return QV_E_FAIL;
  // A prop that was stored without motion layers has no motion to convert.
  if (!FindNamedControl<CRTSLayerControl>(owner, kRootLayerName, false)) return QV_NOTHING;
  QVTime start = 0, end = 0;
  QV_TRY(PropMotionRange(owner, nodes, start, end));
  if (end < start) return QV_OK;
  const std::int64_t f0 = FrameOf(start, fps), f1 = FrameOf(end, fps);
  for (CNode* n : nodes) {
    CRTSControl* channel = nullptr;
    if (n != owner && Failed(FindMotionLayerControl(n, channel))) continue;
    QV_TRY(ConvertNodeMotion(n, owner, f0, f1, fps));
  }
  return QV_OK;
}

Result ConvertPropSubMotionToCurves(CNode* node, float fps) {
  if (!node) return QV_E_BAD_DATA;
  fps = Rate(fps);
  const std::vector<CNode*> nodes = PropNodes(node);
  // Each item writes only its own node's controls; the first failure an
  // item meets is answered once all of them have finished.
  std::atomic<Result> failure{QV_OK};
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, nodes.size(), 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const Result r = ConvertNodeSubMotionToCurves(nodes[i], fps);
          Result expected = QV_OK;
          if (Failed(r)) failure.compare_exchange_strong(expected, r);
        }
      },
      context);
  return failure.load();
}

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
