/*
 * Keeps a set of keyed float channels and delivers their values as one weight array. Data, Ids,
 * Curves and Weights run in parallel, one entry per channel: a data block owns the keys, its
 * attribute is named after the channel's id, and a curve wraps the float control found under that
 * name. EvaluateRts samples the curves into Weights, and ApplyRts then hands that array to the
 * callback. Clone gives the new control its own blocks, while CopyTo shares them.
 */
#include "qv/control/SingleWeightKeyControl.h"

#include <algorithm>
#include <new>
#include <string>

#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

WString DecimalText(std::int32_t v) {
  const std::string s = std::to_string(v);
  return WString(s.begin(), s.end());
}

}  // namespace

// Copies the ids and sets a zero weight for each, but leaves out blocks and curves, since a curve
// refers to the control that owns it. Clone fills those in afterwards.
CSingleWeightKeyControl::CSingleWeightKeyControl(const CSingleWeightKeyControl& other)
    : CControl(other), Ids(other.Ids), Weights(other.Ids.size(), 0.0f) {}

// Curves are reference counted and handed out by GetChannelCurve, so some may outlive the control.
// They must forget their owner first, or they would keep a pointer to a destroyed object.
CSingleWeightKeyControl::~CSingleWeightKeyControl() {
  Callback = nullptr;
  for (auto& c : Curves)
    if (c) c->ForgetOwner();
  Weights.clear();
  Curves.clear();
  Ids.clear();
  Data.clear();
}

Result CSingleWeightKeyControl::CreateInstance(CPointer<CBase>& out) {
  CPointer<CSingleWeightKeyControl> c(new (std::nothrow) CSingleWeightKeyControl);
  if (!c) return QV_E_OUT_OF_MEMORY;
  out = c.Get();
  return QV_OK;
}

// The handle is set before the channels are added, so after a failure it holds a control with the
// channels made so far. Zero channels gives an empty control.
Result CSingleWeightKeyControl::CreateSingleWeightKeyControl(CPointer<CSingleWeightKeyControl>& handle,
                                                             std::uint32_t channels) {
  CPointer<CSingleWeightKeyControl> c(new (std::nothrow) CSingleWeightKeyControl);
  if (!c) return QV_E_OUT_OF_MEMORY;
  handle = c;
  for (std::uint32_t i = 0; i < channels; ++i) QV_TRY(c->AddWeightChannel());
  return QV_OK;
}

// The classic C runtime sequence, kept per control.
std::int32_t CSingleWeightKeyControl::DrawId() {
  // The unsigned state wraps on overflow as intended, and ids range from 0 to 32767. A state of 1,
  // for instance, becomes 2745024, whose upper bits give the id 41.
  RandState = RandState * 214013u + 2531011u;
  return static_cast<std::int32_t>((RandState >> 16) & 0x7FFF);
}

Result CSingleWeightKeyControl::AddWeightChannel() {
  std::int32_t id = DrawId();
  while (std::find(Ids.begin(), Ids.end(), id) != Ids.end()) id = DrawId();
  // The lists grow first because CreateChannelData refuses an index that is not yet inside Data.
  QV_TRY(ResizeChannels(Data.size() + 1));
  QV_TRY(CreateChannelData(Data.size() - 1, id));
  SetModified(true);
  return QV_OK;
}

CPointer<CSingleWeightKeyControl::Curve> CSingleWeightKeyControl::GetChannelCurve(std::size_t i) const {
  // Callers pass an index below the channel count; anything else gets none
  // rather than a read past the list.
  if (i >= Curves.size()) return nullptr;
  return Curves[i];
}

// Keeps the four lists equally long. New entries have no block or curve until CreateChannelData
// runs, and curves dropped by shrinking are not detached here, so a caller that discards channels
// does that beforehand, as Load does.
Result CSingleWeightKeyControl::ResizeChannels(std::size_t count) {
  Data.resize(count);
  Ids.resize(count, 0);
  Curves.resize(count);
  Weights.resize(count, 0.0f);
  return QV_OK;
}

