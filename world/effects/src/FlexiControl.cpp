/*
 * Ties single objects to a shared mass-and-spring simulation: the controls of a chain point to one
 * CFlexiData, which lists them as fixed or dynamic. While play is on, the last dynamic control
 * starts the data from the objects, and from then on the first dynamic control advances it for the
 * whole chain. The data writes its results straight into the controls' matrices, so the other
 * dynamic controls compute nothing and the fixed ones copy their object. While play is off, a
 * control follows its local transform and marks the data for a fresh start.
 */
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "WorldObjectSupport.h"
#include "qv/control/ChildControls.h"
#include "qv/effects/Flexi.h"
#include "qv/foundation/FrameTime.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Shared by every flexi control; a plain bool so that a member visitor can
// write it.
bool g_play = false;

// Bytes that control records of class version 2.01 and older carry after
// the data id.
constexpr std::uint64_t kOlderTailBytes = 36;

}  // namespace

bool IsFlexiPlaying() { return g_play; }
void SetFlexiPlaying(bool on) { g_play = on; }

// Shares the source's data; CloneWithMap puts a cloned data in its place afterwards. MatrixReady
// and LastTime are not taken over.
CFlexiControl::CFlexiControl(const CFlexiControl& other)
    : CRTSControl(other), Fixed(other.Fixed), Data(other.Data) {}

CFlexiControl::~CFlexiControl() = default;

Result CFlexiControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFlexiControl>(out); }

// Sets only this side of the link. The data's control lists stay untouched, and a control missing
// from DynamicFlexiControl neither starts nor steps the data.
Result CFlexiControl::SetFlexiData(CFlexiData* data) {
  Data[0].Reset(data);
  SetModified(true);
  return QV_OK;
}

// Borrows SM_CURRENT_WORLD for one capture, then restores the control's own mode. CFlexiData calls
// this too while it integrates the nodes.
void CFlexiControl::CaptureCurrentWorld() {
  const std::int32_t mode = SlaveMode;
  SlaveMode = SM_CURRENT_WORLD;
  CaptureObjectTransform();
  SlaveMode = mode;
}

Result CFlexiControl::EvaluateRts(QVTime time) {
  if (!Active) return QV_NOTHING;
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Without an object there is nothing to capture or move.
  if (GetSpatial() == nullptr) return QV_NOTHING;
  CFlexiData* data = GetFlexiData();
  // Time 0 or a missing capture starts over: with PositionReady cleared, the last dynamic control
  // rebuilds the simulation from the objects.
  if (time == 0 || !MatrixReady) {
    CaptureCurrentWorld();
    if (data != nullptr) data->PositionReady = false;
    LastTime = time;
    MatrixReady = true;
  }
  if (!IsFlexiPlaying()) {
    UpdateWorldFromLocal();
    if (data != nullptr) data->PositionReady = false;
    return QV_OK;
  }
  if (data == nullptr) return QV_OK;
  const auto& dynamic = data->DynamicFlexiControl;
  if (!data->PositionReady) {
    if (!dynamic.empty() && dynamic.back().Get() == this) data->StartFromObjects();
  } else if (!dynamic.empty() && dynamic.front().Get() == this) {
    // StepData reads LastTime as the time of the previous evaluation, so it has to run before the
    // assignment below.
    StepData(*data, time);
  } else if (Fixed) {
    CaptureCurrentWorld();
  }
  LastTime = time;
  return QV_OK;
}

void CFlexiControl::StepData(CFlexiData& data, QVTime time) {
  // Time counts 6000 units a second. At a rate of 30, a frame would be 200 units and the window
  // 2000. A gap of 600 then gives three steps, while a gap of 9000 gives a single step that lands
  // on the new time.
  const std::int64_t frame = std::lround(6000.0f / kGlobalFrameRate);
  const std::int64_t window = std::lround(60000.0f / kGlobalFrameRate);
  const std::int64_t t = time;
  std::int64_t last = LastTime;
  const std::int64_t dir = last < t ? 1 : -1;
  if (std::llabs(t - last) > window) last = t - dir * frame;
  // A reference of its own keeps the data alive through the loop, even if a step makes this
  // control let go of it.
  CPointer<CFlexiData> keep(&data);
  // Multiplying both sides by dir lets one comparison serve forward and backward play; equal times
  // give no step.
  while (last * dir < t * dir) {
    last += dir * frame;
    // The answers of the steps are not passed on: a chain that cannot move
    // leaves its objects where they are.
    (void)data.UpdateRts(static_cast<QVTime>(last));
  }
}

