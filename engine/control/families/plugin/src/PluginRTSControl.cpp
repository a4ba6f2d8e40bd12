/*
 * Implements a keyframed transform control that hands key storage to a ZT::RTransformControl and
 * drives a spatial's transform from that object's float curves. CreatePluginControl makes the
 * object and gives it its attribute data, then BuildChannelCurves looks up the curves by path and
 * files them in Channels under numbers 0 to 8. Key operations mostly forward to PluginObject,
 * while SetKeyAt writes straight into the channel curves. For playback, EvaluateRts samples those
 * curves into Local and derives the world values, and ApplyRts then passes them on. Whatever
 * replaces the object or its data has to be followed by a rebuild of Channels, or the holders keep
 * referring to the former curves.
 */
#include "qv/plugin/PluginRTSControl.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "qv/curve/CurvePlugin.h"
#include "qv/curve/CurveRTSControl.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/opentelra/ChunkStream.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"

namespace QV {
namespace {

constexpr float kPi = 3.1415927f;

// Channels in binding order (rotation, position, scale) with their paths.
const struct {
  // Doubles as the key in Channels and as the index into the values array of SetKeyAt; EvaluateRts
  // also splits it by range into position (0 to 2), rotation (3 to 5) and scale (6 to 8).
  // Renumbering an entry means changing all three places.
  std::uint32_t Channel;
  const char16_t* Path;
} kBindings[] = {{3, u"Rotation/RotationX"}, {4, u"Rotation/RotationY"}, {5, u"Rotation/RotationZ"},
                 {0, u"Position/PositionX"}, {1, u"Position/PositionY"}, {2, u"Position/PositionZ"},
                 {6, u"Scale/ScaleX"},       {7, u"Scale/ScaleY"},       {8, u"Scale/ScaleZ"}};

// One row per Euler order, giving the first, middle and last axis. Row 3 is {1, 2, 0}, so there Z
// is the middle angle, the one PickClosestEulerSolution mirrors.
const int kAxes[6][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}};

// Indexed by the flag value, whose bits CreatePluginControl tests: 1 rotation, 2 position, 4
// scale. Value 5 is 1 + 4 and so shows RS_ONLY. DescribeMembers passes the count 8 by hand, so it
// must follow any change of length.
const WString kRtsFlagNames[] = {u"", u"R_ONLY", u"T_ONLY ", u"RT_ONLY", u"S_ONLY ", u"RS_ONLY", u"TS_ONLY", u"RTS_ALL"};

// Advances the stream by reading into a throwaway buffer, so a large count costs that much memory
// for a moment.
Result SkipStreamBytes(CIoStream& stream, std::uint64_t count) {
  std::vector<std::uint8_t> skipped;
  return ReadArray(stream, skipped, count);
}

// Normalizes a copy, so the caller's quaternion stays as it was, then goes through a matrix to the
// three angles. out[0] to out[2] correspond to channels 3 to 5 whatever the order; the order only
// changes how the angles are extracted.
void AnglesOfRotation(const CQuaternion<float>& rotation, std::int32_t order, float out[3]) {
  CQuaternion<float> q = rotation;
  CQuaternion<float>::Normalize(q);
  CMatrix3<float> m;
  CQuaternion<float>::ToMatrix3(q, m);
  m.ToEuler(order, &out[0], &out[1], &out[2]);
}

}  // namespace

// Replaces the angles in A with the equivalent set nearest the reference F, so that a new key does
// not make the curves spin through a needless half turn. With order 0, F = (3, 3, 3) and A = (0.1,
// 0.1, 0.1), the direct set is 8.7 away in total; the twin is about (3.24, 3.04, 3.24), only about
// 0.52 away, and wins.
void PickClosestEulerSolution(const float* F, float* A, std::int32_t order) {
  // kAxes has six rows; an order outside 0 to 5 would index past the table.
  if (order < 0 || order > 5) order = 0;
  const int i = kAxes[order][0], j = kAxes[order][1], k = kAxes[order][2];
  float S[3], U[3];
  for (int n = 0; n < 3; ++n) S[n] = UnwrapAngleNear(F[n], A[n]);
  // Three angles about distinct axes have a twin giving the same rotation: add pi to the outer two
  // and take pi minus the middle one.
  U[i] = kPi + S[i];
  U[k] = kPi + S[k];
  U[j] = kPi - S[j];
  // Adding pi can carry an angle away from the reference again, so the twin is unwrapped a second
  // time before the distances are compared.
  for (int n = 0; n < 3; ++n) U[n] = UnwrapAngleNear(F[n], U[n]);
  float dS = 0, dU = 0;
  for (int n = 0; n < 3; ++n) {
    dS += std::fabs(F[n] - S[n]);
    dU += std::fabs(F[n] - U[n]);
  }
  float R[3];
  // The comparison is strict, so a tie keeps the direct solution.
  for (int n = 0; n < 3; ++n) R[n] = dS > dU ? U[n] : S[n];
  // The middle angle at -pi/2 (modulo 2 pi): only the sum of the outer two
  // counts; the last keeps the reference.
  if (std::fabs(std::fmod(kPi / 2 + R[j], 6.2831855f)) < 0.00001f) {
    // Keeps the sum of the outer angles while moving the last one onto its reference. With F[i] =
    // 0.2, F[k] = 0.3, R[i] = 0.5 and R[k] = 0.4, the sum 0.9 stays, R[k] becomes 0.3 and R[i]
    // becomes 0.6.
    const float s = UnwrapAngleNear(F[i] + F[k], R[i] + R[k]);
    R[k] = F[k];
    R[i] = s - F[k];
  }
  for (int n = 0; n < 3; ++n) A[n] = R[n];
}

