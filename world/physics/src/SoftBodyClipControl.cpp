/*
 * Plays soft body clips in sequence on one geometry, taking positions from the source control
 * behind the clip key at the current time. EvaluateData finds the key, runs its source through
 * RunKey and fills RealtimeXYZ with the source's positions, whole or blended with the mesh or the
 * next clip. RealtimeData says whether RealtimeXYZ holds a result, so a QV_OK with the flag still
 * false means that the mesh keeps its own shape. EvaluateRts sets the geometry's flags from
 * CoverageAt, which judges the time without running a source.
 */
#include "qv/physics/SoftBodyClipControl.h"

#include <cmath>
#include <mutex>
#include <new>

#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"

namespace QV {

namespace {

// Brings the geometry's world positions up to date.
void Refresh(CGeometry& g) {
  if (!g.IsWorldXYZUpdated()) g.UpdateWorldXYZ(false);
}

}  // namespace

// The clip base is built anew for this object instead of being copied, and then the keys are taken
// over. RealtimeData starts false because the copy has not been evaluated yet.
CPhysicsSoftClipControl::CPhysicsSoftClipControl(const CPhysicsSoftClipControl& other)
    : CPhysicsSoftBaseControl(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
  RealtimeData = false;
  Keys = other.Keys;
}

Result CPhysicsSoftClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPhysicsSoftClipControl>(out);
}

Result CPhysicsSoftClipControl::AddLayer(CPhysicsSoftBaseControl* control, bool isStatic) {
  return AddClip(control, isStatic);
}

Result CPhysicsSoftClipControl::ReplaceLayer(std::size_t index, CPhysicsSoftBaseControl* control) {
  return SetLayerAt(index, control);
}

CGeometry* CPhysicsSoftClipControl::Geometry() const { return ObjectCast<CGeometry>(GetControlledObject()); }

CPhysicsSoftBaseControl* CPhysicsSoftClipControl::LayerOf(const CClipKey& k) const {
  return ObjectCast<CPhysicsSoftBaseControl>(SourceOf(k));
}

// Brings the key's source to d ticks after the key's start. A key without a source gives a null
// out and QV_OK, and a result such as QV_NOTHING also becomes QV_OK, so callers must look at out
// and its RealtimeData, not at the result alone.
Result CPhysicsSoftClipControl::RunKey(const CClipKey& k, QVTime d, CPhysicsSoftBaseControl*& out) {
  out = LayerOf(k);
  if (out == nullptr) return QV_OK;
  const Result r = out->UpdateData(ToSourceTime(d, k));
  return Failed(r) ? r : QV_OK;
}

