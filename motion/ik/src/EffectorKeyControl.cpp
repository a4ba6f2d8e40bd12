/*
 * Keeps the pose of one effector as ten keyed float curves and turns them into Data for a given
 * time. The curves live in Block, and Curves holds wrappers over them that know this control as
 * owner, so BuildChannelCurves has to follow whenever Block is made, cloned or loaded. EvaluateRts
 * starts from the rest value of ResetEffectorData and lays the curves over it; SetKey goes the
 * other way and stores a wanted pose as keys.
 */
#include "qv/ik/EffectorKeyControl.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "qv/foundation/MathConstants.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// The place in this table is the channel number used throughout: 0 to 2 position, 3 to 5 rotation,
// 6 and 7 the active values, 8 pull, 9 resist. Moving an entry would send keys to another channel,
// since SetActiveChannels and the callers of ValueAt pass plain numbers.
const char16_t* const kPaths[CEffectorKeyControl::kChannelCount] = {
    u"Position/PositionX", u"Position/PositionY", u"Position/PositionZ", u"Rotation/RotationX",
    u"Rotation/RotationY", u"Rotation/RotationZ", u"TranslateActive",    u"RotateActive",
    u"Pull",               u"Resist"};
// The order the names list keeps them in (rotation first).
const std::int32_t kNameOrder[CEffectorKeyControl::kChannelCount] = {3, 4, 5, 0, 1, 2, 6, 7, 8, 9};

// The names must agree with kPaths: BuildChannelCurves looks up paths such as Position/PositionX
// in the block built from this list and fails when one is not found.
AttributeDescList Attributes() {
  AttributeDescList list;
  list.push_back(CAttributeDesc::CreateAttribute(u"Position", ZT::AT_POSITION, ZT::AF_KEYABLE));
  list.push_back(CAttributeDesc::CreateAttribute(u"Rotation", ZT::AT_ROTATION, ZT::AF_KEYABLE));
  for (const char16_t* n : {u"TranslateActive", u"RotateActive", u"Pull", u"Resist"})
    list.push_back(CAttributeDesc::CreateAttribute(n, ZT::AT_FLOAT, ZT::AF_KEYABLE));
  return list;
}

CVector3<float> EulerOf(const CQuaternion<float>& q) {
  CMatrix3<float> m;
  q.ToMatrix3(m);
  CVector3<float> e;
  // The order 0 must match the FromEuler calls below, or the angles read here would mean another
  // rotation when put back.
  m.ToEuler(0, &e.x, &e.y, &e.z);
  return e;
}

// The angle set equal to `angles` (each a whole turn away, or the other
// solution of the same rotation) nearest to the reference.
CVector3<float> MakeContinuous(const CVector3<float>& reference, const CVector3<float>& angles) {
  constexpr float kTurn = 2.0f * 3.14159265358979f;
  // Adds the whole turns that bring `a` closest to `r`. With a = -3.1 and r = 3.1, 6.2 / 6.283
  // rounds to 1, which gives about 3.183, just 0.083 from the reference.
  auto near = [&](float a, float r) { return a + kTurn * std::round((r - a) / kTurn); };
  const CVector3<float> a(near(angles.x, reference.x), near(angles.y, reference.y), near(angles.z, reference.z));
  const float pi = 3.14159265358979f;
  // The same rotation also has angles with x and z half a turn on and y mirrored about a quarter
  // turn. For (pi, 0, pi) against the reference (0, pi, 0) this set comes out at about (0, pi, 0),
  // while the plain one stays about 3 pi away. On a tie the plain set is kept.
  const CVector3<float> b(near(angles.x + pi, reference.x), near(pi - angles.y, reference.y),
                          near(angles.z + pi, reference.z));
  auto distance = [&](const CVector3<float>& v) {
    return std::fabs(v.x - reference.x) + std::fabs(v.y - reference.y) + std::fabs(v.z - reference.z);
  };
  return distance(b) < distance(a) ? b : a;
}

}  // namespace

CEffectorKeyControl::~CEffectorKeyControl() { ReleaseCurves(); }

WString CEffectorKeyControl::GetChannelPath(std::int32_t index) {
  return index >= 0 && index < static_cast<std::int32_t>(kChannelCount) ? WString(kPaths[index]) : WString();
}

