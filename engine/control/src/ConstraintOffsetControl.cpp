/*
 * Animates the translation and rotation offset of a constraint from up to six float curves that
 * live together in one compound block. OffsetFlag decides which attributes the block gets, and
 * BuildChannels then looks up each axis by its path and wraps it in a holder stored in Curves
 * under the index 0 to 5. EvaluateRts samples the holders into TranslateOffset and RotateOffset,
 * and ApplyRts hands both to Callback. The holders refer to curves inside Block, so whoever
 * replaces Block has to rebuild or release them as well.
 */
#include "qv/control/ConstraintOffsetControl.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>

#include "qv/foundation/Matrix3.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Needed for display only: the rotation curves hold radians, which EvaluateRts feeds straight into
// cos and sin.
constexpr float kRadToDeg = 57.295776f;

}  // namespace

CConstraintOffsetControl::~CConstraintOffsetControl() {
  Callback = nullptr;
  ReleaseCurves();
  Block.reset();
}

Result CConstraintOffsetControl::CreateInstance(CPointer<CBase>& out) {
  CPointer<CConstraintOffsetControl> c(new (std::nothrow) CConstraintOffsetControl);
  if (!c) return QV_E_OUT_OF_MEMORY;
  out = c.Get();
  return QV_OK;
}

// Unlike CreateInstance, which leaves the channels to a later Load or SyncFrom, this returns a
// control ready to be keyed. The flag is set before CreateChannels because that reads it, and out
// is assigned last, so a failure leaves the caller's pointer untouched.
Result CConstraintOffsetControl::Create(CPointer<CConstraintOffsetControl>& out, std::int32_t flag) {
  CPointer<CConstraintOffsetControl> c(new (std::nothrow) CConstraintOffsetControl);
  if (!c) return QV_E_OUT_OF_MEMORY;
  c->OffsetFlag = flag;
  QV_TRY(c->CreateChannels());
  out = c;
  return QV_OK;
}

// Replaces Block but not the holders in Curves, which go on referring to the former block's curves
// until BuildChannels runs. With both arguments false the result is still a block, just one made
// from an empty list.
Result CConstraintOffsetControl::MakeBlock(bool position, bool rotation) {
  AttributeDescList list;
  if (position) {
    auto d = CAttributeDesc::CreateAttribute(u"Position", ZT::AT_POSITION, ZT::AF_KEYABLE);
    if (!d) return QV_E_OUT_OF_MEMORY;
    list.push_back(std::move(d));
  }
  if (rotation) {
    auto d = CAttributeDesc::CreateAttribute(u"Rotation", ZT::AT_ROTATION, ZT::AF_KEYABLE);
    if (!d) return QV_E_OUT_OF_MEMORY;
    list.push_back(std::move(d));
  }
  Block = std::make_shared<CCompoundData>(0, list);
  return QV_OK;
}

Result CConstraintOffsetControl::CreateChannels() {
  QV_TRY(MakeBlock((OffsetFlag & OFFSET_TRANSLATE) != 0, (OffsetFlag & OFFSET_ROTATE) != 0));
  return BuildChannels();
}

// A holder given out by GetChannelCurve can outlive this control, so each one is told to forget
// its owner before the map lets go of it.
void CConstraintOffsetControl::ReleaseCurves() {
  for (auto& [index, c] : Curves)
    if (c) c->ForgetOwner();
  Curves.clear();
}

// Translation uses the indices 0 to 2 and rotation 3 to 5, so a flag with only OFFSET_ROTATE
// leaves Curves with the keys 3, 4 and 5. A failure part way returns at once and keeps the
// channels bound so far.
Result CConstraintOffsetControl::BuildChannels() {
  ReleaseCurves();
  if (OffsetFlag & OFFSET_TRANSLATE)
    for (std::int32_t i = 0; i < 3; ++i) QV_TRY(BindChannel(i));
  if (OffsetFlag & OFFSET_ROTATE)
    for (std::int32_t i = 3; i < 6; ++i) QV_TRY(BindChannel(i));
  return QV_OK;
}

Result CConstraintOffsetControl::BindChannel(std::int32_t index) {
  if (!Block) return QV_E_BAD_DATA;
  auto curve = std::dynamic_pointer_cast<ZT::RFloatControl>(Block->GetControl(GetChannelPath(index)));
  // A null control and a control that is not a float control both come out of the cast as null, so
  // one test covers both.
  if (!curve) return QV_E_BAD_DATA;
  CPointer<Curve> holder(new (std::nothrow) Curve(this, std::move(curve)));
  if (!holder) return QV_E_OUT_OF_MEMORY;
  auto it = Curves.find(index);
  // The replaced holder may still be referenced from outside, so it is detached before its entry
  // is overwritten.
  if (it != Curves.end() && it->second) it->second->ForgetOwner();
  Curves[index] = holder;
  return QV_OK;
}