// Takes the source's positions unblended, and with them the source's vertex count, which may
// differ from the mesh's. EvaluateData restores the mesh's size on its next run.
Result CPhysicsSoftClipControl::CopyFrom(const CPhysicsSoftBaseControl* c) {
  if (c == nullptr || !c->RealtimeData) return QV_OK;
  if (c != this) {
    try {
      RealtimeXYZ = c->RealtimeXYZ;
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // Set after the copy, so that a failed allocation does not announce positions.
  RealtimeData = true;
  return QV_OK;
}

// Weight 0 gives x and weight 1 gives y: with a.x = 2, b.x = 6 and w = 0.25 the result is 3. The
// weight is not clamped here, and RealtimeXYZ must already have the mesh's size.
Result CPhysicsSoftClipControl::Blend(const CVector3<float>* x, std::size_t nx, const CVector3<float>* y,
                                      std::size_t ny, float w) {
  const std::size_t n = RealtimeXYZ.size();
  // Sources of another size than the mesh give no positions to blend.
  if (nx != n || ny != n) return QV_OK;
  for (std::size_t v = 0; v < n; ++v) {
    const CVector3<float> a = x[v];
    const CVector3<float> b = y[v];
    RealtimeXYZ[v] = CVector3<float>(a.x + w * (b.x - a.x), a.y + w * (b.y - a.y), a.z + w * (b.z - a.z));
  }
  RealtimeData = true;
  return QV_OK;
}

// With fromGeometry the weight leads from the mesh's shape into the clip; without it, from the
// clip back to the mesh.
Result CPhysicsSoftClipControl::BlendWithGeometry(CGeometry& g, const CPhysicsSoftBaseControl* c,
                                                  bool fromGeometry, float w) {
  if (c == nullptr || !c->RealtimeData) return QV_OK;
  // The update comes before the pointer and the size are read, so both describe the refreshed
  // positions.
  Refresh(g);
  const CVector3<float>* gp = g.WorldXYZ.GetData();
  const std::size_t gn = g.WorldXYZ.size();
  const CVector3<float>* cp = c->RealtimeXYZ.data();
  const std::size_t cn = c->RealtimeXYZ.size();
  return fromGeometry ? Blend(gp, gn, cp, cn, w) : Blend(cp, cn, gp, gn, w);
}

Result CPhysicsSoftClipControl::EvaluateData(QVTime t) {
  // Cleared first, so that each early return below reports no positions instead of those of the
  // last evaluation.
  RealtimeData = false;
  const Result base = CControl::EvaluateData(t);
  if (Failed(base)) return base;
  if (!Active) return QV_NOTHING;
  CGeometry* g = Geometry();
  if (g == nullptr) return QV_E_INVALID_ARG;
  // Blend refuses lists of unequal size, so the buffer follows the mesh's vertex count before a
  // key is handled.
  if (RealtimeXYZ.size() != g->WorldXYZ.size()) {
    try {
      RealtimeXYZ.assign(g->WorldXYZ.size(), CVector3<float>(0.0f, 0.0f, 0.0f));
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  std::uint32_t i = 0, j = 0;
  QVTime tau = 0;
  const std::int32_t code = FindClipKeyAtTime(t, LastClipKeyIndex, i, j, tau);
  // The found index is where the next search starts. CoverageAt uses the same hint but, being
  // const, does not move it.
  LastClipKeyIndex = i;
  if (code == CS_NO_KEYS) return QV_NOTHING;
  const bool skinned = g->SkinFlag;
  CPhysicsSoftBaseControl* c = nullptr;

  if (code == CS_BEFORE_FIRST) {
    const CClipKey& k = Keys[0];
    // A mesh without skin has no other motion to blend with, so it holds the clip's first frame
    // before the first key.
    if (!skinned) {
      QV_TRY(RunKey(k, 0, c));
      return CopyFrom(c);
    }
    const QVTime d = TickSum(std::int64_t(k.Time) - t);
    // With a key at 1000, a range of 400 and t = 900, d is 100 and the clip weighs 0.75. This test
    // also catches a range of 0 before the division.
    if (d >= k.TransitionRange) return QV_OK;
    QV_TRY(RunKey(k, 0, c));
    return BlendWithGeometry(*g, c, true, 1.0f - static_cast<float>(d) / static_cast<float>(k.TransitionRange));
  }

  if (code == CS_AFTER_LAST) {
    const CClipKey& k = Keys[i];
    const QVTime since = TickSum(std::int64_t(t) - k.Time);
    if (!skinned) {
      QV_TRY(RunKey(k, since, c));
      return CopyFrom(c);
    }
    const QVTime e = GetClipEndTime(i);
    // A skinned mesh follows the clip up to its end, then returns to its own shape over
    // kSoftClipFadeTicks; a quarter of the way through, the mesh weighs 0.25.
    if (t < e) {
      QV_TRY(RunKey(k, since, c));
      return CopyFrom(c);
    }
    // The sum is made in 64 bits, as an end near the limit of QVTime would overflow.
    if (std::int64_t(t) > std::int64_t(e) + kSoftClipFadeTicks) return QV_OK;
    QV_TRY(RunKey(k, since, c));
    return BlendWithGeometry(*g, c, false,
                             static_cast<float>(std::int64_t(t) - e) / static_cast<float>(kSoftClipFadeTicks));
  }

  // On a key start or between two keys.
  const CClipKey& a = Keys[i];
  const CClipKey& b = Keys[j];
  CPhysicsSoftBaseControl* ca = LayerOf(a);
  const QVTime sA = ToSourceTime(TickSum(std::int64_t(t) - a.Time), a);
  if (ca != nullptr) {
    const Result r = ca->UpdateData(sA);
    if (Failed(r)) return r;
  }
  // w0 is the longest gap that is bridged by a direct cross-fade. It is the key distance, capped
  // at b's TransitionRange plus the fade ticks; for a b of no length under SINGLE_FRAME_TO_KEY it
  // is the whole gap after a's end, and otherwise it stays 0, which rules out the cross-fade.
  std::int64_t w0 = 0;
  if (UpdateType == NORMAL_CLIP || GetClipLength(b, nullptr) > 0)
    w0 = std::min<std::int64_t>(std::int64_t(b.Time) - a.Time, std::int64_t(b.TransitionRange) + kSoftClipFadeTicks);
  else if (UpdateType == SINGLE_FRAME_TO_KEY)
    w0 = std::int64_t(b.Time) - GetClipEndTime(i);
  if (i == j) return CopyFrom(ca);
  const float lenA = static_cast<float>(GetClipLength(a, nullptr));
  // A LoopCount within 1e-5 of zero means no limit. Otherwise a length of 4800 with LoopCount 3
  // and Frequency 2 gives 14400 / 2 = 7200.
  const std::int64_t loopEnd =
      std::fabs(a.LoopCount) < 1e-5f
          ? std::int64_t(kUnboundedTime)
          : std::int64_t(RoundTicks(static_cast<float>(RoundTicks(lenA * a.LoopCount)) / a.Frequency));
  if (sA < loopEnd) return CopyFrom(ca);
  const std::int64_t endA = GetClipEndTime(i);
  const std::int64_t gap = std::int64_t(b.Time) - endA;
  if (w0 > 0 && gap <= w0) {
    // Cross-fade from the first clip's positions toward the next clip's first frame.
    CPhysicsSoftBaseControl* cb = nullptr;
    QV_TRY(RunKey(b, 0, cb));
    if (cb == nullptr || !cb->RealtimeData || ca == nullptr) return QV_OK;
    // A tau equal to w0 enters the curve as 0 and a tau of 0 as 1. The test of w0 above keeps the
    // division defined.
    const float f = EvaluateTransitionCurve(1.0f - static_cast<float>(tau) / static_cast<float>(w0),
                                            b.TransitionType, b.TransitionStrength);
    return Blend(ca->RealtimeXYZ.data(), ca->RealtimeXYZ.size(), cb->RealtimeXYZ.data(), cb->RealtimeXYZ.size(), f);
  }
  // The gap is too long for a cross-fade here: a has faded out, the mesh stands alone, and b's
  // first frame fades in during its TransitionRange.
  if (std::int64_t(t) - endA > kSoftClipFadeTicks) {
    const QVTime d = TickSum(std::int64_t(b.Time) - t);
    if (d >= b.TransitionRange) return QV_OK;
    CPhysicsSoftBaseControl* cb = nullptr;
    QV_TRY(RunKey(b, 0, cb));
    return BlendWithGeometry(*g, cb, true, 1.0f - static_cast<float>(d) / static_cast<float>(b.TransitionRange));
  }
  return BlendWithGeometry(*g, ca, false,
                           static_cast<float>(std::int64_t(t) - endA) / static_cast<float>(kSoftClipFadeTicks));
}

std::int32_t CPhysicsSoftClipControl::CoverageAt(QVTime t) const {
  const CGeometry* g = Geometry();
  if (g == nullptr || !g->SkinFlag) return SOFT_COVERAGE_REPLACE;
  std::uint32_t i = 0, j = 0;
  QVTime tau = 0;
  const std::int32_t code = FindClipKeyAtTime(t, LastClipKeyIndex, i, j, tau);
  if (code == CS_NO_KEYS || code == CS_ON_KEY) return SOFT_COVERAGE_REPLACE;
  const CClipKey& k = Keys[i];
  if (code == CS_BEFORE_FIRST || code == CS_FORWARD)
    return std::int64_t(k.Time) - t < k.TransitionRange ? SOFT_COVERAGE_BLEND : SOFT_COVERAGE_NONE;
  // The last blending tick is inclusive, matching the limit after which EvaluateData stops fading.
  return std::int64_t(t) <= std::int64_t(GetClipEndTime(i)) + kSoftClipFadeTicks ? SOFT_COVERAGE_BLEND
                                                                                   : SOFT_COVERAGE_NONE;
}

Result CPhysicsSoftClipControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Without keys the geometry's flags stay as they are, and a missing geometry is no error.
  if (Keys.empty()) return QV_OK;
  CGeometry* g = Geometry();
  if (g == nullptr) return QV_E_INVALID_ARG;
  const std::int32_t r = CoverageAt(time);
  // NONE gives false and true for the two flags, BLEND gives true and true, REPLACE gives true and
  // false.
  g->SoftBodyFlag = r != SOFT_COVERAGE_NONE;
  g->SoftBodyClipFlag = r != SOFT_COVERAGE_REPLACE;
  return QV_OK;
}

Result CPhysicsSoftClipControl::SetControlledObject(CTelra* object) {
  // The base setter runs first, being an argument, and SourcesFollow receives its result together
  // with the object.
  return SourcesFollow(object, CPhysicsSoftBaseControl::SetControlledObject(object));
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_WALKS(CPhysicsSoftClipControl, CPhysicsSoftBaseControl, Layers)
QV_CHILD_CONTROL_RELINK(CPhysicsSoftClipControl, CPhysicsSoftBaseControl, Layers)
QV_CLIP_HOLDER_CLONES(CPhysicsSoftClipControl, CPhysicsSoftBaseControl)

Result CPhysicsSoftClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CPhysicsSoftBaseControl::CopyTo(target, displaced));
  return CopyClipsTo<CPhysicsSoftClipControl>(target, displaced,
                                              [&](auto& t) { t.LastClipKeyIndex = LastClipKeyIndex; });
}

// The layered controls (ids queued), the clip keys, the flags and the
// update type.
Result CPhysicsSoftClipControl::LoadClipRecord(CIoStream& stream, CMemberLink& link) {
  // Save writes the same parts in the same order, KeysFirst and then UpdateType, so the two must
  // change together.
  QV_TRY(LoadClipPart(stream, link, CClipKey().GetDiskSize(), EClipPartOrder::KeysFirst));
  return ReadI32(stream, UpdateType);
}

Result CPhysicsSoftClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call stays with this class's LoadLegacy even if a derived class overrides it.
  if (StreamVersion(stream) <= 301) return CPhysicsSoftClipControl::LoadLegacy(stream, link, progress);
  QV_TRY(CPhysicsSoftBaseControl::Load(stream, link, progress));
  return LoadClipRecord(stream, link);
}

Result CPhysicsSoftClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CPhysicsSoftBaseControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CPhysicsSoftClipControl, stream));
  return LoadClipRecord(stream, link);
}

