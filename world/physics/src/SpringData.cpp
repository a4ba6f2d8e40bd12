/*
 * Holds the controls of a group of springs and steps them as chains that follow the node
 * hierarchy. Controls is the flat list that is saved and edited; Chains is a forest derived from
 * it, with ChainTimes holding the last step time of each root, and has to be rebuilt after the
 * list changes. A root control's evaluation calls StepChain, which refreshes the active weight,
 * chooses between restarting and integrating, and walks from the root to its children. Each child
 * is stepped against the world records its parent's control has just produced.
 */
#include "qv/physics/SpringData.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "qv/control/Clip.h"
#include "qv/control/RTSControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/physics/SpringControl.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

std::atomic<bool> g_continuous{false};

}  // namespace

// Relaxed ordering is enough because the flag guards no other data. It is shared by all
// CSpringData objects and can change between two steps.
void SetContinuousSpringSimulation(bool on) { g_continuous.store(on, std::memory_order_relaxed); }
bool IsContinuousSpringSimulation() { return g_continuous.load(std::memory_order_relaxed); }

// Copies the list but not the chains. The copy steps nothing until RebuildChains has run on it.
CSpringData::CSpringData(const CSpringData& other)
    : CTelra(other), ActiveWeight(other.ActiveWeight), Controls(other.Controls) {}

Result CSpringData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSpringData>(out); }

CSpringControl* CSpringData::FirstControl() const { return Controls.empty() ? nullptr : Controls.front().Get(); }

Result CSpringData::RemoveControl(CSpringControl* control) {
  auto it = std::find_if(Controls.begin(), Controls.end(), [&](const auto& c) { return c.Get() == control; });
  if (control != nullptr && it != Controls.end()) {
    Controls.erase(it);
    SetModified(true);
  }
  // Runs even if nothing was erased, which also drops entries whose control is gone. The chain
  // times start again from 0.
  RebuildChains();
  return QV_OK;
}

// Matches by controlled object, not by control. The pointer leads into the tree, so use it before
// the tree is changed again.
CSpringData::SpringChainNode* CSpringData::FindChainNode(const CBase* object) {
  // Roots in order, each before its children, children depth-first.
  auto search = [&](auto& self, SpringChainNode& n) -> SpringChainNode* {
    if (n.Control != nullptr && n.Control->GetControlledObject() == object) return &n;
    for (SpringChainNode& c : n.Children)
      if (SpringChainNode* found = self(self, c)) return found;
    return nullptr;
  };
  for (SpringChainNode& root : Chains)
    if (SpringChainNode* found = search(search, root)) return found;
  return nullptr;
}

// Puts each control under the one on its node's direct parent, or makes it a root. For nodes A > B
// > C with controls on A and C only, both become roots. A parent listed after its child isn't
// found in time either, so Controls must list parents first.
void CSpringData::RebuildChains() {
  Chains.clear();
  ChainTimes.clear();
  for (const auto& entry : Controls) {
    CSpringControl* c = entry.Get();
    if (c == nullptr) continue;
    const CSpatial* node = c->GetSpatial();
    const CSpatial* parent = node != nullptr ? node->GetParent() : nullptr;
    SpringChainNode* found = parent != nullptr ? FindChainNode(parent) : nullptr;
    SpringChainNode added;
    added.Control = c;
    if (found != nullptr) {
      found->Children.push_back(std::move(added));
    } else {
      Chains.push_back(std::move(added));
      // One time per root, at the same index as in Chains.
      ChainTimes.push_back(0);
    }
  }
}

bool CSpringData::IsChainRoot(const CSpringControl* control) const {
  return std::any_of(Chains.begin(), Chains.end(), [&](const SpringChainNode& n) { return n.Control.Get() == control; });
}

namespace {

// The world position of a node's basis pose under the given parent records.
CVector3<float> BasisTarget(const CSpatial& node, const CMatrix3<float>& PS, const CMatrix3<float>& PR,
                            const CMatrix4<float>& PM) {
  CMatrix3<float> s, r;
  CMatrix4<float> m;
  TransformToWorldRecords(node.Basis, s, r, m);
  ComposeWithParentWorldRecords(s, r, m, PS, PR, PM, node.Inherited);
  return m.GetTranslation();
}

void StepOne(CSpringControl& c, QVTime t, const CVector3<float>& target, const CMatrix3<float>& PS,
             const CMatrix3<float>& PR, const CMatrix4<float>& PM, bool restart, bool capture) {
  // A spring type other than these two leaves the control as it is.
  switch (c.Parameters.SpringType) {
    case ST_Position: c.StepPositionSpring(t, target, PS, PR, PM, restart, capture); break;
    case ST_Angle: c.StepAngleSpring(t, target, PS, PR, PM, restart, capture); break;
    default: break;
  }
}

}  // namespace