// Clones the key data instead of sharing the pointer, because AddPluginKey temporarily rewrites
// Key->Time and a shared key would show that change to its other holders. A clone of another type
// leaves Key null.
CPluginKey::CPluginKey(const CPluginKey& other) : Time(other.Time) {
  if (other.Key) Key = std::dynamic_pointer_cast<ZT::RTransformKey>(other.Key->Clone());
}

CPluginKey& CPluginKey::operator=(const CPluginKey& other) {
  if (this != &other) {
    Time = other.Time;
    Key = other.Key ? std::dynamic_pointer_cast<ZT::RTransformKey>(other.Key->Clone()) : nullptr;
  }
  return *this;
}

// The class descriptor is shared but the plug-in object is cloned. Channels are not copied, since
// the other control's holders refer to its own curves and owner; BuildChannelCurves makes new ones
// from the clone and rereads EulerOrder as well.
CPluginRTSControl::CPluginRTSControl(const CPluginRTSControl& other)
    : CKeyframeInterface(other),
      Determinate(other.Determinate),
      RtsFlag(other.RtsFlag),
      KeyableFlag(other.KeyableFlag),
      PluginClass(other.PluginClass),
      EulerOrder(other.EulerOrder) {
  if (other.PluginObject) {
    PluginObject = std::dynamic_pointer_cast<ZT::RTransformControl>(other.PluginObject->Clone());
    BuildChannelCurves();
  }
}

CPluginRTSControl::~CPluginRTSControl() { ReleaseChannels(); }

// Holders are reference counted and can outlive this control, yet each was built with a pointer to
// it. Detaching them before the map is cleared keeps a surviving holder from reaching a destroyed
// owner.
void CPluginRTSControl::ReleaseChannels() {
  for (auto& [channel, holder] : Channels)
    if (holder) holder->ForgetOwner();
  Channels.clear();
}

Result CPluginRTSControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPluginRTSControl>(out); }

// The once flag makes repeated or concurrent calls register the class a single time.
void RegisterPluginControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideClassCreator("CPluginRTSControl", &CPluginRTSControl::CreateInstance);
    RegisterClassCreator("CPluginRTSControl", &CPluginRTSControl::CreateInstance);
  });
}

