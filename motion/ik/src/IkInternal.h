// Shared by the IK manager's sources.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/Clip.h"
#include "qv/ik/IkRecords.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Hands a setter's diagnostic line to the sink, when one is set.
void IkDiagnosticLine(const char* line);

// The channel weights as the effector controls show them: a list named
// "ChannelWeights", each weight under the same name.
inline void DescribeChannelWeights(IMemberVisitor& v, std::vector<float>& weights) {
  v.BeginList(u"ChannelWeights", static_cast<std::int32_t>(weights.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < weights.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.MemberFloat(u"ChannelWeights", &weights[i], false);
  }
  v.LeaveGroup();
}

// A reach's values as the IK classes show them (read-only), from Translate
// to Transition; with nullAsText a missing approach target is shown as the
// text "NULL".
inline void DescribeReachValues(IMemberVisitor& v, CReachData& r, bool nullAsText) {
  v.MemberVector3(u"Translate", &r.Translate.x, true);
  v.MemberQuaternion(u"Rotate", &r.Rotate.x, true);
  v.MemberFloat(u"TranslateActive", &r.TranslateActive, true);
  v.MemberFloat(u"RotateActive", &r.RotateActive, true);
  v.MemberFloat(u"Pull", &r.Pull, true);
  if (r.ApTargetObject || !nullAsText)
    v.MemberObject(u"ApTargetObject", r.ApTargetObject);
  else
    v.MemberText(u"ApTargetObject", u"NULL");
  v.MemberFloat(u"ApRotateActive", &r.ApRotateActive, true);
  v.MemberFloat(u"ApPull", &r.ApPull, true);
  v.MemberBool(u"Transition", &r.Transition, true);
}

}  // namespace QV

namespace QV {

class CIkMan;

// The registry of live managers that the core reload walks.
void RegisterLiveManager(CIkMan* manager);
void UnregisterLiveManager(CIkMan* manager);

}  // namespace QV

namespace QV::ik_clip {

// The clip keys as stored (a u32 count, then each key), kept in stored order.
template <class Clip>
Result ReadKeysAsStored(CIoStream& stream, Clip& clip) {
  using Key = typename decltype(clip.Keys)::value_type;
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, Key().GetDiskSize()));
  std::vector<Key> keys(count);
  for (Key& k : keys) QV_TRY(k.Load(stream));
  clip.Keys = std::move(keys);
  return QV_OK;
}

// The clip part as the IK's clip controls store it: the sources, the keys,
// then the static marks.
template <class Clip>
Result SaveSourcesKeysStatic(CIoStream& stream, const Clip& clip) {
  return clip.SaveClipPart(stream, EClipPartOrder::KeysFirst);
}

// The loaded source references, each of which must be a `Source` (or none).
template <class Source>
Result ResolveSources(CIoStream& stream, CMemberLink& link, std::vector<CPointer<CControl>>& sources) {
  for (auto& slot : sources) {
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    if (found != nullptr && ObjectCast<Source>(found) == nullptr) return QV_E_BAD_DATA;
    slot.Reset(static_cast<CControl*>(ObjectCast<Source>(found)));
  }
  return QV_OK;
}

// What the clip part adds to a control's memory.
template <class Clip>
std::uint64_t ClipPartMemory(const Clip& clip) {
  using Key = typename decltype(clip.Keys)::value_type;
  return clip.Keys.size() * sizeof(Key) + clip.Layers.size() * sizeof(CPointer<CControl>) +
         clip.ControlStatic.size() / 8 + 1;
}

}  // namespace QV::ik_clip

// The walks of an IK clip control over the sources of its clip part, its
// clone with a map (the sources cloned into the copy), the cycle check
// after a load, the reference walk and the custom-data test.
#define QV_IK_CLIP_CONTROL_PROTOCOL(Class)                                                              \
  QV_CHILD_CONTROL_WALKS(Class, CControl, Clip.Layers)                                                 \
  ::QV::Result Class::CloneWithMap(::QV::CPointer<::QV::CBase>& out, ::QV::CloneMap& map, void* context) \
      const {                                                                                          \
    const ::QV::Result r = CControl::CloneWithMap(out, map, context);                                  \
    if (::QV::Failed(r) || r == ::QV::QV_NOTHING) return r;                                            \
    auto* clone = ::QV::ObjectCast<Class>(out.Get());                                                  \
    if (clone == nullptr) return ::QV::QV_E_BAD_DATA;                                                  \
    return Clip.CloneSourcesInto(clone->Clip, map, context);                                           \
  }                                                                                                    \
  ::QV::Result Class::PostLoad(::QV::CIoStream& stream) {                                              \
    const ::QV::Result cycles = ::QV::child_controls::DropCycles(*this, Clip.Layers);                  \
    QV_TRY(CControl::PostLoad(stream));                                                                \
    return cycles;                                                                                     \
  }                                                                                                    \
  void Class::EnumReferences(::QV::IReferenceVisitor& visitor) {                                       \
    for (auto& s : Clip.Layers)                                                                        \
      if (s) visitor.Visit(s.Get(), true);                                                             \
    CControl::EnumReferences(visitor);                                                                 \
  }                                                                                                    \
  bool Class::HasCustomData() const { return !Clip.Layers.empty() || CControl::HasCustomData(); }