Result CFlexiControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  const CFlexiData* data = GetFlexiData();
  if (data == nullptr || Fixed) return QV_OK;
  // Picks the control whose object has to be evaluated earlier. With fixed {F, G} and dynamic {A,
  // B, C, D}, A waits for G, B and C wait for A, and D waits for C.
  const auto& dynamic = data->DynamicFlexiControl;
  if (dynamic.empty()) return QV_OK;
  const CFlexiControl* input = nullptr;
  if (dynamic.front().Get() == this) {
    if (!data->FixedFlexiControl.empty()) input = data->FixedFlexiControl.back().Get();
  } else if (dynamic.back().Get() == this && dynamic.size() >= 2) {
    input = dynamic[dynamic.size() - 2].Get();
  } else {
    input = dynamic.front().Get();
  }
  CSpatial* object = input != nullptr ? input->GetSpatial() : nullptr;
  // An input on this control's own object is skipped, as the object would otherwise depend on
  // itself.
  if (object == nullptr || object == GetSpatial()) return QV_OK;
  QV_TRY(object->RaiseRtsDepth(time, depth, probe));
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_WALKS(CFlexiControl, CRTSControl, Data)

Result CFlexiControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CFlexiControl* clone = BaseClonedCopy<CRTSControl>(*this, out, map, context, answer);
  if (clone == nullptr) return answer;
  if (const CFlexiData* data = GetFlexiData()) {
    CPointer<CBase> dataClone;
    const Result d = data->CloneWithMap(dataClone, map, context);
    if (Failed(d)) return d;
    // The cloned data lists this chain's controls until its references are
    // remapped onto the clones.
    clone->Data[0].Reset(ObjectCast<CFlexiData>(dataClone.Get()));
  }
  return QV_OK;
}

Result CFlexiControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CFlexiControl* t = BaseCopiedTarget<CRTSControl>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  // The target's captured transform belongs to its state before the copy, so the next evaluation
  // has to capture again.
  t->MatrixReady = false;
  t->Fixed = Fixed;
  // The replaced data goes to the caller's list before the pointer is overwritten, which keeps it
  // alive until the caller drops the list.
  if (t->Data[0] && t->Data[0] != Data[0]) displaced.emplace_back(t->Data[0].Get());
  t->Data[0] = Data[0];
  return QV_OK;
}

QV_LOAD_PARTS(CFlexiControl, CRTSControl)

Result CFlexiControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  MatrixReady = false;
  if (!legacy) return StreamReadObjectReference64(stream, link);
  // Version 200 has the narrower reference and the 36 dropped bytes, 201 the 64-bit reference and
  // the same bytes, 202 the 64-bit reference alone.
  QV_TRY(v > 200 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  if (v <= 201) {
    QV_TRY(CheckStreamCount(stream, kOlderTailBytes, 1));
    std::vector<std::uint8_t> dropped;
    QV_TRY(ReadArray(stream, dropped, kOlderTailBytes));
  }
  return QV_OK;
}

Result CFlexiControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // References resolve in the order they were read, so the base class has to take its own first.
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  Data[0].Reset(ResolveNextReferenceAs<CFlexiData>(stream, link));
  return QV_OK;
}

Result CFlexiControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  return WriteObjectReference(stream, GetFlexiData());
}

void CFlexiControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFlexiControl Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Play", &g_play, false);
  visitor.MemberBool(u"MatrixReady", &MatrixReady, true);
  visitor.MemberInt(u"LastTime", &LastTime, true);
  visitor.MemberBool(u"Fixed", &Fixed, true);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

void CFlexiControl::EnumReferences(IReferenceVisitor& visitor) {
  if (CFlexiData* data = GetFlexiData()) visitor.Visit(data, true);
  CRTSControl::EnumReferences(visitor);
}

std::uint64_t CFlexiControl::GetMemorySize() const {
  return CRTSControl::GetMemorySize() + sizeof(CFlexiControl) - sizeof(CRTSControl);
}

}  // namespace QV
