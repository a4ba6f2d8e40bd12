/*
 * Builds and edits the clips of an effector clip control. A built clip is an effector layer
 * control with three layers in fixed places: 0 the user layer, 1 the sub-motion keys, 2 the active
 * channel. InsertEffectorClip reuses a clip or has BuildEffectorClipLayer make one, then writes a
 * motion-clip key that carries a clip index. The functions that InstallMotionEffectorServices puts
 * in the shared table find a clip by key index and reach its layers by those places, so builder
 * and table must keep the same order.
 */
#include "qv/ik/EffectorClips.h"

#include <new>

#include "qv/character/AnimationLayerData.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/ReachControls.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ClipRanges.h"
#include "qv/motion/MotionApply.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The ids of the effectors whose new active channel starts fully active.
bool StartsActive(std::int32_t effector) { return effector == 1 || effector == 2; }

Result NewKeyControl(CPointer<CEffectorKeyControl>& out, const char16_t* name, std::int32_t mode) {
  CPointer<CEffectorKeyControl> made;
  QV_TRY(CreateEffectorKeyControl(made));
  if (!made) return QV_E_OUT_OF_MEMORY;
  made->ReferenceMode = mode;
  made->SetName(name);
  made->SetModified(true);
  out = made;
  return QV_OK;
}

// Sets channel 6 and 7 ("Translate Active", "Rotate Active") at the time.
Result SetActiveChannels(CEffectorKeyControl& keys, QVTime time, float translate, float rotate) {
  const CPointer<CEffectorKeyControl::Curve> t = keys.GetChannelCurve(6);
  const CPointer<CEffectorKeyControl::Curve> r = keys.GetChannelCurve(7);
  if (!t || !r) return QV_E_BAD_DATA;
  QV_TRY(SetChannelValueAtTime(*t.Get(), time, translate, -1));
  return SetChannelValueAtTime(*r.Get(), time, rotate, -1);
}

// The first clip named `name` whose class is the record or derives from it
// (`exact`: the record itself), with its place in the list.
template <class T>
T* FirstClipNamed(const CEffectorClipControl& clips, const WString& name, const CRtti& record, bool exact,
                  std::size_t& at) {
  // Null entries are skipped, and `at` is written only on a hit, so it has no meaning after a null
  // return. The cast relies on the caller passing the record that belongs to T.
  for (std::size_t i = 0; i < clips.Clip.Layers.size(); ++i) {
    CControl* c = clips.Clip.Layers[i].Get();
    if (c == nullptr || c->NameRef() != name) continue;
    if (exact ? &c->GetRtti() != &record : !c->IsKindOf(record)) continue;
    at = i;
    return static_cast<T*>(c);
  }
  return nullptr;
}

// Takes the first clip named `name` of the class out of the list and hands
// it over (null when there is none).
template <class T>
Result TakeClipNamed(CEffectorClipControl& clips, const WString& name, const CRtti& record, CPointer<T>& out) {
  std::size_t at = 0;
  T* found = FirstClipNamed<T>(clips, name, record, false, at);
  if (found == nullptr) return QV_OK;
  // The reference is taken before RemoveLayer, since the list may hold the last one and dropping
  // it first would destroy the control being handed over.
  out.Reset(found);
  return clips.Clip.RemoveLayer(found);
}

// There can be fewer flags than clips; a clip past their end counts as not static. With 3 clips
// and 2 flags, index 2 gives false.
bool IsStaticClip(const CEffectorClipControl& clips, std::size_t i) {
  return i < clips.Clip.ControlStatic.size() && clips.Clip.ControlStatic[i];
}

// The number of layer records of the clip playing on the character's
// skeleton root at the time.
Result LayerCountAtTime(CNode* character, QVTime time, std::size_t& count) {
  // Goes from the character to its skeleton root, to the root's motion channel, to the clip
  // playing at `time`, and reads that clip's layer data. A failure on the way returns with `count`
  // unwritten.
  CNode* root = nullptr;
  QV_TRY(FindSkeletonRoot(character, root));
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(root, channel));
  CRTSLayerControl* source = nullptr;
  QV_TRY(FindClipAtTime(*channel, time, source));
  const CAnimationLayerControlData* data = FindAnimationLayerControlData(source);
  if (data == nullptr) return QV_E_BAD_DATA;
  count = data->GetLayers().size();
  return QV_OK;
}