// GetChannelCurve hands out counted pointers, so a wrapper can outlive this control. ForgetOwner
// cuts its link back before the control goes away.
void CEffectorKeyControl::ReleaseCurves() {
  for (auto& c : Curves)
    if (c) c->ForgetOwner();
  Curves = {};
}

Result CEffectorKeyControl::BuildCompoundData() {
  const AttributeDescList list = Attributes();
  for (const auto& d : list)
    if (!d) return QV_E_OUT_OF_MEMORY;
  // The names are appended, so a second run on the same control would double the list; Load clears
  // it first.
  for (std::int32_t i : kNameOrder) ChannelNames.push_back(kPaths[i]);
  std::shared_ptr<CCompoundData> block(new (std::nothrow) CCompoundData(0, list));
  if (!block) return QV_E_OUT_OF_MEMORY;
  Block = std::move(block);
  return BuildChannelCurves();
}

Result CEffectorKeyControl::BuildChannelCurves() {
  if (!Block) return QV_E_BAD_DATA;
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    auto curve = std::dynamic_pointer_cast<ZT::RFloatControl>(Block->GetControl(kPaths[i]));
    if (!curve) return QV_E_BAD_DATA;
    CPointer<Curve> holder(new (std::nothrow) Curve(this, std::move(curve)));
    if (!holder) return QV_E_OUT_OF_MEMORY;
    if (Curves[i]) Curves[i]->ForgetOwner();
    Curves[i] = holder;
  }
  return QV_OK;
}

Result CreateEffectorKeyControl(CPointer<CEffectorKeyControl>& out) {
  CPointer<CEffectorKeyControl> c(new (std::nothrow) CEffectorKeyControl);
  if (!c) return QV_E_BAD_DATA;
  QV_TRY(c->BuildCompoundData());
  out = c;
  return QV_OK;
}

CPointer<CEffectorKeyControl::Curve> CEffectorKeyControl::GetChannelCurve(std::uint32_t index) const {
  return index < kChannelCount ? Curves[index] : nullptr;
}

std::set<std::uint32_t> CEffectorKeyControl::GetChannelIndices() {
  std::set<std::uint32_t> all;
  for (std::uint32_t i = 0; i < kChannelCount; ++i) all.insert(i);
  return all;
}

float CEffectorKeyControl::ValueAt(std::uint32_t channel, QVTime time, float empty) const {
  float v = empty;
  if (channel < kChannelCount && Curves[channel]) Curves[channel]->Evaluate(time, v, empty);
  return v;
}

Result CEffectorKeyControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Channels without keys keep the values set here, for example a Pull of 1. This also fails for
  // an Effector out of range, so the table lookup by Effector below stays within bounds.
  QV_TRY(ResetEffectorData());
  Data.T = CVector3<float>(ValueAt(0, time, Data.T.x), ValueAt(1, time, Data.T.y), ValueAt(2, time, Data.T.z));
  const CVector3<float> e0 = EulerOf(Data.R);
  CMatrix3<float> m;
  CMatrix3<float>::FromEuler(m, 0, ValueAt(3, time, e0.x), ValueAt(4, time, e0.y), ValueAt(5, time, e0.z));
  // In this mode the rotation keys are relative to the T-pose, whose rotation is multiplied on the
  // right. SetRotationKey stores m * inverse(T), and (m * inverse(T)) * T gives m back, so the
  // side must be the same in both places.
  if (ReferenceMode == TPoseTranslation)
    if (auto* man = ObjectCast<CIkMan>(GetControlledObject()))
      m = m * man->EffectorTPoseRotationMatrices[static_cast<std::size_t>(Effector)];
  CQuaternion<float>::FromMatrix3(Data.R, m);
  Data.ActiveT = ValueAt(6, time, Data.ActiveT);
  Data.ActiveR = ValueAt(7, time, Data.ActiveR);
  Data.Pull = ValueAt(8, time, Data.Pull);
  Data.Resist = ValueAt(9, time, Data.Resist);
  return QV_OK;
}

// The position is stored as given even in TPoseTranslation mode: the T-pose position is the value
// of an unkeyed channel, not an offset. The rotation is made relative in that mode.
Result CEffectorKeyControl::SetKey(QVTime time, const CVector3<float>& t, const CVector3<float>& euler,
                                   std::int32_t kind) {
  const float values[3] = {t.x, t.y, t.z};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (!Curves[i]) return QV_E_INVALID_ARG;
    QV_TRY(SetChannelValueAtTime(*Curves[i], time, values[i], kind));
  }
  return SetRotationKey(euler, time, ReferenceMode == TPoseTranslation, kind);
}