// Builds the object for desc, or for the factory's default transform class when desc is null. The
// attribute block and the new object are both obtained before the old object is released, so a
// failure up to that point leaves the old object and its channels in place.
Result CPluginRTSControl::CreatePluginControl(const CClassDesc* desc, std::int32_t rtsFlag) {
  if (desc == nullptr) desc = CClassFactory::Instance().GetDefaultClass(CR_TRANSFORM_CONTROL);
  if (desc == nullptr) return QV_E_FAIL;
  RtsFlag = rtsFlag;
  PluginClass = desc;
  AttributeDescList kept;
  for (const auto& d : desc->GetAttributes()) {
    if (!d) continue;
    // Drops the attributes whose bit is clear. With rtsFlag 5 (binary 101) rotation and scale stay
    // and position goes; attributes of other types are kept regardless. A dropped attribute later
    // simply yields no channel.
    if (d->GetType() == ZT::AT_POSITION && (rtsFlag & 2) == 0) continue;
    if (d->GetType() == ZT::AT_ROTATION && (rtsFlag & 1) == 0) continue;
    if (d->GetType() == ZT::AT_SCALE && (rtsFlag & 4) == 0) continue;
    kept.push_back(d);
  }
  std::shared_ptr<CCompoundData> block;
  try {
    block = std::make_shared<CCompoundData>(0, kept);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  ZT::RObject* made = desc->Create();
  auto* control = dynamic_cast<ZT::RTransformControl*>(made);
  if (control == nullptr) {
    // Nothing owns the created object yet, so one of the wrong type must be deleted here; for a
    // null result the delete does nothing.
    delete made;
    return QV_E_OUT_OF_MEMORY;
  }
  // Channels of the previous object would keep curves it no longer uses.
  ReleaseChannels();
  PluginObject.reset(control);
  // The data has to be attached before BuildChannelCurves, which finds the curves through the
  // object's data block.
  PluginObject->SetAttribute(block);
  return BuildChannelCurves();
}

// Paths without a control are skipped, so a control limited to rotation ends up with channels 3 to
// 5 only. A control that exists but is not a float curve ends the build with QV_E_BAD_DATA,
// leaving the channels bound so far. Calling it again replaces holders channel by channel but does
// not drop channels whose path has gone; ReleaseChannels does that.
Result CPluginRTSControl::BuildChannelCurves() {
  if (!PluginObject) return QV_NOTHING;
  const std::shared_ptr<ZT::RDataBlock>& block = PluginObject->GetData();
  for (const auto& b : kBindings) {
    auto control = block ? block->GetControl(b.Path) : nullptr;
    if (!control) continue;
    auto curve = std::dynamic_pointer_cast<ZT::RFloatControl>(control);
    if (!curve) return QV_E_BAD_DATA;
    auto* holder = new (std::nothrow) Curve(this, curve);
    if (holder == nullptr) return QV_E_OUT_OF_MEMORY;
    // Takes hold of the new object before the map is touched, so it is released if the insertion
    // throws.
    CPointer<Curve> kept(holder);
    auto it = Channels.find(b.Channel);
    if (it != Channels.end() && it->second) it->second->ForgetOwner();
    Channels[b.Channel] = kept;
  }
  std::int32_t order = 0;
  PluginObject->GetEulerOrder(order);
  EulerOrder = order;
  return QV_OK;
}

// Returns a borrowed pointer, or null for an unbound channel. Channels keeps the holder alive, so
// the pointer should not be kept across a rebuild or ReleaseChannels.
CPluginRTSControl::Curve* CPluginRTSControl::GetChannelCurve(std::uint32_t channel) const {
  auto it = Channels.find(channel);
  return it == Channels.end() ? nullptr : it->second.Get();
}

// Reaches any float curve by its path, not just the nine bound ones. The holder is not entered in
// Channels, so ReleaseChannels does not detach it, and out is assigned only on success.
Result CPluginRTSControl::MakeChannelCurve(const WString& path, CPointer<ObjectCurve>& out) {
  if (!PluginObject || !PluginObject->GetData()) return QV_E_BAD_DATA;
  auto curve = std::dynamic_pointer_cast<ZT::RFloatControl>(PluginObject->GetData()->GetControl(path));
  if (!curve) return QV_E_BAD_DATA;
  auto* holder = new (std::nothrow) ObjectCurve(&PluginObject, curve);
  if (holder == nullptr) return QV_E_OUT_OF_MEMORY;
  out = CPointer<ObjectCurve>(holder);
  return QV_OK;
}

bool CPluginRTSControl::HasAttributeData() const { return PluginObject && PluginObject->GetData(); }

// ---------------------------------------------------------------- plug-in keys

Result CPluginRTSControl::FindPluginKey(QVTime time, std::int32_t& index) const {
  if (!PluginObject) return QV_E_FAIL;
  const ZT::RTime t = time;
  return PluginObject->FindKey(t, index).Succeeded ? QV_OK : QV_E_FAIL;
}

// key.Time is the input as well as an output; on failure the key is left unchanged.
Result CPluginRTSControl::GetPluginKeyAtTime(CPluginKey& key) const {
  if (!PluginObject) return QV_E_FAIL;
  std::shared_ptr<ZT::RKey> got;
  const ZT::RTime t = key.Time;
  if (!PluginObject->GetKeyAtTime(t, got).Succeeded) return QV_E_FAIL;
  auto k = std::dynamic_pointer_cast<ZT::RTransformKey>(got);
  if (!k) return QV_E_FAIL;
  // The time must be read before the pointer is moved away on the next line, since k is null
  // afterwards.
  key.Time = k->Time;
  key.Key = std::move(k);
  return QV_OK;
}

Result CPluginRTSControl::GetPluginKey(std::uint64_t index, CPluginKey& key) const {
  // Rejects indices that the cast below would wrap: 4294967296 would become 0 and return the first
  // key.
  if (!PluginObject || index > UINT32_MAX) return QV_E_FAIL;
  std::shared_ptr<ZT::RKey> got;
  if (!PluginObject->GetKey(static_cast<std::uint32_t>(index), got).Succeeded) return QV_E_FAIL;
  auto k = std::dynamic_pointer_cast<ZT::RTransformKey>(got);
  if (!k) return QV_E_FAIL;
  key.Time = k->Time;
  key.Key = std::move(k);
  return QV_OK;
}

Result CPluginRTSControl::AddPluginKey(CPluginKey key) {
  if (!PluginObject) return QV_E_FAIL;
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  if (key.Key) {
    const ZT::RTime kept = key.Key->Time;
    // The object reads the time from the key itself, so it is set for the call and then put back,
    // because the key data may still be shared with whoever passed it in.
    key.Key->Time = key.Time;
    PluginObject->SetKey(*key.Key);
    key.Key->Time = kept;
  }
  SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- key interface

std::uint64_t CPluginRTSControl::GetKeyCount() const { return PluginObject ? PluginObject->GetKeyCount() : 0; }

Result CPluginRTSControl::GetKeyTime(std::uint64_t index, QVTime& time) const {
  if (!PluginObject) return QV_E_BAD_DATA;
  ZT::RTime t = 0;
  if (index > UINT32_MAX || !PluginObject->GetKeyTime(static_cast<std::uint32_t>(index), t).Succeeded) return QV_E_FAIL;
  time = t;
  return QV_OK;
}

Result CPluginRTSControl::MoveKey(QVTime time, QVTime delta) {
  if (!PluginObject) return QV_E_BAD_DATA;
  SetModified(true);
  const ZT::RTime t = time, d = delta;
  return PluginObject->MoveKey(t, d).Succeeded ? QV_OK : QV_E_FAIL;
}

Result CPluginRTSControl::ShiftKeys(QVTime delta) {
  if (!PluginObject) return QV_E_BAD_DATA;
  const ZT::RTime d = delta;
  if (!PluginObject->OffsetKeys(d).Succeeded) return QV_E_FAIL;
  SetModified(true);
  return QV_OK;
}

// Both ends are left out when exclusive is set and both are included otherwise. For keys at 0, 10
// and 20 and the range 0 to 20, the exclusive form removes only 10, the inclusive form all three.
Result CPluginRTSControl::RemoveKeysInRange(QVTime start, QVTime end, bool exclusive) {
  const std::uint64_t n = GetKeyCount();
  if (n == 0) return QV_NOTHING;
  // Walks from the last key down, because each removal shifts the indices of the keys behind it.
  // The test before the decrement ends the unsigned loop at 0 without wrapping.
  for (std::uint64_t i = n; i-- > 0;) {
    QVTime e = 0;
    if (GetKeyTime(i, e) != QV_OK) continue;
    if (exclusive ? (start < e && e < end) : (start <= e && e <= end)) RemoveKey(e);
  }
  SetModified(true);
  return QV_OK;
}

Result CPluginRTSControl::RemoveKey(QVTime time) {
  if (!PluginObject) return QV_E_BAD_DATA;
  SetModified(true);
  const ZT::RTime t = time;
  PluginObject->RemoveKey(t);
  return QV_OK;
}

Result CPluginRTSControl::RemoveAllKeys() {
  if (!PluginObject) return QV_E_BAD_DATA;
  PluginObject->RemoveAllKeys();
  SetModified(true);
  return QV_OK;
}

// Appends to KeyBuffer, so keys from several calls add up until ClearKeyBuffer. Only the outer
// Time is remapped; AddPluginKey carries it into the key data later. A key at 100 with a remap
// that subtracts 100 is stored at 0, and PasteKeyBuffer(250) then puts it at 250.
Result CPluginRTSControl::CopyKeyToBuffer(QVTime time, const std::function<QVTime(QVTime)>& remap) {
  for (std::uint64_t i = 0; i < GetKeyCount(); ++i) {
    CPluginKey key;
    QV_TRY(GetPluginKey(i, key));
    if (key.Time != time) continue;
    key.Time = remap ? remap(key.Time) : key.Time;
    try {
      KeyBuffer.push_back(key);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

Result CPluginRTSControl::PasteKeyBuffer(QVTime offset) {
  for (const CPluginKey& k : KeyBuffer) {
    // Works on a copy so that the buffer keeps its times and can be pasted again at another
    // offset. If a key fails, those already added stay.
    CPluginKey copy = k;
    copy.Time += offset;
    QV_TRY(AddPluginKey(std::move(copy)));
  }
  return QV_OK;
}

Result CPluginRTSControl::ClearKeyBuffer() {
  KeyBuffer.clear();
  return QV_OK;
}

Result CPluginRTSControl::SetKeyTransitionType(QVTime time, std::int32_t type) {
  if (!PluginObject) return QV_E_BAD_DATA;
  SetModified(true);
  const ZT::RTime t = time;
  return PluginObject->SetKeyTypeAndWeight(t, type, -1.0f).Succeeded ? QV_OK : QV_E_FAIL;
}

Result CPluginRTSControl::SetKeyTransitionStrength(QVTime time, float strength) {
  if (!PluginObject) return QV_E_BAD_DATA;
  SetModified(true);
  const ZT::RTime t = time;
  return PluginObject->SetKeyTypeAndWeight(t, -2, strength).Succeeded ? QV_OK : QV_E_FAIL;
}

// Value and time are filled in before the transition is examined, so a key of type 36 or weight -1
// returns QV_E_FAIL with both already set. SampleKey treats the same case as success and
// substitutes a default transition.
Result CPluginRTSControl::GetKey(std::uint64_t index, CRtsKey& key) const {
  if (!PluginObject) return QV_E_BAD_DATA;
  ZT::RTime t = 0;
  if (index > UINT32_MAX || !PluginObject->GetKeyTime(static_cast<std::uint32_t>(index), t).Succeeded) return QV_E_FAIL;
  PluginObject->Evaluate(t, key.Value);
  key.Time = t;
  const std::int32_t type = PluginObject->GetKeyTypeAt(t);
  if (type != 36) {
    const float weight = PluginObject->GetKeyWeightAt(t);
    if (weight != -1.0f) {
      key.TransitionType = type;
      key.TransitionStrength = weight;
      return QV_OK;
    }
  }
  return QV_E_FAIL;
}

// Reports QV_OK with index 0 both for the first key and when nothing was found; FindPluginKey is
// the one that tells these cases apart.
Result CPluginRTSControl::FindKey(QVTime time, std::uint64_t& index) const {
  index = 0;
  std::int32_t i = 0;
  const ZT::RTime t = time;
  if (PluginObject && PluginObject->FindKey(t, i).Succeeded && i > 0) index = static_cast<std::uint64_t>(i);
  return QV_OK;
}

Result CPluginRTSControl::SetKey(CRtsKey key) {
  return SetKeyAt(key.Time, key.Value, key.TransitionType, key.TransitionStrength);
}

// Splits the transform into nine floats and writes each bound channel's curve at the given time;
// parts without a channel are dropped. The rotation is first turned into the Euler angles closest
// to what the curves already give at that time, so neighbouring keys interpolate without jumps.
Result CPluginRTSControl::SetKeyAt(QVTime time, const CTransform<float>& value, std::int32_t type, float) {
  if (IsTargetWithoutPlayingUpdate()) time = 0;
  Determinate = value.Sign;
  // Stays at zero unless all three rotation channels exist, as a partial reference could not be
  // compared with a full set of angles.
  float reference[3] = {0, 0, 0};
  Curve* rot[3] = {GetChannelCurve(3), GetChannelCurve(4), GetChannelCurve(5)};
  if (rot[0] && rot[1] && rot[2])
    for (int n = 0; n < 3; ++n) rot[n]->Evaluate(time, reference[n], 0.0f);
  float angles[3];
  AnglesOfRotation(value.Rotate, EulerOrder, angles);
  PickClosestEulerSolution(reference, angles, EulerOrder);
  // The order must match the channel numbers, since the loop below picks values[channel]: channel
  // 4 takes angles[1], channel 8 takes Scale.z.
  const float values[9] = {value.Translate.x, value.Translate.y, value.Translate.z, angles[0],   angles[1],
                           angles[2],         value.Scale.x,     value.Scale.y,     value.Scale.z};
  for (const auto& [channel, holder] : Channels)
    if (holder && channel < 9 && SetChannelValueAtTime(*holder, time, values[channel], type) == QV_OK) SetModified(true);
  // The curves were written directly, behind the object's back, so a CCurveRTSControl must be told
  // of the new key time separately.
  if (auto* curves = dynamic_cast<CCurveRTSControl*>(PluginObject.get())) curves->AddKeyTime(time);
  return QV_OK;
}

Result CPluginRTSControl::SampleKey(CRtsKey& key) {
  if (!PluginObject) return QV_OK;
  const ZT::RTime t = key.Time;
  PluginObject->Evaluate(t, key.Value);
  const std::int32_t type = PluginObject->GetKeyTypeAt(t);
  const float weight = PluginObject->GetKeyWeightAt(t);
  if (type == 36 || weight == -1.0f) {
    key.TransitionType = -1;
    key.TransitionStrength = 50.0f;
  } else {
    key.TransitionType = type;
    key.TransitionStrength = weight;
  }
  return QV_OK;
}

Result CPluginRTSControl::GetKeyTransform(std::uint64_t index, CTransform<float>& value) const {
  if (!PluginObject) return QV_E_BAD_DATA;
  ZT::RTime t = 0;
  if (index > UINT32_MAX || !PluginObject->GetKeyTime(static_cast<std::uint32_t>(index), t).Succeeded) return QV_E_FAIL;
  PluginObject->Evaluate(t, value);
  return QV_OK;
}

// Samples through the plug-in object rather than through Channels, after ToLocalTime has mapped
// the time using the last key time. Without an object it reports QV_OK and leaves out untouched.
Result CPluginRTSControl::Evaluate(QVTime time, CTransform<float>& out) {
  if (!PluginObject) return QV_OK;
  std::int32_t loops = 0;
  const ZT::RTime t = ToLocalTime(time, GetLastKeyTime(), loops);
  PluginObject->Evaluate(t, out);
  return QV_OK;
}

Result CPluginRTSControl::SetKeyTransform(std::uint64_t index, const CTransform<float>& value) {
  if (!PluginObject) return QV_E_BAD_DATA;
  ZT::RTime t = 0;
  if (index > UINT32_MAX || !PluginObject->GetKeyTime(static_cast<std::uint32_t>(index), t).Succeeded) return QV_E_FAIL;
  PluginObject->SetKeyValue(static_cast<std::uint32_t>(index), value);
  SetModified(true);
  return QV_OK;
}

Result CPluginRTSControl::ReserveKeys(std::uint64_t count) {
  for (const auto& [channel, holder] : Channels)
    if (holder && holder->GetCurve())
      if (ZT::RStatus s = holder->GetCurve()->ReserveKeys(count); !s.Succeeded) return ZT::ToResult(s);
  return QV_OK;
}

// ---------------------------------------------------------------- evaluation

QVTime CPluginRTSControl::GetLastKeyTime() const {
  // Starting from 0 makes this the result when no curve is bound and also when all keys lie at
  // negative times.
  QVTime last = 0;
  for (const auto& [channel, holder] : Channels)
    if (holder && holder->GetCurve()) last = std::max<QVTime>(last, holder->GetCurve()->GetLastKeyTime());
  return last;
}

// Supplies the values that channels without a curve will keep. In a SlaveMode other than the two
// tested, Local carries over from the previous evaluation. The sign comes from Determinate,
// because no channel holds it.
void CPluginRTSControl::CaptureObjectTransform() {
  CSpatial* s = GetSpatial();
  if (s == nullptr) {
    Local = CTransform<float>::Identity();
    return;
  }
  if (SlaveMode == SM_DEFAULT_BASIS) Local = s->Basis;
  else if (SlaveMode == SM_IDENTITY_LOCAL) Local = CTransform<float>::Identity();
  Local.Sign = Determinate;
}

Result CPluginRTSControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (base != QV_OK) return base;
  // Holds a second reference so that the object outlives this evaluation even if PluginObject is
  // replaced during it.
  const std::shared_ptr<ZT::RTransformControl> held = PluginObject;
  CaptureObjectTransform();
  // One rotation channel is enough to need the Euler path; with none, Local.Rotate is left alone
  // and avoids a lossy round trip through angles.
  const bool rotation = Channels.count(3) || Channels.count(4) || Channels.count(5);
  float angles[3] = {0, 0, 0};
  if (rotation) AnglesOfRotation(Local.Rotate, EulerOrder, angles);
  for (const auto& [channel, holder] : Channels) {
    if (!holder || channel > 8) continue;
    float* target = channel < 3 ? &(&Local.Translate.x)[channel]
                    : channel < 6 ? &angles[channel - 3]
                                  : &(&Local.Scale.x)[channel - 6];
    // Starts from the captured value, so a curve that writes nothing leaves that component as it
    // was. If only channel 3 is bound, the other two angles still come from the captured rotation.
    float v = *target;
    holder->Evaluate(time, v, *target);
    *target = v;
  }
  if (rotation) {
    // Recomposes with the same EulerOrder used to take the angles apart; a different order would
    // turn even unanimated angles into another rotation.
    CMatrix3<float> m;
    CMatrix3<float>::FromEuler(m, EulerOrder, angles[0], angles[1], angles[2]);
    CQuaternion<float>::FromMatrix3(Local.Rotate, m);
  }
  // Has to come last, since the world values are derived from the finished Local.
  UpdateWorldFromLocal();
  return QV_OK;
}

Result CPluginRTSControl::ApplyRts() {
  if (!Active) return QV_NOTHING;
  // An Offset callback takes the results in place of the spatial, which is then not written here.
  if (Offset) return Offset(Local, WorldScale, WorldRotate, WorldMatrix);
  CSpatial* s = GetSpatial();
  if (s == nullptr) return QV_NOTHING;
  s->Local = Local;
  s->WorldScale = WorldScale;
  s->WorldRotate = WorldRotate;
  s->WorldMatrix = WorldMatrix;
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CPluginRTSControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The target's object is recreated only if it has none or is of another class; otherwise its
// existing object receives the data.
Result CPluginRTSControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CPluginRTSControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->RtsFlag = RtsFlag;
  t->KeyableFlag = KeyableFlag;
  t->Determinate = Determinate;
  if (PluginClass != nullptr && (!t->PluginObject || t->PluginClass != PluginClass))
    QV_TRY(t->CreatePluginControl(PluginClass, RtsFlag));
  t->PluginClass = PluginClass;
  if (PluginObject && t->PluginObject) PluginObject->CopyDataTo(*t->PluginObject);
  return QV_OK;
}

// No object counts as success with no bytes. On a failed save the bytes gathered so far are still
// handed out, so the result must be checked before they are used.
bool CPluginRTSControl::PluginBytes(std::vector<std::uint8_t>& out) const {
  out.clear();
  if (!PluginObject) return true;
  QVSave save;
  save.Init();
  const bool ok = PluginObject->Save(&save).Succeeded;
  save.GetRawData(out);
  return ok;
}

// The write order is the format Load reads back: base part, class id, both flags, the
// length-prefixed plug-in bytes, a flag with the attribute data, and Determinate. The length is
// written only when an object exists, which matches Load reading it only after it has created one.
Result CPluginRTSControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  const WString id = PluginClass ? PluginClass->GetIdString() : WString();
  QV_TRY(WriteWString(stream, id));
  QV_TRY(WriteValue(stream, RtsFlag));
  QV_TRY(WriteValue(stream, KeyableFlag));
  if (PluginObject) {
    std::vector<std::uint8_t> bytes;
    if (!PluginBytes(bytes)) return QV_E_FAIL;
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(bytes.size())));
    if (!bytes.empty()) QV_TRY(stream.Write(bytes.data(), bytes.size()));
  }
  const bool data = HasAttributeData();
  QV_TRY(WriteBool8(stream, data));
  if (data) {
    auto* block = dynamic_cast<const CDataBlock*>(PluginObject->GetData().get());
    if (block == nullptr) return QV_E_BAD_DATA;
    QV_TRY(block->SaveData(stream, progress));
  }
  return WriteValue(stream, Determinate);
}

Result CPluginRTSControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified name bypasses virtual dispatch, so a derived class's Load is not entered from
  // here.
  return CPluginRTSControl::Load(stream, link, progress);
}

