/*
 * Simulates a spring that makes a node lag behind its animated pose, and blends the result into
 * the node's local transform. CSpringData drives the stepping: evaluating the control at a chain's
 * root steps the whole chain, parents first, and each step leaves its pose in Simulated and in the
 * control's world records. EvaluateRts then mixes Simulated with the node's own transform by
 * BlendWeight, which the data sets during the step. Velocity, acceleration and previous position
 * persist between steps, so results depend on the sequence of times evaluated. The rest keeps the
 * link to the data consistent and reads several stream layouts.
 */
#include "qv/physics/SpringControl.h"

#include <cmath>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/control/Clip.h"
#include "qv/foundation/AngleMath.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/physics/SpringData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

using V3 = CVector3<float>;
using M3 = CMatrix3<float>;
using M4 = CMatrix4<float>;
using Q = CQuaternion<float>;

// v / |v|, v itself when its length is 0.
V3 Unit(const V3& v) {
  const float l = v.Length();
  return l != 0.0f ? v / l : v;
}

V3 RowTimes(const V3& p, const M3& m) { return m.Transform(p); }

M3 MatrixOf(const Q& q) {
  M3 m;
  Q::ToMatrix3(q, m);
  return m;
}

bool AllFinite(const V3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Runs f on each of the nine parameters in stored order; the first failure
// is answered.
template <class P, class F>
Result EachParameter(P& p, F&& f) {
  // Reading and writing both go through this list, so its order is the stream layout. Moving a
  // line makes stored records unreadable.
  QV_TRY(f(p.Gravity));
  QV_TRY(f(p.MaxLength));
  QV_TRY(f(p.K));
  QV_TRY(f(p.Damp));
  QV_TRY(f(p.Mass));
  QV_TRY(f(p.MaxSpeed));
  QV_TRY(f(p.fNotUsed));
  QV_TRY(f(p.nMoveActivity));
  return f(p.SpringType);
}

Result ReadParameters(CIoStream& stream, SpringParameters& p) {
  return EachParameter(p, [&](auto& v) { return ReadValue(stream, v); });
}

Result WriteParameters(CIoStream& stream, const SpringParameters& p) {
  return EachParameter(p, [&](const auto& v) { return WriteValue(stream, v); });
}

// A u32 count and that many values of `size` bytes, read and dropped.
Result SkipCountedList(CIoStream& stream, std::uint64_t size) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // Checks the count against the stream before anything is allocated. The product below is formed
  // in 64 bits, so a large count can't wrap.
  QV_TRY(CheckStreamCount(stream, n, size));
  std::vector<std::uint8_t> dropped;
  return ReadArray(stream, dropped, static_cast<std::uint64_t>(n) * size);
}

}  // namespace

CSpringControl::CSpringControl() {
  Repeat = RT_CLAMP;
  SlaveMode = SM_CURRENT_WORLD;
}

CSpringControl::CSpringControl(const CSpringControl& other) : CRTSControl(other) { CopySimulationFrom(other); }

// Takes the control off the data's list, which also rebuilds the chains without it.
CSpringControl::~CSpringControl() {
  if (CSpringData* data = GetSpringData()) data->RemoveControl(this);
}

// Leaves out the link to the data: CopyTo and CloneWithMap set that themselves, and a
// copy-constructed control gets none here.
void CSpringControl::CopySimulationFrom(const CSpringControl& other) {
  Parameters = other.Parameters;
  SpringRatio = other.SpringRatio;
  DampRatio = other.DampRatio;
  MassRatio = other.MassRatio;
  Fs = other.Fs;
  Fd = other.Fd;
  vVelocity = other.vVelocity;
  vTarget = other.vTarget;
  a = other.a;
  vPrePos = other.vPrePos;
  Simulated = other.Simulated;
  BlendWeight = other.BlendWeight;
}

Result CSpringControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSpringControl>(out); }

void CSpringControl::SetSpringParameters(const SpringParameters& p) {
  Parameters = p;
  SetModified(true);
}