Result CEffectorKeyControl::SetRotationKey(const CVector3<float>& euler, QVTime time, bool relative,
                                           std::int32_t kind) {
  // This overwrites Data with the rest value, so Data does not hold the evaluated pose again until
  // the next EvaluateRts.
  QV_TRY(ResetEffectorData());
  for (std::uint32_t i = 3; i < 6; ++i)
    if (!Curves[i]) return QV_E_INVALID_ARG;
  const CVector3<float> d = EulerOf(Data.R);
  CVector3<float> current;
  // The present angles are read before a rotation key is written, because MakeContinuous needs
  // them as its reference. Without it, going from 3.1 to -3.1 would interpolate through almost a
  // full turn instead of 0.083.
  QV_TRY(Curves[3]->Evaluate(time, current.x, d.x));
  QV_TRY(Curves[4]->Evaluate(time, current.y, d.y));
  QV_TRY(Curves[5]->Evaluate(time, current.z, d.z));
  CVector3<float> angles = euler;
  if (relative) {
    auto* man = ObjectCast<CIkMan>(GetControlledObject());
    if (man == nullptr) return QV_E_FAIL;
    CMatrix3<float> m, inverse;
    CMatrix3<float>::FromEuler(m, 0, euler.x, euler.y, euler.z);
    man->EffectorTPoseRotationMatrices[static_cast<std::size_t>(Effector)].Inverse(inverse);
    (m * inverse).ToEuler(0, &angles.x, &angles.y, &angles.z);
  }
  angles = MakeContinuous(current, angles);
  const float values[3] = {angles.x, angles.y, angles.z};
  for (std::uint32_t i = 0; i < 3; ++i) QV_TRY(SetChannelValueAtTime(*Curves[3 + i], time, values[i], kind));
  return QV_OK;
}

Result CEffectorKeyControl::ClearKeys() {
  for (auto& c : Curves) {
    if (!c || !c->GetCurve()) continue;
    const Result r = ZT::ToResult(c->GetCurve()->RemoveAllKeys());
    if (r != QV_OK) return r;
    SetModified(true);
  }
  return QV_OK;
}

QVTime CEffectorKeyControl::GetLastKeyTime() const {
  QVTime last = 0;
  if (!Block) return last;
  for (const auto& c : Curves)
    if (c && c->GetCurve()) last = std::max<QVTime>(last, c->GetCurve()->GetLastKeyTime());
  return last;
}

// The curves carry modified flags of their own, so an edit made directly on a curve counts too.
// OnModified passes a change of the flag down to them; otherwise this would stay true after a
// clear.
bool CEffectorKeyControl::IsModified() const {
  return CEffectorBaseControl::IsModified() || (Block && Block->AnyCurveModified());
}

void CEffectorKeyControl::OnModified(bool modified) {
  if (Block) Block->SetCurvesModified(modified);
}

Result CEffectorKeyControl::Clone(CPointer<CBase>& out) const {
  if (!Block) return QV_E_BAD_DATA;
  CPointer<CEffectorKeyControl> copy(new (std::nothrow) CEffectorKeyControl(*this));
  if (!copy) {
    out.Reset();
    return QV_E_BAD_DATA;
  }
  out = copy.Get();
  // The copy gets its own block, then wrappers over that block. If the block's clone is null,
  // BuildChannelCurves reports QV_E_BAD_DATA, and `out` is already set by then.
  copy->Block = std::static_pointer_cast<CCompoundData>(Block->Clone());
  return copy->BuildChannelCurves();
}

Result CEffectorKeyControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CEffectorBaseControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CEffectorKeyControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (Block && t->Block && t != this) QV_TRY(Block->CopyTo(*t->Block));
  if (t != this) {
    t->ChannelNames = ChannelNames;
    t->Pairs = Pairs;
  }
  return QV_OK;
}

