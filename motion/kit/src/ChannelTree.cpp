/*
 * Finds, creates and orders the controls that hang on an object as a linked chain. Lookups go
 * through FindChannel, which matches an exact class and, when given, a name; the named finders
 * differ mainly in the error they return when nothing matches. The functions that add a link
 * channel or a look-at control reorder the chain right after, because the transform controls are
 * kept in a fixed sequence at its end. The time-based getters pick the clip that covers a time and
 * convert that time into the clip's own.
 */
#include "qv/motion/ChannelTree.h"

#include <cmath>
#include <new>

#include "qv/cameralight/LightControls.h"
#include "qv/control/Control.h"
#include "qv/control/DataControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

const WString kLinkChannel = u"LinkChannel";
const WString kTurntableChannel = u"TurntableChannel";
const WString kBooleanChannel = u"BooleanChannel";

// An unknown class name, a creator that fails and a creator that leaves the pointer empty are all
// reported as QV_E_OUT_OF_MEMORY, so the caller cannot tell them apart.
Result CreateByName(const char* name, CPointer<CBase>& out) {
  const auto& creators = GetClassCreatorMap();
  auto it = creators.find(name);
  if (it == creators.end()) return QV_E_OUT_OF_MEMORY;
  const Result r = it->second(out);
  return Failed(r) || !out ? QV_E_OUT_OF_MEMORY : QV_OK;
}

// A null control counts as success, so ReorderTransformChannels can pass lookup results straight
// in without testing them.
Result MoveToEnd(CTelra* object, CControl* control) {
  if (control == nullptr) return QV_OK;
  // Keeps the control alive between removal and re-adding, when the chain no longer holds it.
  CPointer<CControl> hold(control);
  QV_TRY(object->RemoveControl(control));
  return object->AddControl(control);
}

Result FindNamed(const CTelra* object, const WString& name, const CRtti& record, Result missing, CControl*& out) {
  out = FindChannel(object, &name, record);
  return out != nullptr ? QV_OK : missing;
}

// With a clip channel present the result is the source of the current clip; without one it is the
// object's first control of exactly the fallback class, and localTime stays the time passed in.
// Null means the channel has no clip at that time.
CControl* ControlAtTime(const CTelra* object, const WString& name, const CRtti& fallback, QVTime time,
                        QVTime& localTime, bool wrap) {
  localTime = time;
  auto* channel = static_cast<CRTSClipControl*>(FindChannel(object, &name, rtti::CRTSClipControl));
  if (channel == nullptr) return FindChannel(object, nullptr, fallback);
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  if (channel->FindClipKeyAtTime(time, 0, current, next, remaining) == CS_NO_KEYS) return nullptr;
  // A time before the found key lies ahead of the clip, so no control applies yet.
  if (time < channel->Keys[current].Time) return nullptr;
  const CClipKey& key = channel->Keys[current];
  CControl* clip = channel->SourceOf(key);
  // Time since the clip's start, scaled by its speed: a key at 4800 with Frequency 2 and a time of
  // 6000 gives 1200 * 2 = 2400.
  localTime = RoundTicks(static_cast<float>(time - key.Time) * key.Frequency);
  if (wrap) {
    // A zero Frequency is replaced by 1 to avoid dividing by zero.
    const float f = key.Frequency != 0.0f ? key.Frequency : 1.0f;
    const QVTime length = RoundTicks(static_cast<float>(channel->GetClipLength(key, nullptr)) / f);
    // Without this case the loop below would subtract zero and not end for a positive localTime.
    if (length == 0) {
      localTime = 0;
    } else {
      while (localTime > length) localTime -= length;
    }
  }
  return clip;
}

}  // namespace

// Compares the address of the class record, so a derived class does not match. The static_casts on
// its results elsewhere depend on that. The first match in chain order wins, a null name accepts
// any name, and a null object gives null.
CControl* FindChannel(const CTelra* object, const WString* name, const CRtti& record) {
  if (object == nullptr) return nullptr;
  for (CControl* c = object->GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &record && (name == nullptr || c->NameRef() == *name)) return c;
  return nullptr;
}

// Unlike FindChannel this accepts derived classes as well, and it ignores names.
CControl* FindControlOfKind(const CTelra* object, const CRtti& record) {
  if (object == nullptr) return nullptr;
  for (CControl* c = object->GetControl(); c != nullptr; c = c->GetNextControl())
    if (c->IsKindOf(record)) return c;
  return nullptr;
}

// QV_NOTHING tells the caller that the channel was already there and that neither it nor the chain
// order was touched.
Result EnsureLinkChannel(CNode* node) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  if (FindChannel(node, &kLinkChannel, rtti::CRTSClipControl) != nullptr) return QV_NOTHING;
  CPointer<CBase> made;
  QV_TRY(CRTSClipControl::CreateInstance(made));
  auto* channel = static_cast<CRTSClipControl*>(made.Get());
  channel->SetName(kLinkChannel);
  channel->SlaveMode = SM_CURRENT_WORLD;
  channel->SetModified(true);
  QV_TRY(node->AddControl(channel));
  return ReorderTransformChannels(node);
}