// Versions up to 100 use LoadOldFormat, 102 added KeyableFlag and 103 added Determinate. A version
// 101 record therefore gets RTS_ALL and keeps the current Determinate; a version above the class's
// own is refused.
Result CPluginRTSControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CRTSControl::Load(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, rtti::CPluginRTSControl);
  if (v > rtti::CPluginRTSControl.Version()) return QV_E_TOO_NEW;
  if (v <= 100) return LoadOldFormat(stream, link, progress);
  WString id;
  QV_TRY(ReadWString(stream, id));
  QV_TRY(ReadValue(stream, RtsFlag));
  KeyableFlag = RTS_ALL;
  if (v >= 102) QV_TRY(ReadValue(stream, KeyableFlag));
  const CClassDesc* desc = id.empty() ? nullptr : CClassFactory::Instance().GetClassDescByIDString(id);
  if (desc == nullptr) {
    // Nothing here can read what a class we do not have wrote: the rest of
    // the record is passed over and the control stays unbound.
    const std::uint64_t left = StreamBytesLeft(stream);
    // UINT64_MAX is taken as an unknown remainder, which cannot be skipped.
    if (left == UINT64_MAX) return QV_E_BAD_DATA;
    return SkipStreamBytes(stream, left);
  }
  CreatePluginControl(desc, RtsFlag);
  if (PluginObject) {
    std::uint32_t m = 0;
    QV_TRY(ReadValue(stream, m));
    std::vector<std::uint8_t> bytes;
    QV_TRY(ReadArray(stream, bytes, m));
    if (!bytes.empty()) {
      QVLoad load(std::move(bytes));
      PluginObject->Load(&load);
    }
  }
  bool data = false;
  QV_TRY(ReadBool8(stream, data));
  if (data) {
    if (HasAttributeData()) {
      if (!PluginObject->LoadData(stream, &link, progress).Succeeded) return QV_E_BAD_DATA;
    } else {
      // With nowhere to put the attribute data, it is still read into a temporary block, so that
      // Determinate is then read from the right position.
      CCompoundData sink(nullptr);
      QV_TRY(sink.LoadData(stream, link, progress));
    }
  }
  if (v >= 103) QV_TRY(ReadValue(stream, Determinate));
  // Repeated after CreatePluginControl because loading may have replaced the curves or changed the
  // Euler order the channels were built from.
  return BuildChannelCurves();
}