Result CEffectorKeyControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CEffectorBaseControl::Load(stream, link, progress));
  ChannelNames.clear();
  // The block must exist before LoadData can fill it. This also puts the default names in
  // ChannelNames, which the stored list replaces below.
  QV_TRY(BuildCompoundData());
  QV_TRY(Block->LoadData(stream, link, progress));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The count comes from the stream, so it is checked before memory is taken for it. The pairs
  // below pass 8, the size of their two 32-bit numbers.
  QV_TRY(CheckStreamCount(stream, count, 4));
  std::vector<WString> names(count);
  for (WString& n : names) QV_TRY(ReadWString(stream, n));
  ChannelNames = std::move(names);
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 8));
  Pairs.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t a = 0;
    std::int32_t b = 0;
    QV_TRY(ReadU32(stream, a));
    QV_TRY(ReadI32(stream, b));
    Pairs.emplace(a, b);
  }
  return BuildChannelCurves();
}

Result CEffectorKeyControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CEffectorBaseControl::Save(stream, progress));
  // A control that was never built stores an empty block, so that its
  // record reads back.
  if (Block) {
    QV_TRY(Block->SaveData(stream, progress));
  } else {
    CCompoundData empty(0, Attributes());
    QV_TRY(empty.SaveData(stream, progress));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ChannelNames.size())));
  for (const WString& n : ChannelNames) QV_TRY(WriteWString(stream, n));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Pairs.size())));
  for (const auto& [a, b] : Pairs) {
    QV_TRY(WriteValue(stream, a));
    QV_TRY(WriteValue(stream, b));
  }
  return QV_OK;
}

Result CEffectorKeyControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CControl::ResolveReferences(stream, link);
  return r == QV_NOTHING ? QV_OK : r;
}

Result CEffectorKeyControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CControl::CollectForSave(stream, context);
  return r == QV_NOTHING ? QV_OK : r;
}

void CEffectorKeyControl::DescribeMembers(IMemberVisitor& v) {
  // One entry per distinct key time over the ten channels.
  std::map<QVTime, std::array<float, kChannelCount>> entries;
  for (std::uint32_t i = 0; i < kChannelCount; ++i) {
    if (!Curves[i] || !Curves[i]->GetCurve()) continue;
    const auto& curve = Curves[i]->GetCurve();
    const std::uint64_t n = curve->GetKeyCount();
    for (std::uint32_t k = 0; k < n; ++k) {
      ZT::RTime t = 0;
      if (ZT::ToResult(curve->GetKeyTime(k, t)) != QV_OK) continue;
      auto [it, added] = entries.try_emplace(static_cast<QVTime>(t));
      if (added) it->second.fill(0.0f);
      // A channel is filled in only where it has a key of its own; elsewhere the entry keeps 0.
      // With channel 6 keyed at 0 and 100 and channel 7 at 100 alone, the entry at 0 shows Rotate
      // Active as 0.
      it->second[i] = ValueAt(i, static_cast<QVTime>(t), 0.0f);
    }
  }
  v.BeginGroup(u"CEffectorKeyControl Member");
  v.EnterGroup();
  v.BeginList(u"Keys", static_cast<std::int32_t>(entries.size()));
  v.EnterGroup();
  std::int32_t index = 0;
  for (auto& [time, values] : entries) {
    v.BeginListItem(index++);
    v.EnterGroup();
    std::int32_t t = time;
    v.MemberInt(u"Time", &t, true);
    v.MemberFloat(u"Translate Active", &values[6], true);
    v.MemberFloat(u"Rotate Active", &values[7], true);
    v.MemberFloat(u"Pull", &values[8], true);
    v.MemberFloat(u"Resist", &values[9], true);
    // The visitor gets the first of three neighbouring floats, so channels 0 to 2 and 3 to 5 must
    // stay side by side in x, y, z order.
    v.MemberVector3(u"Translate", &values[0], true);
    v.MemberVector3(u"Rotate", &values[3], true);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.LeaveGroup();
  CEffectorBaseControl::DescribeMembers(v);
}

std::uint64_t CEffectorKeyControl::GetMemorySize() const {
  std::uint64_t size = CEffectorBaseControl::GetMemorySize() + sizeof(CEffectorKeyControl) -
                       sizeof(CEffectorBaseControl) + Pairs.size() * 16;
  for (const WString& n : ChannelNames) size += 32 + 2 * n.size();
  if (Block) size += Block->GetDataMemoryUsed();
  return size;
}

bool CEffectorKeyControl::HasCustomData() const { return Block != nullptr || CControl::HasCustomData(); }

}  // namespace QV