// The active flag applies to a newly made control only; an existing one keeps its state, since
// QV_NOTHING is returned before the flag is read.
Result EnsureLookAtControl(CNode* node, bool active) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  if (FindChannel(node, nullptr, rtti::CLookAtControl) != nullptr) return QV_NOTHING;
  CPointer<CBase> made;
  QV_TRY(CLookAtControl::CreateInstance(made));
  auto* lookAt = static_cast<CControl*>(made.Get());
  QV_TRY(node->AddControl(lookAt));
  QV_TRY(ReorderTransformChannels(node));
  if (!active) lookAt->Active = false;
  return QV_OK;
}

// Does not look for an existing channel, so each successful call adds one more. The cast after
// creation is needed because the creator returns a plain CBase.
Result CreateBooleanChannel(CNode* node) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  CPointer<CBase> made;
  QV_TRY(CreateByName("CDataClipControl", made));
  auto* channel = ObjectCast<CDataControl>(made.Get());
  if (channel == nullptr) return QV_E_OUT_OF_MEMORY;
  channel->SetName(kBooleanChannel);
  channel->ControlTarget = CT_POPCORNFX_EMIT;
  channel->SetModified(true);
  return node->AddControl(channel);
}

// Each present control is moved to the end in turn, so the one moved last ends up last: turntable,
// link, path, look-at. A chain of LookAt, X, Link becomes X, Link, LookAt. The order of these four
// calls is therefore the resulting order.
Result ReorderTransformChannels(CTelra* node) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  QV_TRY(MoveToEnd(node, FindChannel(node, &kTurntableChannel, rtti::CRTSClipControl)));
  QV_TRY(MoveToEnd(node, FindChannel(node, &kLinkChannel, rtti::CRTSClipControl)));
  QV_TRY(MoveToEnd(node, FindChannel(node, nullptr, rtti::CPathControl)));
  QV_TRY(MoveToEnd(node, FindChannel(node, nullptr, rtti::CLookAtControl)));
  return QV_OK;
}

// The controls are gathered before any is moved, because moving one while walking the chain would
// change the links being followed. They end up grouped by kind in the order of the list, keeping
// their chain order within a kind.
Result MoveDeformControlsLast(CTelra* object) {
  if (object == nullptr) return QV_OK;
  std::vector<CPointer<CControl>> gathered;
  for (const CRtti* record : {&rtti::CBoneSkinControl, &rtti::CMorphControl, &rtti::CPhysicsSoftBaseControl,
                              &rtti::CConnectControl})
    for (CControl* c = object->GetControl(); c != nullptr; c = c->GetNextControl())
      if (c->IsKindOf(*record)) gathered.emplace_back(c);
  for (auto& c : gathered) MoveToEnd(object, c.Get());
  return QV_OK;
}

Result FindLinkChannel(const CTelra* object, CRTSClipControl*& out) {
  out = static_cast<CRTSClipControl*>(FindChannel(object, &kLinkChannel, rtti::CRTSClipControl));
  return out != nullptr ? QV_OK : QV_E_CONTROL_MISSING;
}

Result FindParticleChannel(const CTelra* object, CControl*& out) {
  return FindNamed(object, u"ParticleChannel", rtti::CDataClipControl, QV_E_CONTROL_MISSING, out);
}
Result FindRigidStateChannel(const CTelra* object, CControl*& out) {
  return FindNamed(object, u"RigidStateChannel", rtti::CDataClipControl, QV_E_CONTROL_MISSING, out);
}
Result FindRopeConstraintChannel(const CTelra* object, CControl*& out) {
  return FindNamed(object, u"RopeConstraintChannel", rtti::CDataClipControl, QV_E_CONTROL_MISSING, out);
}
Result FindUvwMapChannel(const CTelra* object, CControl*& out) {
  return FindNamed(object, u"UvwMapChannel", rtti::CDataClipControl, QV_E_CONTROL_MISSING, out);
}
Result FindSpringChannel(const CTelra* object, CControl*& out) {
  return FindNamed(object, u"SpringChannel", rtti::CSpringStateClipControl, QV_E_BAD_DATA, out);
}
// Clears the output and rejects a null object first, so that case gives QV_E_INVALID_ARG while a
// missing channel gives QV_E_BAD_DATA. The other finders report both cases with one code.
Result FindPopcornFxEmitChannel(const CTelra* object, CControl*& out) {
  out = nullptr;
  if (object == nullptr) return QV_E_INVALID_ARG;
  return FindNamed(object, u"PopcornFxEmitChannel", rtti::CDataClipControl, QV_E_BAD_DATA, out);
}

Result FindAmbientLightClipControl(const CTelra* object, CAmbientLightClipControl*& out) {
  out = static_cast<CAmbientLightClipControl*>(FindChannel(object, nullptr, rtti::CAmbientLightClipControl));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

CControl* GetLinkControlAtTime(const CTelra* object, QVTime time, QVTime& localTime, bool wrap) {
  return ControlAtTime(object, kLinkChannel, rtti::CLinkControl, time, localTime, wrap);
}

CControl* GetTurntableControlAtTime(const CTelra* object, QVTime time, QVTime& localTime, bool wrap) {
  return ControlAtTime(object, kTurntableChannel, rtti::CTurntableControl, time, localTime, wrap);
}

}  // namespace QV