// Moves the control from its old data to `data`, or just detaches it when `data` is null. Setting
// the same non-null data again answers QV_NOTHING and changes nothing.
Result CSpringControl::SetSpringData(CSpringData* data) {
  CSpringData* old = GetSpringData();
  if (data != nullptr && data == old) return QV_NOTHING;
  if (old != nullptr) QV_TRY(old->RemoveControl(this));
  Data[0].Reset(data);
  if (data != nullptr) {
    auto& list = data->Controls;
    const CSpatial* own = GetSpatial();
    std::size_t at = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Already listed: the link set above is all that was needed, and a second entry would put
      // the control into the chains twice.
      if (list[i].Get() == this) {
        SetModified(true);
        return QV_OK;
      }
      // Picks the place in front of the first entry whose node passes the ancestor test against
      // this node, or the end if there is none. The order matters because RebuildChains finds a
      // node's parent only among entries that come earlier.
      const CSpatial* node = list[i] != nullptr ? list[i]->GetSpatial() : nullptr;
      if (at == list.size() && own != nullptr && node != nullptr && node->IsNodeOrAncestor(own)) at = i;
    }
    try {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), CWatchedPointer<CSpringControl>(this));
    } catch (const std::bad_alloc&) {
      // The list is unchanged when the insert throws, so the link is dropped again to match. The
      // control has left its old data by then and ends up with none.
      Data[0].Reset();
      return QV_E_OUT_OF_MEMORY;
    }
    data->RebuildChains();
    data->SetModified(true);
  }
  SetModified(true);
  return QV_OK;
}

// Time step for the integration, scaled by nMoveActivity: a TimeIntrval of 600 with nMoveActivity
// 2 gives 600 / 6000 * 10 * 2 = 2. Without data it is 0, which stops all motion.
float CSpringControl::StepLength() const {
  const CSpringData* data = GetSpringData();
  const QVTime T = data != nullptr ? data->TimeIntrval : 0;
  return static_cast<float>(Parameters.nMoveActivity) * static_cast<float>(static_cast<double>(T) / 6000.0 * 10.0);
}

void CSpringControl::UpdateWorldFromSimulated(const M3& parentScale, const M3& parentRotate, const M4& parentWorld) {
  TransformToWorldRecords(Simulated, WorldScale, WorldRotate, WorldMatrix);
  const CSpatial* node = GetSpatial();
  ComposeWithParentWorldRecords(WorldScale, WorldRotate, WorldMatrix, parentScale, parentRotate, parentWorld,
                                node != nullptr ? node->Inherited : 0);
}

// Advances a point vTarget in world space that is pulled towards `target`, and writes it to
// Simulated.Translate. Rotation and scale are not simulated here; they stay as last captured from
// the node's basis. With a MassRatio of 0 the integration is skipped, which also avoids dividing
// by it.
void CSpringControl::StepPositionSpring(QVTime, const V3& target, const M3& parentScale, const M3& parentRotate,
                                        const M4& parentWorld, bool restart, bool capture) {
  const CSpatial* node = GetSpatial();
  if (node == nullptr) return;
  if (capture) Simulated = node->Basis;
  if (restart) {
    // A restart puts the point on the target at rest, so the next step begins without a jump.
    Fs = Fd = vVelocity = a = V3();
    vTarget = target;
  } else if (MassRatio != 0.0f) {
    const float dt = StepLength();
    V3& p = vTarget;
    V3& v = vVelocity;
    // Uses the acceleration left by the previous step, and the position then uses the velocity
    // just updated. From rest at 0 with a = 2 and dt = 1, v becomes 2 and p becomes 2 + 1 = 3.
    v = v + a * dt;
    p = p + v * dt + a * dt * dt / 2.0f;
    V3 D = target - p;
    // Limits the stretch: with MaxLength 10 and a target 30 away, p is moved up to 10 from the
    // target along the same line. A MaxLength of 0 holds p on the target.
    if (D.Length() >= Parameters.MaxLength) {
      D = Unit(D) * Parameters.MaxLength;
      p = target - D;
    }
    // Spring pull minus damping, divided by the effective mass. It takes effect in the next step.
    a = (D * (SpringRatio * Parameters.K) - v * (DampRatio * Parameters.Damp)) *
        (1.0f / (Parameters.Mass * MassRatio));
    // A mass of 0 gives no acceleration rather than an unbounded one.
    if (!AllFinite(a)) a = V3();
    // Subtracted after the finite check, so gravity still acts when the mass is 0. It isn't
    // divided by the mass.
    a.z -= Parameters.Gravity;
    V3 local = p;
    // The simulation runs in world space, while Simulated is relative to the parent.
    PointToParentLocalByMatrix(local, parentWorld, node->Inherited);
    Simulated.Translate = local;
  }
  UpdateWorldFromSimulated(parentScale, parentRotate, parentWorld);
}