Result CPhysicsSoftClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CPhysicsSoftBaseControl::ResolveReferences(stream, link));
  // References are taken in the order in which loading queued them, so the base comes first.
  ResolveSources(stream, link);
  return QV_OK;
}

Result CPhysicsSoftClipControl::PostLoad(CIoStream& stream) {
  // Layers may be clip controls themselves, and a cycle would make evaluation recurse without end.
  // The base still runs when this step fails, and its own failure is reported first.
  const Result cycles = child_controls::DropCycles(*this, Layers);
  QV_TRY(CPhysicsSoftBaseControl::PostLoad(stream));
  return Failed(cycles) ? cycles : QV_OK;
}

Result CPhysicsSoftClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CPhysicsSoftBaseControl::Save(stream, progress));
  QV_TRY(SaveClipPart(stream, EClipPartOrder::KeysFirst));
  return WriteValue(stream, UpdateType);
}

void CPhysicsSoftClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsSoftClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  DescribeUpdateAndClipPart(visitor, UpdateType);
  CPhysicsSoftBaseControl::DescribeMembers(visitor);
}

void CPhysicsSoftClipControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  CPhysicsSoftBaseControl::EnumReferences(visitor);
}

std::uint64_t CPhysicsSoftClipControl::GetMemorySize() const {
  // An estimate: two layers, three keys and two static flags add 160 + 16 + 240 + 2 = 418 bytes to
  // the base.
  return CPhysicsSoftBaseControl::GetMemorySize() + 160 + 8 * Layers.size() + 80 * Keys.size() +
         ControlStatic.size();
}

void RegisterSoftBodyClasses() {
  static std::once_flag once;
  // Repeated or concurrent calls register the class once.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CPhysicsSoftClipControl", &CPhysicsSoftClipControl::CreateInstance},
    });
  });
}

}  // namespace QV