Result CSingleWeightKeyControl::CreateChannelData(std::size_t i, std::int32_t id) {
  if (i >= Data.size()) return QV_E_INVALID_ARG;
  // The id must be stored before the curve is built, because BuildChannelCurve looks the control
  // up by the text of Ids[i]: id 41 gets an attribute named "41".
  Ids[i] = id;
  auto desc = CAttributeDesc::CreateAttribute(DecimalText(id), ZT::AT_FLOAT, ZT::AF_KEYABLE);
  if (!desc) return QV_E_OUT_OF_MEMORY;
  Data[i] = std::make_shared<CCompoundData>(static_cast<std::uint32_t>(id), AttributeDescList{desc});
  return BuildChannelCurve(i);
}

// Needs the block and the id of the channel in place. The new holder is created before the old one
// is detached, so on an error the channel keeps the curve it had.
Result CSingleWeightKeyControl::BuildChannelCurve(std::size_t i) {
  if (i >= Data.size() || i >= Ids.size() || !Data[i]) return QV_E_BAD_DATA;
  auto curve = std::dynamic_pointer_cast<ZT::RFloatControl>(Data[i]->GetControl(DecimalText(Ids[i])));
  if (!curve) return QV_E_BAD_DATA;
  Curves.resize(Data.size());
  CPointer<Curve> holder(new (std::nothrow) Curve(this, std::move(curve)));
  if (!holder) return QV_E_OUT_OF_MEMORY;
  if (Curves[i]) Curves[i]->ForgetOwner();
  Curves[i] = holder;
  return QV_OK;
}

// Without an object the callback is dropped too, so a later ApplyRts cannot call into a former
// receiver.
Result CSingleWeightKeyControl::ConnectToObject() {
  if (Object == nullptr) {
    Callback = nullptr;
    return QV_NOTHING;
  }
  return Object->BindDataControl(this);
}

Result CSingleWeightKeyControl::ApplyRts() {
  // A control that lost its object (the object may be gone) has no one to
  // tell.
  if (!Active || !Callback || Object == nullptr) return QV_NOTHING;
  // Storing the weights must not mark the receiving object modified.
  RestoreBlockModifyOnExit guard(Object);
  return Callback(Weights);
}

// Gives 0 when there are no curves or keys, and never a time below 0.
QVTime CSingleWeightKeyControl::GetLastKeyTime() const {
  QVTime last = 0;
  for (const auto& c : Curves)
    if (c && c->GetCurve()) last = std::max<QVTime>(last, c->GetCurve()->GetLastKeyTime());
  return last;
}

Result CSingleWeightKeyControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Growing keeps earlier weights, and each curve receives the previous value of its channel as
  // the starting value. The result passes through a local, so a failing curve leaves its own
  // weight alone, though the channels before it are already updated.
  Weights.resize(Curves.size(), 0.0f);
  for (std::size_t i = 0; i < Curves.size(); ++i) {
    if (!Curves[i]) return QV_E_INVALID_ARG;
    float w = Weights[i];
    QV_TRY(Curves[i]->Evaluate(time, w, 0.0f));
    Weights[i] = w;
  }
  return QV_OK;
}

// Makes a deep copy: every block is cloned and then gets a fresh curve owned by the new control.
// The ids have already come across with the copy, and BuildChannelCurve needs them to find the
// controls.
Result CSingleWeightKeyControl::Clone(CPointer<CBase>& out) const {
  QV_TRY(CloneByCopy(*this, out));
  auto* c = ObjectCast<CSingleWeightKeyControl>(out.Get());
  c->Data.resize(Data.size());
  for (std::size_t i = 0; i < Data.size(); ++i) {
    if (!Data[i]) return QV_E_BAD_DATA;
    c->Data[i] = Data[i]->Clone();
    if (!c->Data[i]) return QV_E_OUT_OF_MEMORY;
    QV_TRY(c->BuildChannelCurve(i));
  }
  return QV_OK;
}

Result CSingleWeightKeyControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CSingleWeightKeyControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Leaving here on a self copy matters, because the steps below would detach and clear the
  // control's own curves.
  if (t == this) return QV_OK;
  t->Ids = Ids;
  t->Weights = Weights;
  // Since the blocks are shared, a key edited through one control shows in the other. The curves
  // are still rebuilt, as each one belongs to a single owner.
  t->Data = Data;  // shared, not copied
  for (auto& c : t->Curves)
    if (c) c->ForgetOwner();
  t->Curves.clear();
  t->Curves.resize(Data.size());
  for (std::size_t i = 0; i < Data.size(); ++i) QV_TRY(t->BuildChannelCurve(i));
  return QV_OK;
}