// Swings `t` about the parent's origin towards -z by the angle between the target direction and
// that direction with the weight added. With direction (1,0,0) and Gravity * Mass * MassRatio = 1,
// the sum is (1,0,-1), a bend of 45 degrees.
void CSpringControl::ApplyGravityBend(CTransform<float>& t, const V3& target, const M3& P, const M4& W) const {
  const V3 d = Unit(target - W.GetTranslation());
  const V3 g = Unit(d + V3(0.0f, 0.0f, -Parameters.Gravity * Parameters.Mass * MassRatio));
  const float theta = SafeAcos(d.Dot(g));
  if (std::fabs(theta) <= 1e-5f) return;
  V3 axis = d.Cross(g);
  // Parallel or opposite directions give no axis, so `t` stays unbent. Written as a negated test,
  // it also stops on NaN.
  if (!(axis.Normalize() > 0.0f)) return;
  M3 M;
  M.MakeAxisAngleRotation3(axis, theta);
  // The bend is computed in world axes; this carries it into the parent's axes, with the transpose
  // serving as the inverse of the rotation P.
  const M3 Mp = P * M * P.Transposed();
  t.Rotate = Q::MakeFromMatrix3(MatrixOf(t.Rotate) * Mp);
  t.Translate = RowTimes(t.Translate, Mp);
}

// Swings the node around its parent instead of moving it freely. The lag comes from vPrePos, the
// world position after the previous step: when the parent moves, that point has a new direction in
// the parent's space. The offset from the rest direction then drives an angular velocity.
void CSpringControl::StepAngleSpring(QVTime, const V3& target, const M3& parentScale, const M3& parentRotate,
                                     const M4& parentWorld, bool restart, bool capture) {
  const CSpatial* node = GetSpatial();
  if (node == nullptr) return;
  if (capture) Simulated = node->Basis;
  if (restart && MassRatio != 0.0f) {
    vVelocity = a = V3();
    if (capture) ApplyGravityBend(Simulated, target, parentRotate, parentWorld);
  } else if (MassRatio != 0.0f) {
    CTransform<float> R = node->Basis;
    // R is the rest pose the spring returns to: the basis pose after the bend by gravity.
    ApplyGravityBend(R, target, parentRotate, parentWorld);
    const float I = SpringRatio * Parameters.K;
    const float J = DampRatio * Parameters.Damp;
    const float m = 1.0f / (Parameters.Mass * MassRatio);
    const float dt = StepLength();
    V3& v = vVelocity;
    v = v + a * dt;
    // Caps the angular speed while keeping its direction.
    if (v.Length() > Parameters.MaxSpeed) v = Unit(v) * Parameters.MaxSpeed;
    V3 step = v * dt;

    // Follow the previous position.
    const M4 Winv = InverseOrIdentity(parentWorld);
    // Both points go into the parent's space, where their directions from its origin can be
    // compared.
    const V3 tl = Winv.TransformCoord(target);
    const V3 pl = Winv.TransformCoord(vPrePos);
    const V3 u = Unit(tl);
    const V3 q = Unit(pl);
    // A point almost at the parent's origin has no usable direction.
    if (tl.Length() >= 1e-5f && pl.Length() >= 1e-5f) {
      const float theta = SafeAcos(u.Dot(q));
      if (std::fabs(theta) > 1e-5f) {
        Q r;
        Q::FromAxisAngle(r, Unit(u.Cross(q)), theta);
        r *= Simulated.Rotate;
        Simulated.Rotate = r;
        Simulated.Translate = RowTimes(Simulated.Translate, MatrixOf(r));
      }
    }

    // Pull towards the rest direction.
    V3 E;
    const V3 c = Unit(R.Translate);
    if (R.Translate.Length() >= 1e-5f && pl.Length() >= 1e-5f) {
      const float theta2 = SafeAcos(q.Dot(c));
      // Close to half a turn from rest, the step grows by the angle above 3: an angle of 3.1
      // lengthens a step of 0.2 to 0.3. A zero step stays zero, as Unit returns it unchanged.
      if (theta2 > 3.0f) step = Unit(step) * (step.Length() + theta2 - 3.0f);
      if (std::fabs(theta2) > 1e-5f) {
        M3 M2;
        M2.MakeAxisAngleRotation3(Unit(q.Cross(c)), theta2);
        // The turn from the previous direction to the rest direction, as three Euler angles,
        // serves as the spring's displacement.
        M2.ToEuler(0, &E.x, &E.y, &E.z);
      }
    }
    a = (E * I - v * J * 0.9f) * m * 0.001f;
    // An infinite or NaN result, such as a mass of 0 can give, would otherwise stay in vVelocity
    // for all later steps.
    if (!AllFinite(a)) a = V3();

    // Turn by the step.
    M3 M3step;
    M3::FromEuler(M3step, 0, step.x, step.y, step.z);
    Q turn;
    Q::FromMatrix3(turn, M3step);
    turn *= Simulated.Rotate;
    Simulated.Rotate = turn;
    Simulated.Translate = RowTimes(Simulated.Translate, M3step);
  }
  UpdateWorldFromSimulated(parentScale, parentRotate, parentWorld);
  // Must follow the world update, as the next step measures its lag from here. It is also recorded
  // on a restart and when MassRatio is 0.
  vPrePos = WorldMatrix.GetTranslation();
}