Result CSpringData::StepChain(CSpringControl* control, QVTime t) {
  // The spring-state controls on the data write the active weight first.
  QV_TRY(CTelra::EvaluateRts(t));
  std::size_t j = 0;
  while (j < Chains.size() && Chains[j].Control.Get() != control) ++j;
  if (j == Chains.size()) return QV_NOTHING;
  // The first step of this data always restarts from the basis pose, whatever the time.
  if (!Initial) {
    StepRoot(j, t, true, true);
    Initial = true;
  } else if (IsContinuousSpringSimulation()) {
    const std::int64_t step = std::int64_t(t) - ChainTimes[j];
    // With the chain last stepped at 1000 and t = 1600, the interval is 600. StepLength reads it
    // from this member, so it must be set before StepRoot.
    TimeIntrval = TickSum(step);
    // No time has passed, so the poses of the last step stay valid. This also keeps a second
    // evaluation at the same time from moving the springs.
    if (TimeIntrval == 0) {
      ChainTimes[j] = t;
      return QV_OK;
    }
    // Time running backwards can't be integrated, so the chain restarts.
    StepRoot(j, t, TimeIntrval < 0, true);
  } else {
    // Without continuous simulation each evaluation is a restart, and the basis pose is taken over
    // only at or before time 0.
    StepRoot(j, t, true, t <= 0);
  }
  return QV_OK;
}

// The root takes its parent's records from the scene node, as no spring of this data moves that
// parent. The time is noted even when the root has no node.
void CSpringData::StepRoot(std::size_t j, QVTime t, bool restart, bool capture) {
  CSpringControl* c = Chains[j].Control.Get();
  const CSpatial* node = c != nullptr ? c->GetSpatial() : nullptr;
  if (node != nullptr) {
    CMatrix3<float> PS, PR;
    CMatrix4<float> PM;
    if (const CSpatial* parent = node->GetParent()) {
      PS = parent->WorldScale;
      PR = parent->WorldRotate;
      PM = parent->WorldMatrix;
    }
    c->BlendWeight = ActiveWeight;
    StepOne(*c, t, BasisTarget(*node, PS, PR, PM), PS, PR, PM, restart, capture);
    StepChildren(Chains[j], restart, capture, t);
  }
  ChainTimes[j] = t;
}

// Relies on x having been stepped already, since that step writes the world records read here.
void CSpringData::StepChildren(const SpringChainNode& x, bool restart, bool capture, QVTime t) {
  const CSpringControl* cx = x.Control.Get();
  if (cx == nullptr) return;
  // A child follows its spring-moved parent, not the parent's animated pose.
  const CMatrix3<float> PS = cx->WorldScale;
  const CMatrix3<float> PR = cx->WorldRotate;
  const CMatrix4<float> PM = cx->WorldMatrix;
  for (const SpringChainNode& y : x.Children) {
    CSpringControl* d = y.Control.Get();
    const CSpatial* node = d != nullptr ? d->GetSpatial() : nullptr;
    // Skips the whole branch below this child as well, because it would have no parent records to
    // follow.
    if (node == nullptr) continue;
    d->BlendWeight = ActiveWeight;
    StepOne(*d, t, BasisTarget(*node, PS, PR, PM), PS, PR, PM, restart, capture);
    StepChildren(y, restart, capture, t);
  }
}

Result CSpringData::GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) {
  // Results of the single nodes are not passed on; the answer is QV_OK in any case.
  for (const auto& entry : Controls)
    if (entry != nullptr)
      if (CTelra* node = entry->GetControlledObject()) node->GatherRtsUpdate(sets, onlyMarked);
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CSpringData::RemapReferences(const CloneMap& map) {
  // Controls missing from the map stay as they are, so a clone can go on listing a control that
  // wasn't cloned with it. The rebuild is needed because the chains still hold the old pointers.
  for (auto& entry : Controls) {
    auto it = map.find(entry.Get());
    if (entry != nullptr && it != map.end()) entry = ObjectCast<CSpringControl>(it->second);
  }
  RebuildChains();
  return QV_OK;
}

Result CSpringData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSpringData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpringData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    // The chains are copied along with the list, so the target needs no rebuild. Its Initial flag
    // and interval are left alone.
    t->Controls = Controls;
    t->Chains = Chains;
    t->ChainTimes = ChainTimes;
  }
  t->ActiveWeight = ActiveWeight;
  return QV_OK;
}

QV_LOAD_PARTS(CSpringData, CTelra)

Result CSpringData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  QV_TRY(CheckStreamCount(stream, n, 8));
  // The list gets its full length with null entries now. ResolveReferences fills them in the order
  // in which the ids are queued here.
  std::vector<CWatchedPointer<CSpringControl>> list(n);
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  Controls = std::move(list);
  return ReadValue(stream, ActiveWeight);
}

Result CSpringData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  for (auto& entry : Controls) {
    // An id that leads to no object leaves a null entry, which RebuildChains passes over.
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    auto* control = ObjectCast<CSpringControl>(found);
    // A listed object of another class would be stepped as a spring.
    if (found != nullptr && control == nullptr) return QV_E_BAD_DATA;
    entry = control;
  }
  return QV_OK;
}

Result CSpringData::PostLoad(CIoStream& stream) {
  QV_TRY(CTelra::PostLoad(stream));
  // Chains are not stored. They can be built only now, after the references have been resolved.
  RebuildChains();
  return QV_OK;
}

Result CSpringData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Controls.size())));
  // Null entries are written too, so the number of ids matches the count.
  for (const auto& entry : Controls) QV_TRY(WriteObjectReference(stream, entry.Get()));
  return WriteValue(stream, ActiveWeight);
}

void CSpringData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSpringData Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Initial", &Initial, true);
  visitor.MemberInt(u"TimeIntrval", &TimeIntrval, true);
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.MemberFloat(u"ActiveWeight", &ActiveWeight, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

std::uint64_t CSpringData::GetMemorySize() const { return CTelra::GetMemorySize() + 96 + 8 * Controls.size(); }

}  // namespace QV
