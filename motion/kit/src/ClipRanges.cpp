/*
 * Finds, adds and removes the clips of a channel that fall in a time range, and gathers objects
 * below a root into sets. The removal and link functions are stamped out from one list of channel
 * types, and the append functions share one template that adds an empty key control and then a
 * clip key that points at it. Clip times go through ResetRangeUnlessPlaying, so an object outside
 * its playing update gets its clip at zero. The layer-data functions depend on each other:
 * AssignClipColor needs the data that EnsureAnimationLayerControlData attaches.
 */
#include "qv/motion/ClipRanges.h"

#include <algorithm>
#include <new>
#include <vector>

#include "qv/cameralight/CameraFovControls.h"
#include "qv/cameralight/LightControls.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/control/LinkControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/motion/ClipColours.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/effects/Particles.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/materials/MaterialControls.h"
#include "qv/materials/MaterialUvControl.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/motion/MotionClips.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/renderscene/GiControls.h"
#include "qv/renderscene/IblImageControls.h"
#include "qv/scene/Node.h"
#include "qv/scene/Telra.h"

namespace QV {

namespace {

// A new key control named after the range as a clip of the channel at the
// range start (at zero when its object is not in playing update), keyed with
// the range's transition.
template <class KeyControl, class Channel>
Result AppendKeyClip(Channel& channel, const SClipRange& range) {
  CPointer<KeyControl> control(new (std::nothrow) KeyControl);
  if (!control) return QV_E_OUT_OF_MEMORY;
  control->SetName(range.Name != nullptr ? WString(range.Name) : WString());
  // A copy is moved to zero when needed, so the caller's range keeps its start and end for the
  // next channel.
  SClipRange local = range;
  local.TransitionRange = 1200;
  ResetRangeUnlessPlaying(channel.GetControlledObject(), local);
  CClipKey key;
  // The id is the index the clip will get in Layers, so it must be read before AddClip grows the
  // list: with three clips present the new key carries ClipID 3.
  key.ClipID = static_cast<std::int32_t>(channel.Layers.size());
  key.Time = local.Start;
  key.TransitionType = local.TransitionType;
  key.TransitionStrength = local.TransitionStrength;
  key.TransitionRange = range.TransitionRange;
  QV_TRY(channel.AddClip(control.Get(), false));
  return channel.SetClipKey(key);
}

}  // namespace

// The suffix becomes part of the function name: the pair Reach, CAmbientLightClipControl gives
// RemoveReachClipsInRange for that channel type. The link macro below expands the same family, so
// a type added to the family list gains both functions, while the Reach line gains removal alone.
#define QV_DEFINE_CLIP_REMOVAL(suffix, Channel)                                     \
  Result Remove##suffix##ClipsInRange(Channel& channel, const SClipRange& range) { \
    return RemoveClipsInRange(channel, channel, range);                           \
  }
QV_CLIP_CHANNEL_FAMILY(QV_DEFINE_CLIP_REMOVAL)
QV_DEFINE_CLIP_REMOVAL(Reach, CAmbientLightClipControl)
#undef QV_DEFINE_CLIP_REMOVAL

CClipLinkData* FindClipLink(CBase& source, CBase*& holder) {
  // Cleared first, so a caller that gets a null link never reads a holder left from an earlier
  // call.
  holder = nullptr;
  ObjectFilter f;
  f.Rtti = &rtti::CClipLinkData;
  auto* link = ObjectCast<CClipLinkData>(source.FindObject(f));
  if (link == nullptr) return nullptr;
  std::vector<CBase*> below;
  source.CollectObjects(below, ObjectFilter());
  // Sorting by id makes the choice of holder independent of the collection order: the object with
  // the lowest id whose custom data chain contains the record is returned.
  std::sort(below.begin(), below.end(), [](const CBase* a, const CBase* b) { return a->GetNorqID() < b->GetNorqID(); });
  for (CBase* object : below)
    for (CCustomData* d = object->GetCustomData(); d != nullptr; d = d->GetNext())
      if (d == link) {
        holder = object;
        return link;
      }
  // The record exists but hangs on none of the collected objects; the link is still returned, with
  // a null holder, so callers must test the holder by itself.
  return link;
}

#define QV_DEFINE_CLIP_LINKS(suffix, Channel)                                                   \
  Result Collect##suffix##ClipLinks(Channel& channel, const SClipRange& range, bool useTransitionRange, \
                                    SClipLinks& out) {                                                  \
    return CollectClipLinksInRange(channel, range, useTransitionRange, out);                            \
  }
QV_CLIP_CHANNEL_FAMILY(QV_DEFINE_CLIP_LINKS)
#undef QV_DEFINE_CLIP_LINKS

Result PrepareMorphWeightClip(CMorphWeightClipControl& channel, const SClipRange& range, std::int32_t transitionRange,
                              bool withKeyControl) {
  return PrepareNestedClip<CMorphWeightClipControl, CMorphWeightKeyControl>(channel, range, transitionRange,
                                                                             withKeyControl);
}