WString CConstraintOffsetControl::GetChannelPath(std::int32_t index) {
  static const char16_t* const kPaths[] = {u"Position/PositionX", u"Position/PositionY", u"Position/PositionZ",
                                           u"Rotation/RotationX", u"Rotation/RotationY", u"Rotation/RotationZ"};
  return index >= 0 && index < 6 ? WString(kPaths[index]) : WString();
}

CPointer<CConstraintOffsetControl::Curve> CConstraintOffsetControl::GetChannelCurve(std::int32_t index) const {
  auto it = Curves.find(index);
  return it == Curves.end() ? nullptr : it->second;
}

Result CConstraintOffsetControl::RefreshCurves() {
  for (const auto& [index, c] : Curves) {
    if (!c || !c->GetCurve()) return QV_E_INVALID_ARG;
    QV_TRY(ZT::ToResult(c->GetCurve()->Rebuild()));
    // Marked once per rebuilt curve, not once at the end, so that a failure on a later curve still
    // leaves the control marked for those already rebuilt.
    SetModified(true);
  }
  return QV_OK;
}

Result CConstraintOffsetControl::ApplyRts() {
  // A control that lost its constraint has no one to tell.
  if (!Callback || Object == nullptr) return QV_NOTHING;
  // Nothing is sampled here: the offsets are those the last EvaluateRts stored, so evaluation for
  // the wanted time has to come first.
  return Callback(TranslateOffset, RotateOffset);
}

// The search starts from 0, which is therefore the answer without curves and also when every key
// lies before 0. Last keys at 1200 and 4800 give 4800.
QVTime CConstraintOffsetControl::GetLastKeyTime() const {
  QVTime last = 0;
  if (!Block) return last;
  for (const auto& [index, c] : Curves)
    if (c && c->GetCurve()) last = std::max<QVTime>(last, c->GetCurve()->GetLastKeyTime());
  return last;
}

// SetControlledObject calls this after Object has changed. Dropping Callback on a null object
// makes ApplyRts return QV_NOTHING instead of calling into the object that was left.
Result CConstraintOffsetControl::OnObjectChanged() {
  if (Object == nullptr) {
    Callback = nullptr;
    return QV_NOTHING;
  }
  return Object->BindDataControl(this);
}

Result CConstraintOffsetControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  // An inactive control gets QV_NOTHING from the base, and both offsets then keep their previous
  // values.
  if (Failed(base) || base == QV_NOTHING) return base;
  // A channel without a holder leaves out as it was: a translation component keeps its earlier
  // value, while a rotation angle stays at the 0 it starts from below.
  auto value = [&](std::int32_t index, float& out) {
    auto it = Curves.find(index);
    if (it != Curves.end() && it->second) it->second->Evaluate(time, out, 0.0f);
  };
  if (OffsetFlag & OFFSET_TRANSLATE) {
    value(0, TranslateOffset.x);
    value(1, TranslateOffset.y);
    value(2, TranslateOffset.z);
  }
  if (OffsetFlag & OFFSET_ROTATE) {
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;
    value(3, rx);
    value(4, ry);
    value(5, rz);
    const float cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry);
    const float cz = std::cos(rz), sz = std::sin(rz);
    // Read as rows, this turns a row vector about X first, then Y, then Z. With rz at 90 degrees
    // and the others 0 the first row is (0, 1, 0), so the X axis goes to Y.
    const CMatrix3<float> m(cy * cz, cy * sz, -sy,                                 //
                            sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy,  //
                            cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy);
    CQuaternion<float>::FromMatrix3(RotateOffset, m);
  }
  return QV_OK;
}

Result CConstraintOffsetControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Gives this control a block of its own by cloning, whereas CopyTo shares the block. The test for
// the same object must come before the release, or the control would throw away the very block it
// is about to clone.
Result CConstraintOffsetControl::SyncFrom(const CBase* source) {
  QV_TRY(CControl::SyncFrom(source));
  const auto* s = ObjectCast<CConstraintOffsetControl>(const_cast<CBase*>(source));
  if (s == nullptr) return QV_E_BAD_DATA;
  if (s == this) return QV_OK;
  OffsetFlag = s->OffsetFlag;
  ReleaseCurves();
  Block.reset();
  if (!s->Block) return QV_OK;
  Block = std::static_pointer_cast<CCompoundData>(s->Block->Clone());
  return BuildChannels();
}

Result CConstraintOffsetControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CConstraintOffsetControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->OffsetFlag = OffsetFlag;
  t->Block = Block;  // shared: both controls animate from the same curves
  if (!Block) {
    t->ReleaseCurves();
    return QV_OK;
  }
  // The target shares the block but needs its own holders, because a holder is tied to the control
  // that owns it.
  return t->BuildChannels();
}