// `key` indexes the key list, not the clip list; SourceOf leads from the key to its clip. An index
// past the end or a source of another class gives null, which the callers turn into QV_E_BAD_DATA.
CEffectorLayerControl* ClipSourceOf(CEffectorClipControl& clips, std::uint32_t key) {
  return key < clips.Clip.Keys.size() ? ObjectCast<CEffectorLayerControl>(clips.Clip.SourceOf(clips.Clip.Keys[key]))
                                      : nullptr;
}

}  // namespace

Result CreateEffectorUserLayer(CPointer<CEffectorLayerControl>& out, std::size_t count) {
  out.Reset(new (std::nothrow) CEffectorLayerControl);
  if (!out) return QV_E_OUT_OF_MEMORY;
  out->ReferenceMode = CEffectorBaseControl::Identity;
  out->SetModified(true);
  out->SetName(u"UserLayer");
  CPointer<CSingleWeightKeyControl> weights;
  QV_TRY(CreateUserLayerWeights(weights, count));
  out->WeightLinkMode = 1;
  out->SetModified(true);
  return out->AddControl(weights.Get());
}

Result CreateEffectorActiveChannel(CPointer<CEffectorKeyControl>& out) {
  const Result r = NewKeyControl(out, u"EffectorActiveChannel", CEffectorBaseControl::Identity);
  return Failed(r) ? QV_E_OUT_OF_MEMORY : r;
}

Result CreateEffectorSubMotionChannel(CPointer<CEffectorKeyControl>& out) {
  return NewKeyControl(out, u"EffectorSubMotionChannel", CEffectorBaseControl::TPoseTranslation);
}

// Makes one clip from parts that exist already or are created here. A UserLayer and an
// EffectorActiveChannel that stand in the list as clips of their own are taken out and become
// layers of the new clip. `source`, when given, becomes the sub-motion layer itself, not a copy,
// and is renamed and switched to TPoseTranslation.
Result BuildEffectorClipLayer(CEffectorClipControl& clips, CNode* character, const WString& clipName,
                              CEffectorKeyControl* source, std::int32_t& clipIndex, QVTime time) {
  CPointer<CEffectorLayerControl> clip(new (std::nothrow) CEffectorLayerControl);
  if (!clip) return QV_E_OUT_OF_MEMORY;
  clip->ReferenceMode = CEffectorBaseControl::DefaultTPose;
  clip->SetModified(true);
  clip->SetName(clipName);
  CPointer<CEffectorKeyControl> keepSource(source);
  CPointer<CEffectorLayerControl> oldUser;
  CPointer<CEffectorKeyControl> oldActive;
  QV_TRY(TakeClipNamed(clips, u"UserLayer", rtti::CEffectorLayerControl, oldUser));
  QV_TRY(TakeClipNamed(clips, u"EffectorActiveChannel", rtti::CEffectorKeyControl, oldActive));
  std::size_t layers = 0;
  // This count sizes a newly made user layer; one taken from the list keeps the channels it has.
  QV_TRY(LayerCountAtTime(character, time, layers));
  const std::int32_t effector = clips.Effector;

  CPointer<CEffectorLayerControl> user = oldUser;
  if (!user) {
    QV_TRY(CreateEffectorUserLayer(user, layers));
    // One user channel is made per layer record of the playing clip, so channel i belongs to layer
    // i: with 3 records the user layer gets channels 0, 1 and 2, each at full weight.
    for (std::size_t i = 0; i < layers; ++i) {
      CPointer<CEffectorKeyControl> channel;
      QV_TRY(NewKeyControl(channel, u"EffectorUserChannel", CEffectorBaseControl::Identity));
      channel->SetEffector(effector);
      QV_TRY(user->InsertLayer(channel.Get()));
      // CreateUserLayerWeights was already given the count, so a weight channel is added only when
      // index i is still missing.
      CSingleWeightKeyControl* weights = FindSingleWeightKeyControl(user.Get());
      if (weights == nullptr) return QV_E_BAD_DATA;
      if (i >= weights->GetChannelCount()) QV_TRY(weights->AddWeightChannel());
      if (auto curve = weights->GetChannelCurve(i)) QV_TRY(SetChannelValueAtTime(*curve.Get(), 0, 1.0f, -1));
      if (i >= user->ChannelWeights.size()) return QV_E_RANGE;
      user->ChannelWeights[i] = 1.0f;
      user->SetModified(true);
    }
  }

  CPointer<CEffectorKeyControl> sub = keepSource;
  if (sub) {
    sub->SetName(u"EffectorSubMotionChannel");
    sub->ReferenceMode = CEffectorBaseControl::TPoseTranslation;
    sub->SetModified(true);
  } else {
    QV_TRY(CreateEffectorSubMotionChannel(sub));
    sub->SetEffector(effector);
  }

  CPointer<CEffectorKeyControl> active = oldActive;
  if (!active) {
    QV_TRY(CreateEffectorActiveChannel(active));
    // Effectors 1 and 2 get a key of 1 at time 0 on both active channels. For the others a new
    // active channel stays without keys and evaluates to the default of the effector data.
    if (StartsActive(effector)) QV_TRY(SetActiveChannels(*active, 0, 1.0f, 1.0f));
  }

  QV_TRY(clips.AddClip(clip.Get(), false));
  // The order of these three calls sets the places 0, 1 and 2. SubMotionKeys and SolveLayer read
  // place 1 and SetActive reads place 2, so a swap would make them work on the wrong keys or fail
  // their cast.
  QV_TRY(clip->InsertLayer(user.Get()));
  QV_TRY(clip->InsertLayer(sub.Get()));
  QV_TRY(clip->InsertLayer(active.Get()));
  for (std::size_t i = 0; i < 3; ++i) {
    if (i >= clip->ChannelWeights.size()) return QV_E_RANGE;
    clip->ChannelWeights[i] = 1.0f;
    clip->SetModified(true);
  }
  clip->SetEffector(effector);
  clipIndex = static_cast<std::int32_t>(clips.Clip.Layers.size()) - 1;
  return QV_OK;
}