Result CSpringControl::EvaluateRts(QVTime time) {
  if (!Active) return QV_NOTHING;
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  CSpringData* data = GetSpringData();
  // Only a root steps, and it steps its children along with it. A child evaluated before its root
  // therefore blends the pose of the previous step.
  if (data != nullptr && data->IsChainRoot(this)) QV_TRY(data->StepChain(this, time));
  CSpatial* node = GetSpatial();
  // Without a node there is nothing to blend.
  if (BlendWeight == 0.0f || node == nullptr || !node->IsPlayingUpdate()) {
    CaptureObjectTransform();
    return QV_OK;
  }
  BlendTransformsInto(Local, BlendWeight, node->Local, Simulated);
  UpdateWorldFromLocal();
  return QV_OK;
}

// Hands over to the data, which gathers the nodes of all its listed controls, since one step moves
// the whole chain.
Result CSpringControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  CSpringData* data = GetSpringData();
  return data != nullptr ? data->GatherRtsUpdate(sets, onlyMarked) : QV_NOTHING;
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_WALKS(CSpringControl, CRTSControl, Data)

Result CSpringControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSpringControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CRTSControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CSpringControl>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  clone->MassRatio = MassRatio;
  clone->SpringRatio = SpringRatio;
  clone->DampRatio = DampRatio;
  if (const CSpringData* data = GetSpringData()) {
    CPointer<CBase> dataClone;
    // Cloned through the same map, so that the data and its controls can be matched up when
    // references are remapped.
    const Result d = data->CloneWithMap(dataClone, map, context);
    if (Failed(d)) return d;
    // The clone of the data lists this control until its references are
    // remapped onto the clones.
    clone->Data[0].Reset(ObjectCast<CSpringData>(dataClone.Get()));
  }
  return QV_OK;
}

Result CSpringControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpringControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->CopySimulationFrom(*this);
  // The replaced data is handed to the caller through `displaced`, so this assignment doesn't drop
  // its last reference.
  if (t->Data[0]) displaced.emplace_back(t->Data[0].Get());
  t->Data[0] = Data[0];
  return QV_OK;
}

QV_LOAD_PARTS(CSpringControl, CRTSControl)