Result CConstraintOffsetControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::Load(stream, link, progress));
  if (StoredClassVersion(stream, rtti::CConstraintOffsetControl) <= 100) {
    // The oldest layout stores no flag and always both attributes.
    OffsetFlag = OFFSET_TRANSLATE | OFFSET_ROTATE;
    QV_TRY(MakeBlock(true, true));
    QV_TRY(BuildChannels());
  } else {
    // The flag decides which attributes exist, so it is read and the channels are created before
    // the block's data is loaded into them.
    QV_TRY(ReadI32(stream, OffsetFlag));
    QV_TRY(CreateChannels());
  }
  // A damaged block record is this control's damage: it is answered.
  return Block->LoadData(stream, link, progress);
}

// Only failures are passed on: other base results, such as QV_NOTHING, become QV_OK.
// CollectForSave does the same.
Result CConstraintOffsetControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CControl::ResolveReferences(stream, link);
  return Failed(r) ? r : QV_OK;
}

Result CConstraintOffsetControl::PostLoad(CIoStream& stream) {
  QV_TRY(CControl::PostLoad(stream));
  // Binding waits until now because ResolveReferences assigns Object directly, without calling
  // OnObjectChanged. The result of the binding does not affect the load.
  if (Object != nullptr) OnObjectChanged();
  return QV_OK;
}

Result CConstraintOffsetControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CControl::CollectForSave(stream, context);
  return Failed(r) ? r : QV_OK;
}

Result CConstraintOffsetControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, OffsetFlag));
  if (Block) QV_TRY(Block->SaveData(stream, progress));
  return QV_OK;
}

void CConstraintOffsetControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kFlagNames[] = {u"", u"Translate", u"Rotate ", u"Translate + Rotate "};
  // The set merges the key times of all channels, sorted and without duplicates. Keys at 0 and
  // 1200 on one axis and at 1200 and 2400 on another give three rows: 0, 1200 and 2400.
  std::set<QVTime> times;
  for (const auto& [index, c] : Curves) {
    if (!c || !c->GetCurve()) continue;
    const auto& curve = *c->GetCurve();
    for (std::uint64_t k = 0, n = curve.GetKeyCount(); k < n; ++k) {
      ZT::RTime t = 0;
      if (curve.GetKeyTime(static_cast<std::uint32_t>(k), t).Succeeded) times.insert(t);
    }
  }
  struct Row {
    QVTime Time;
    CVector3<float> Translate, Rotate;
  };
  std::vector<Row> rows;
  auto value = [&](std::int32_t index, QVTime t) {
    float v = 0.0f;
    auto it = Curves.find(index);
    if (it != Curves.end() && it->second) it->second->Evaluate(t, v, 0.0f);
    return v;
  };
  // All rows are built before the visitor receives addresses into them, since a later push_back
  // could move them. They are local copies, so writing through those addresses would not change a
  // curve.
  for (QVTime t : times) {
    Row r{t, {}, {}};
    if (OffsetFlag & OFFSET_TRANSLATE) r.Translate = CVector3<float>(value(0, t), value(1, t), value(2, t));
    if (OffsetFlag & OFFSET_ROTATE)
      r.Rotate = CVector3<float>(value(3, t) * kRadToDeg, value(4, t) * kRadToDeg, value(5, t) * kRadToDeg);
    rows.push_back(r);
  }
  visitor.BeginGroup(u"CConstraintOffsetControl Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"Offset Flag", &OffsetFlag, kFlagNames, 4, false);
  visitor.BeginGroup(u"Keys");
  visitor.EnterGroup();
  for (auto& r : rows) {
    visitor.MemberInt(u"Time", &r.Time, true);
    visitor.BeginGroup(u"");
    visitor.EnterGroup();
    visitor.MemberVector3(u"Translate", &r.Translate.x, true);
    visitor.MemberVector3(u"Rotate", &r.Rotate.x, true);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

// A block shared through CopyTo is counted in full by each control that holds it.
std::uint64_t CConstraintOffsetControl::GetMemorySize() const {
  std::uint64_t n = CControl::GetMemorySize() + sizeof(*this) - sizeof(CControl) + Curves.size() * 48;
  if (Block) n += Block->GetDataMemoryUsed();
  return n;
}

bool CConstraintOffsetControl::HasCustomData() const { return Block ? true : CControl::HasCustomData(); }

// The curves keep modified marks of their own, so the block is asked too. OnModified passes the
// state down to them, which is why clearing this control also clears its curves.
bool CConstraintOffsetControl::IsModified() const {
  return CControl::IsModified() || (Block && Block->AnyCurveModified());
}

void CConstraintOffsetControl::OnModified(bool modified) {
  CControl::OnModified(modified);
  if (Block) Block->SetCurvesModified(modified);
}

}  // namespace QV