Result InsertEffectorClip(CEffectorClipControl& clips, CNode* character, QVTime t,
                          const SMotionSamplingSettings& settings, const WString& clipName,
                          const WString& controlName, std::uint32_t kind, const CMotionClipKey& templateKey) {
  (void)settings;
  std::int32_t clipIndex = -1;
  std::size_t at = 0;
  if (kind == MRK_BONE_TRANSFER) {
    auto* x = FirstClipNamed<CEffectorKeyControl>(clips, controlName, rtti::CEffectorKeyControl, false, at);
    if (x == nullptr) {
      QV_TRY(BuildEffectorClipLayer(clips, character, clipName, nullptr, clipIndex, t));
    } else if (IsStaticClip(clips, at)) {
      CPointer<CBase> copy;
      // BuildEffectorClipLayer renames its source and changes its reference mode, so a static clip
      // is cloned first. The original stays in the list as it was, and the clone has curves of its
      // own.
      QV_TRY(x->Clone(copy));
      auto* source = ObjectCast<CEffectorKeyControl>(copy.Get());
      if (source == nullptr) return QV_E_BAD_DATA;
      QV_TRY(BuildEffectorClipLayer(clips, character, clipName, source, clipIndex, t));
    } else {
      // This reference keeps x alive across the build and its removal from the list.
      CPointer<CEffectorKeyControl> moving(x);
      QV_TRY(BuildEffectorClipLayer(clips, character, clipName, x, clipIndex, t));
      // The control now lives on as the sub-motion entry of the new source.
      if (static_cast<std::int32_t>(at) < clipIndex) --clipIndex;
      QV_TRY(clips.Clip.RemoveLayer(x));
    }
  } else if (kind == MRK_USER_LAYER) {
    // The class must match exactly here, so a control of a class derived from
    // CEffectorLayerControl is not renamed and a new clip is built instead.
    if (auto* x = FirstClipNamed<CEffectorLayerControl>(clips, controlName, rtti::CEffectorLayerControl, true, at)) {
      x->SetName(clipName);
      clipIndex = static_cast<std::int32_t>(clips.Clip.Layers.size()) - 1;
    } else {
      QV_TRY(BuildEffectorClipLayer(clips, character, clipName, nullptr, clipIndex, t));
    }
  } else {
    // A kind other than these two changes nothing and writes no key.
    return QV_NOTHING;
  }
  // The template's other fields carry over; only the time and the clip index are replaced.
  CMotionClipKey key = templateKey;
  key.Time = t;
  key.ClipID = clipIndex;
  return clips.SetMotionClipKey(key);
}