// Reads the ids and the blocks with separate counts; a block without an id gets 0. All channels
// are created before the first block is filled, because LoadData works on existing blocks.
Result CSingleWeightKeyControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(CControl::Load(stream, link, progress));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  std::vector<std::int32_t> ids;
  QV_TRY(ReadArray(stream, ids, n));
  std::uint32_t m = 0;
  QV_TRY(ReadU32(stream, m));
  // Every block record holds at least its attribute count.
  QV_TRY(CheckStreamCount(stream, m, 4));
  Data.clear();
  // Old curves are detached before the lists are cleared, as someone may still hold them.
  for (auto& c : Curves)
    if (c) c->ForgetOwner();
  Curves.clear();
  QV_TRY(ResizeChannels(m));
  for (std::uint32_t i = 0; i < m; ++i) QV_TRY(CreateChannelData(i, i < ids.size() ? ids[i] : 0));
  for (std::uint32_t i = 0; i < m; ++i) {
    auto* block = dynamic_cast<CDataBlock*>(Data[i].get());
    if (block == nullptr) return QV_E_BAD_DATA;
    QV_TRY(block->LoadData(stream, link, progress));
  }
  return QV_OK;
}

Result CSingleWeightKeyControl::PostLoad(CIoStream& stream) {
  QV_TRY(CControl::PostLoad(stream));
  // The result is not passed on, so a control without an object still loads successfully.
  ConnectToObject();
  return QV_OK;
}

Result CSingleWeightKeyControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Ids.size())));
  for (std::int32_t id : Ids) QV_TRY(WriteValue(stream, id));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Data.size())));
  for (const auto& d : Data) {
    auto* block = dynamic_cast<const CDataBlock*>(d.get());
    // A missing block fails the save instead of being skipped, as the count already written
    // promises an entry for it.
    if (block == nullptr) return QV_E_BAD_DATA;
    QV_TRY(block->SaveData(stream, progress));
  }
  return QV_OK;
}

void CSingleWeightKeyControl::DescribeMembers(IMemberVisitor& visitor) {
  // The counts are locals, so the pointers given to the visitor are valid only during this call.
  std::uint32_t keyCount = static_cast<std::uint32_t>(Ids.size());
  std::uint32_t weightCount = static_cast<std::uint32_t>(Data.size());
  visitor.BeginGroup(u"CWeightKeyControl Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Weight Keys");
  visitor.EnterGroup();
  visitor.MemberUInt(u"m_uWeightKeyCount", &keyCount, true);
  visitor.MemberUInt(u"m_uWeightCount", &weightCount, true);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

std::uint64_t CSingleWeightKeyControl::GetMemorySize() const {
  std::uint64_t n = CControl::GetMemorySize() + sizeof(*this) - sizeof(CControl);
  n += Ids.size() * sizeof(std::int32_t) + Weights.size() * sizeof(float) + Curves.size() * sizeof(void*);
  for (const auto& d : Data)
    if (auto* block = dynamic_cast<const CDataBlock*>(d.get())) n += block->GetDataMemoryUsed();
  return n;
}

bool CSingleWeightKeyControl::HasCustomData() const { return Data.empty() ? true : CControl::HasCustomData(); }

// Keys can change inside a block without this control's own flag being set, so the curves are
// asked too.
bool CSingleWeightKeyControl::IsModified() const {
  if (CControl::IsModified()) return true;
  for (const auto& d : Data)
    if (auto* block = dynamic_cast<const CCompoundData*>(d.get()); block && block->AnyCurveModified()) return true;
  return false;
}

// Passes the flag down to the curves; otherwise, clearing it on the control would leave IsModified
// true because of an edited curve.
void CSingleWeightKeyControl::OnModified(bool modified) {
  CControl::OnModified(modified);
  for (const auto& d : Data)
    if (auto* block = dynamic_cast<CCompoundData*>(d.get())) block->SetCurvesModified(modified);
}

}  // namespace QV