Result CSpringControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // Current records hold the parameters, three ratios as factors, and the id of the data. The id
  // is only queued here; ResolveReferences turns it into a pointer.
  if (!legacy) {
    QV_TRY(ReadParameters(stream, Parameters));
    if (v == 209) {
      WString dropped;
      QV_TRY(ReadWString(stream, dropped));
    }
    QV_TRY(ReadValue(stream, SpringRatio));
    QV_TRY(ReadValue(stream, DampRatio));
    QV_TRY(ReadValue(stream, MassRatio));
    return StreamReadObjectReference64(stream, link);
  }
  if (v < 206) {
    // Parameters in a list, ratios as percentages.
    if (v < 201) {
      QV_TRY(SkipCountedList(stream, 4));
      QV_TRY(SkipCountedList(stream, 4));
    }
    QV_TRY(SkipCountedList(stream, v >= 204 ? 8 : 4));
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    // An entry is nine parameters of 4 bytes each, 36 in all.
    QV_TRY(CheckStreamCount(stream, count, 36));
    // Each entry has to be read to keep the stream in place, but only the first is kept. An empty
    // list leaves Parameters as they were.
    for (std::uint32_t i = 0; i < count; ++i) {
      SpringParameters p;
      QV_TRY(ReadParameters(stream, p));
      if (i == 0) Parameters = p;
    }
    if (v < 202) {
      Weight = 100.0f;
      Active = true;
    }
    SpringRatio = DampRatio = 100.0f;
    if (v >= 203) {
      QV_TRY(ReadValue(stream, SpringRatio));
      QV_TRY(ReadValue(stream, DampRatio));
    }
    // Records before 2.05 have no mass ratio of their own, so the control's weight stands in. A
    // Weight of 50 ends up as a MassRatio of 0.5 after the scaling below.
    MassRatio = Weight;
    if (v >= 205) QV_TRY(ReadValue(stream, MassRatio));
  } else {
    if (v == 206) {
      std::uint64_t dropped = 0;
      QV_TRY(ReadU64(stream, dropped));
    }
    QV_TRY(ReadParameters(stream, Parameters));
    QV_TRY(ReadValue(stream, SpringRatio));
    QV_TRY(ReadValue(stream, DampRatio));
    QV_TRY(ReadValue(stream, MassRatio));
    if (v >= 207) QV_TRY(StreamReadObjectReference64(stream, link));
  }
  // Records before 2.08 keep the ratios as percentages, those before 2.06
  // included: 100 is a factor of 1.
  if (v < 208) {
    SpringRatio *= 0.01f;
    DampRatio *= 0.01f;
    MassRatio *= 0.01f;
  }
  if (v < 206) SlaveMode = SM_CURRENT_WORLD;
  return QV_OK;
}

// The condition has to agree with LoadOwnPart about which records queued an id. Taking one too
// many or too few would shift the ids that follow.
Result CSpringControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  // Current records always carry the id; older ones from class 2.07 on.
  if (StreamVersion(stream) > 301 || StoredClassVersion(stream, rtti::CSpringControl) > 206)
    Data[0].Reset(ResolveNextReferenceAs<CSpringData>(stream, link));
  return QV_OK;
}

// Writes the fields in the order the current branch of LoadOwnPart reads them. Velocity and the
// other simulation state are not stored.
Result CSpringControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteParameters(stream, Parameters));
  QV_TRY(WriteValue(stream, SpringRatio));
  QV_TRY(WriteValue(stream, DampRatio));
  QV_TRY(WriteValue(stream, MassRatio));
  return WriteObjectReference(stream, GetSpringData());
}

void CSpringControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kTypes[] = {u"ST_Position", u"ST_Angle"};
  visitor.BeginGroup(u"CSpringControl Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"SpringRatio", &SpringRatio, false);
  visitor.MemberFloat(u"DampRatio", &DampRatio, false);
  visitor.MemberFloat(u"MassRatio", &MassRatio, false);
  visitor.MemberFloat(u"Gravity", &Parameters.Gravity, false);
  visitor.MemberFloat(u"MaxLength", &Parameters.MaxLength, false);
  visitor.MemberFloat(u"K", &Parameters.K, false);
  visitor.MemberFloat(u"Damp", &Parameters.Damp, false);
  visitor.MemberFloat(u"Mass", &Parameters.Mass, false);
  visitor.MemberFloat(u"MaxSpeed", &Parameters.MaxSpeed, false);
  visitor.MemberFloat(u"fNotUsed", &Parameters.fNotUsed, false);
  visitor.MemberInt(u"nMoveActivity", &Parameters.nMoveActivity, false);
  visitor.MemberEnum(u"SpringType", &Parameters.SpringType, kTypes, 2, false);
  visitor.MemberVector3(u"Fs", &Fs.x, true);
  visitor.MemberVector3(u"Fd", &Fd.x, true);
  visitor.MemberVector3(u"vVelocity", &vVelocity.x, true);
  visitor.MemberVector3(u"vTarget", &vTarget.x, true);
  visitor.MemberVector3(u"a", &a.x, true);
  visitor.MemberVector3(u"vPrePos", &vPrePos.x, true);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

void CSpringControl::EnumReferences(IReferenceVisitor& visitor) {
  if (CSpringData* data = GetSpringData()) visitor.Visit(data, true);
  CRTSControl::EnumReferences(visitor);
}

std::uint64_t CSpringControl::GetMemorySize() const { return CRTSControl::GetMemorySize() + 192; }

}  // namespace QV