void ResetRangeUnlessPlaying(const CTelra* object, SClipRange& range) {
  // A channel that drives no object passes null here and keeps its range as given.
  if (object != nullptr && !object->IsPlayingUpdate()) range.Start = range.End = 0;
}

Result AppendLinkClip(CRTSClipControl& channel, const SClipRange& range) {
  return AppendKeyClip<CLinkControl>(channel, range);
}

Result AppendMaterialLightClip(CMaterialLightClipControl& channel, const SClipRange& range) {
  return AppendKeyClip<CMaterialLightControl>(channel, range);
}

Result AppendMaterialTextureClip(CMaterialTextureClipControl& channel, const SClipRange& range) {
  return AppendKeyClip<CMaterialTextureControl>(channel, range);
}

Result AppendMaterialUvClip(CMaterialUvClipControl& channel, const SClipRange& range) {
  return AppendKeyClip<CMaterialUVControl>(channel, range);
}

Result EnsureAnimationLayerControlData(CRTSLayerControl* source) {
  if (source == nullptr) return QV_E_INVALID_ARG;
  // Existing data is left untouched, names and colours included, so calling this again changes
  // nothing and answers QV_NOTHING.
  if (FindAnimationLayerControlData(source) != nullptr) return QV_NOTHING;
  CPointer<CAnimationLayerControlData> data(new (std::nothrow) CAnimationLayerControlData);
  if (!data) return QV_E_OUT_OF_MEMORY;
  CAnimationLayerControlData::CLayerInfo base;
  base.Name = u"Base Motion";
  base.Active = false;
  base.Editable = true;
  data->SetBaseMotionInfo(base);
  CAnimationLayerControlData::CLayerInfo layer;
  layer.Name = u"Base Layer";
  data->AddLayerInfo(layer);
  data->SetCurrentLayer({0, false});
  return source->AddCustomData(data.Get());
}

Result AssignClipColor(CMotionClipControl& channel, QVTime time) {
  std::size_t index = 0;
  // No clip at this time means nothing to colour, which counts as success.
  if (Failed(FindClipKeyIndexAtTime(channel, time, index))) return QV_OK;
  CControl* source = channel.SourceOf(channel.Keys[index]);
  // The class records are compared by address, so a class derived from either layer control is
  // refused; an IsKindOf test would accept more.
  if (source == nullptr || (&source->GetRtti() != &rtti::CRTSLayerControl &&
                            &source->GetRtti() != &rtti::CFacialWeightLayerControl))
    return QV_E_INVALID_ARG;
  CAnimationLayerControlData* data = FindAnimationLayerControlData(source);
  if (data == nullptr) return QV_E_BAD_DATA;
  ClipColourSet used;
  // Only the direct neighbours count, so colours may repeat further along the track. For the first
  // of two keys the candidates are the wrapped index and 1, and only 1 is read. A neighbour
  // without layer data ends the call before a colour is picked.
  for (const std::size_t neighbour : {index - 1, index + 1}) {
    if (neighbour >= channel.Keys.size()) continue;  // also the wrap below the first key
    const CAnimationLayerControlData* other = FindAnimationLayerControlData(channel.SourceOf(channel.Keys[neighbour]));
    if (other == nullptr) return QV_E_BAD_DATA;
    QV_TRY(InsertColourKey(used, other->GetClipFillColor()));
  }
  const Result picked = PickClipColours(data, used);
  // Other success codes of the picker are folded into QV_OK, so callers see either QV_OK or a
  // failure.
  return Failed(picked) ? picked : QV_OK;
}

Result CollectClassObjectsIntoSet(std::set<CBase*>& out, CBase* object, const CRtti& record,
                                  const ObjectFilter& filter) {
  // A null root leaves the set as it was.
  if (object == nullptr) return QV_NOTHING;
  ObjectFilter f = filter;
  // The class and the derived flag of the caller's filter are overridden; its other fields still
  // apply.
  f.Rtti = &record;
  f.Derived = true;
  try {
    std::vector<CBase*> found;
    object->CollectObjects(found, f);
    // Found objects join whatever the set already holds, and duplicates collapse. When memory runs
    // out here, part of them may already have been added.
    out.insert(found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CollectBaseObjectsIntoSet(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter) {
  return CollectClassObjectsIntoSet(out, object, rtti::CBase, filter);
}

Result CollectTelraObjectsIntoSet(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter) {
  return CollectClassObjectsIntoSet(out, object, rtti::CTelra, filter);
}

Result CollectParticlesIntoSet(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter) {
  auto* node = ObjectCast<CNode>(object);
  // Objects that are not nodes take the general path. A node is gathered with CollectObjectsIf and
  // its own CustomID instead, under the same class filter and the same handling of exhausted
  // memory.
  if (node == nullptr) return CollectClassObjectsIntoSet(out, object, rtti::CParticles, filter);
  ObjectFilter f = filter;
  f.Rtti = &rtti::CParticles;
  f.Derived = true;
  try {
    std::vector<CBase*> found;
    node->CollectObjectsIf(found, node->CustomID, f);
    out.insert(found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace QV