// Old records name the class by a number instead of a string and hold no plug-in bytes or
// Determinate. Unlike in Load, an unknown class is an error here rather than a record to pass
// over.
Result CPluginRTSControl::LoadOldFormat(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  std::uint64_t classId = 0;
  QV_TRY(ReadValue(stream, classId));
  QV_TRY(ReadValue(stream, RtsFlag));
  KeyableFlag = RTS_ALL;
  auto& factory = CClassFactory::Instance();
  const CClassDesc* desc = classId == kCurveRtsClassId ? factory.GetClassDescByIDString(u"QVCurve/CurveRTSControl")
                                                       : factory.GetClassDescByID(classId);
  if (desc == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CreatePluginControl(desc, RtsFlag));
  bool data = false;
  QV_TRY(ReadBool8(stream, data));
  if (data) {
    if (auto* block = dynamic_cast<CDataBlock*>(PluginObject->GetData().get())) {
      QV_TRY(block->LoadData(stream, link, progress));
      // The key times follow the loaded curves.
      PluginObject->RebuildKeyTimes();
    }
  }
  return QV_OK;
}

void CPluginRTSControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPluginControl Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"RTS Flag", &RtsFlag, kRtsFlagNames, 8, false);
  visitor.MemberEnum(u"Keyable Flag", &KeyableFlag, kRtsFlagNames, 8, false);
  visitor.MemberFloat(u"Determinate", &Determinate, false);
  if (PluginClass != nullptr) {
    visitor.MemberText(u"Plugin ID", PluginClass->GetPluginName());
    visitor.MemberText(u"Class Name", PluginClass->GetClassName());
  }
  // The visitor counts list items in 32 bits, so a larger key count is capped.
  const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(GetKeyCount(), INT32_MAX));
  visitor.BeginList(u"Rts Keys", n);
  visitor.EnterGroup();
  for (std::int32_t i = 0; i < n; ++i) {
    CRtsKey key;
    GetKey(static_cast<std::uint64_t>(i), key);
    visitor.BeginListItem(i);
    key.DescribeMembers(visitor);
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CPluginRTSControl::GetMemorySize() const {
  // The base size already contains sizeof(CRTSControl), so only the difference is added. The
  // object itself is an estimate: with 10 keys it counts 256 + 640 = 896 bytes.
  std::uint64_t n = CRTSControl::GetMemorySize() + sizeof(CPluginRTSControl) - sizeof(CRTSControl);
  if (PluginClass) n += 2 * PluginClass->GetIdString().size();
  if (PluginObject) n += 256 + 64 * PluginObject->GetKeyCount();
  if (HasAttributeData())
    if (auto* block = dynamic_cast<const CDataBlock*>(PluginObject->GetData().get())) n += block->GetDataMemoryUsed();
  return n;
}

// Edits can be recorded in three places: this control, the plug-in object, or a curve changed
// directly through its holder.
bool CPluginRTSControl::IsModified() const {
  if (CKeyframeInterface::IsModified()) return true;
  if (!PluginObject) return false;
  if (PluginObject->Modified) return true;
  for (const auto& [channel, holder] : Channels)
    if (holder && holder->GetCurve() && holder->GetCurve()->Modified) return true;
  return false;
}

// Spreads the flag to the same places IsModified looks at; clearing only the control's own flag
// would leave it reporting a change.
void CPluginRTSControl::OnModified(bool flag) {
  CKeyframeInterface::OnModified(flag);
  if (!PluginObject) return;
  PluginObject->Modified = flag ? 1 : 0;
  for (const auto& [channel, holder] : Channels)
    if (holder && holder->GetCurve()) holder->GetCurve()->Modified = flag ? 1 : 0;
}

}  // namespace QV