Result RemoveEffectorClipsInRange(CEffectorClipControl& clips, const SClipRange& range) {
  return RemoveClipsInRange(clips, clips.Clip, range);
}

Result RemoveReachClipsInRange(CReachClipControl& clips, const SClipRange& range) {
  return RemoveClipsInRange(clips, clips.Clip, range);
}

// Fills the shared table, so it has to run before anything calls through it. The entries capture
// nothing, and running this again just assigns the same functions.
void InstallMotionEffectorServices() {
  SMotionEffectorServices& s = MotionEffectorServices();
  s.CollectClips = [](CNode* character, std::vector<CEffectorClipControl*>& out) -> Result {
    return ForEachHikEffector(character, [&](CEffectorClipControl* clip) -> Result {
      try {
        // push_back can throw; the exception becomes a result code here so that it does not pass
        // through ForEachHikEffector.
        out.push_back(clip);
      } catch (const std::bad_alloc&) {
        return QV_E_OUT_OF_MEMORY;
      }
      return QV_OK;
    });
  };
  s.ClipPart = [](CEffectorClipControl& clip) { return &clip.Clip; };
  s.Update = [](CEffectorClipControl& clip, QVTime time) { return clip.UpdateRts(time); };
  s.InsertClip = [](CEffectorClipControl& clip, CNode* character, QVTime time, const SMotionSamplingSettings& settings,
                    const WString& clipName, const WString& controlName, std::uint32_t kind,
                    const CMotionClipKey& templateKey) {
    return InsertEffectorClip(clip, character, time, settings, clipName, controlName, kind, templateKey);
  };
  s.SubMotionKeys = [](CEffectorClipControl& clip, std::uint32_t key, CEffectorKeyControl*& out) -> Result {
    CEffectorLayerControl* source = ClipSourceOf(clip, key);
    out = source != nullptr ? ObjectCast<CEffectorKeyControl>(source->GetLayer(1)) : nullptr;
    return out != nullptr ? QV_OK : QV_E_BAD_DATA;
  };
  s.SetActive = [](CEffectorClipControl& clip, std::uint32_t key, QVTime time, float translate,
                   float rotate) -> Result {
    CEffectorLayerControl* source = ClipSourceOf(clip, key);
    auto* active = source != nullptr ? ObjectCast<CEffectorKeyControl>(source->GetLayer(2)) : nullptr;
    if (active == nullptr) return QV_E_BAD_DATA;
    return SetActiveChannels(*active, time, translate, rotate);
  };
  s.SolveLayer = [](CEffectorClipControl& clip, std::uint32_t key, QVTime time, CVector3<float>& position,
                    CQuaternion<float>& rotation) -> Result {
    CEffectorLayerControl* source = ClipSourceOf(clip, key);
    if (source == nullptr) return QV_E_BAD_DATA;
    return source->SolveLayerValue(1, time, position, rotation);
  };
  s.WriteKey = [](CEffectorKeyControl& keys, QVTime time, const CVector3<float>& position,
                  const CVector3<float>& euler) { return keys.SetKey(time, position, euler, -1); };
  s.EvaluationSwitch = [](std::uint8_t on) { return SetEffectorClipEvaluationSwitch(on); };
  s.RemoveClipsInRange = [](CEffectorClipControl& clip, const SClipRange& range) {
    return RemoveEffectorClipsInRange(clip, range);
  };
  s.RemoveReachClipsInRange = [](CNode* character, std::int32_t kind, const SClipRange& range) -> Result {
    CIkMan* solver = GetCharacterIkSolver(character);
    const char16_t* name = GetReachChannelName(kind);
    if (solver == nullptr || name == nullptr) return QV_E_BAD_DATA;
    // The walk ends at the first reach control with the name for `kind`, and that control's result
    // is returned as is. A solver without such a control gives QV_E_BAD_DATA, not an empty
    // success.
    for (CControl* c = solver->GetControl(); c != nullptr; c = c->GetNextControl())
      if (auto* reach = ObjectCast<CReachClipControl>(c); reach != nullptr && c->NameRef() == name)
        return RemoveReachClipsInRange(*reach, range);
    return QV_E_BAD_DATA;
  };
}

}  // namespace QV
