/*
 * Keeps the per-particle slot lists of a geometry object and carries its settings through copying,
 * loading, saving and member reporting. SetMaxQuantity sizes the lists and publishes the new count
 * last, while loops over the slots take their limit from SlotCount, so a half-built object is not
 * indexed past a list. Loading reads the count alone; ResolveReferences later passes it to
 * SetMaxQuantity, which builds the lists. Evaluation clears the runtime values at time 0, runs the
 * controls and then marks the world data as current.
 */
#include "qv/effects/Particles.h"

#include <algorithm>
#include <new>

#include "WorldObjectSupport.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/GeometryData.h"

namespace QV {
namespace {

// DescribeMembers passes the length of these two arrays as a literal 3, which has to follow when a
// name is added or removed.
const WString kBlendNames[] = {u"EAlphaBlend", u"EAdditive", u"ESubtractive"};
const WString kFaceNames[] = {u"EFaceCam", u"EVertical", u"EHorizontal"};

}  // namespace

// The particle counts and the slot lists are left out of the copy. CloneWithMap gives the clone
// its slots afterwards through SetMaxQuantity.
CParticles::CParticles(const CParticles& other)
    : CGeometry(other),
      BlendMode(other.BlendMode),
      FaceToMode(other.FaceToMode),
      Softness(other.Softness),
      GIStrength(other.GIStrength),
      GISuperSampling(other.GISuperSampling),
      GiIllumination(other.GiIllumination),
      ParticleActive(other.ParticleActive),
      EmitterWorldPos(other.EmitterWorldPos),
      IsEmitting(other.IsEmitting) {}

Result CParticles::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CParticles>(out); }

// Takes the shortest list as the limit because MaxQuantity can run ahead of the lists between Load
// and ResolveReferences. With a loaded count of 100 and lists still empty the result is 0.
std::size_t CParticles::SlotCount() const {
  return std::min({Size.size(), TotalLife.size(), LeftLife.size(), Angle.size(), RGBAColor.size(),
                   PointLinearSpeed.size(), UpdatePointLinearSpeed.size(), PointAngleChange.size(),
                   RandomnessUpdateTime.size(), AccGravity.size(), static_cast<std::size_t>(MaxQuantity)});
}

// Makes room for n particles; if a step fails, the count stays 0 and no slot is usable. Any n but
// 0 needs exactly one geometry data block. For n of 0 the lists keep their memory, and the zero
// count alone hides them.
Result CParticles::SetMaxQuantity(std::uint32_t n) {
  LiveQuantity = 0;
  if (n == 0) {
    MaxQuantity = 0;
    return QV_OK;
  }
  // Until every list holds n slots the system has none.
  MaxQuantity = 0;
  if (GetDataCount() != 1) return QV_E_INVALID_ARG;
  // Checked before the first allocation, so a huge stored count is turned down before memory is
  // asked for.
  if (n > kMaxSlots) return QV_E_OUT_OF_MEMORY;
  CGeometryData* data = GetData(0);
  if (data == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(data->AllocateXYZ(n));
  QV_TRY(AllocateWorldXYZ(n));
  QV_TRY(RGBAColor.Assign(n, nullptr));
  // Resizing keeps the entries of slots that already exist, and ResetRuntimeData leaves Size and
  // Angle alone, so those two survive a change of count.
  try {
    for (auto* v : {&Size, &PointLinearSpeed, &UpdatePointLinearSpeed}) v->resize(n);
    for (auto* v : {&TotalLife, &LeftLife, &Angle, &PointAngleChange, &AccGravity, &RandomnessUpdateTime})
      v->resize(n);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Must come before the reset: ResetRuntimeData asks SlotCount for its limit, and with the count
  // still 0 it would clear nothing.
  MaxQuantity = n;
  ResetRuntimeData();
  return QV_OK;
}

// Clears lives, speeds, angle change, gravity and update times. Size, Angle, the colours and
// LiveQuantity keep their values.
void CParticles::ResetRuntimeData() {
  const std::size_t n = SlotCount();
  for (std::size_t i = 0; i < n; ++i) {
    TotalLife[i] = LeftLife[i] = PointAngleChange[i] = AccGravity[i] = RandomnessUpdateTime[i] = 0.0f;
    PointLinearSpeed[i] = UpdatePointLinearSpeed[i] = CVector3<float>(0, 0, 0);
  }
}

// ---------------------------------------------------------------- object protocol

Result CParticles::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CParticles::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CParticles* clone = BaseClonedCopy<CGeometry>(*this, out, map, context, answer);
  if (clone == nullptr) return answer;
  // The clone gets the same number of slots but not the particles in them: it starts with a live
  // count of 0 and cleared runtime values.
  QV_TRY(clone->SetMaxQuantity(MaxQuantity));
  return QV_OK;
}

Result CParticles::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CParticles* t = BaseCopiedTarget<CGeometry>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  t->BlendMode = BlendMode;
  t->FaceToMode = FaceToMode;
  t->IsEmitting = IsEmitting;
  t->Softness = Softness;
  t->ParticleActive = ParticleActive;
  t->GIStrength = GIStrength;
  t->GISuperSampling = GISuperSampling;
  t->GiIllumination = GiIllumination;
  // Equal counts keep the target's particles.
  if (t->MaxQuantity != MaxQuantity) t->SetMaxQuantity(MaxQuantity);
  return QV_OK;
}

// The stored settings, later ones by the class version that added them.
const TFieldTable<CParticles>& CParticles::SettingFields() {
  // Load and Save both go through this one table, so a setting added here is read and written
  // alike.
  static const TFieldTable<CParticles> table(nullptr, {
      Field<&CParticles::MaxQuantity>(u"Max Quantity"),
      Field<&CParticles::BlendMode>(u"BlendMode"),
      Field<&CParticles::FaceToMode>(u"FaceToMode"),
      Field<&CParticles::Softness>(u"Softness"),
      Field<&CParticles::ParticleActive>(u"Particle Active"),
      Field<&CParticles::GIStrength>(u"GIStrength").Since(204),
      Field<&CParticles::GISuperSampling>(u"GISuperSampling").Since(205),
      Field<&CParticles::GiIllumination>(u"GiIllumination").Since(205),
  });
  return table;
}

Result CParticles::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CParticles::LoadLegacy(stream, link, progress);
  QV_TRY(CGeometry::Load(stream, link, progress));
  return SettingFields().Read(stream, *this, StoredClassVersion(stream, rtti::CParticles));
}

Result CParticles::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CGeometry::Load(stream, link, progress));
  // The version comes ahead of the fields because it decides which of them follow: 200 has neither
  // FaceToMode nor Softness, 201 has FaceToMode, 202 has both.
  QV_TRY(ReadClassVersion(rtti::CParticles, stream));
  const std::int32_t version = StoredClassVersion(stream, rtti::CParticles);
  QV_TRY(ReadU32(stream, MaxQuantity));
  QV_TRY(ReadI32(stream, BlendMode));
  if (version >= 201) QV_TRY(ReadI32(stream, FaceToMode));
  if (version >= 202) QV_TRY(ReadU32(stream, Softness));
  return QV_OK;
}

// The runtime data is sized and cleared once every object is loaded.
Result CParticles::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CGeometry::ResolveReferences(stream, link));
  return SetMaxQuantity(MaxQuantity);
}

Result CParticles::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CGeometry::Save(stream, progress));
  return SettingFields().Write(stream, *this);
}

void CParticles::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CParticles Member");
  visitor.EnterGroup();
  // Reported read-only, since a direct write would change the count without resizing the lists.
  visitor.MemberUInt(u"Max Quantity", &MaxQuantity, true);
  visitor.MemberUInt(u"Live Quantity", &LiveQuantity, true);
  visitor.MemberUInt(u"Softness", &Softness, false);
  visitor.MemberFloat(u"GIStrength", &GIStrength, false);
  visitor.MemberBool(u"GISuperSampling", &GISuperSampling, false);
  visitor.MemberBool(u"GiIllumination", &GiIllumination, false);
  visitor.MemberEnum(u"BlendMode", &BlendMode, kBlendNames, 3, false);
  visitor.MemberEnum(u"FaceToMode", &FaceToMode, kFaceNames, 3, false);
  visitor.MemberBool(u"Is Emitting", &IsEmitting, true);
  visitor.MemberVector3(u"EmitterWorldPos", &EmitterWorldPos.x, true);
  visitor.MemberBool(u"Particle Active", &ParticleActive, false);
  visitor.BeginGroup(u"Runtime Data");
  visitor.EnterGroup();
  const std::size_t n = SlotCount();
  for (std::size_t i = 0; i < n; ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberVector3(u"Size", &Size[i].x, false);
    visitor.MemberFloat(u"TotalLife", &TotalLife[i], false);
    visitor.MemberFloat(u"LeftLife", &LeftLife[i], false);
    visitor.MemberFloat(u"Angle", &Angle[i], false);
    visitor.MemberVector3(u"PointLinearSpeed", &PointLinearSpeed[i].x, false);
    visitor.MemberVector3(u"UpdatePointLinearSpeed", &UpdatePointLinearSpeed[i].x, false);
    visitor.MemberFloat(u"PointAngleChange", &PointAngleChange[i], false);
    visitor.MemberFloat(u"RandomnessUpdateTime", &RandomnessUpdateTime[i], false);
    visitor.MemberFloat(u"AccGravity", &AccGravity[i], false);
    // The quaternion call is used here for its shape: it takes the address of the first of four
    // consecutive floats.
    visitor.MemberQuaternion(u"RGBA Color", &RGBAColor[i].r, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CGeometry::DescribeMembers(visitor);
}

std::uint64_t CParticles::GetMemorySize() const {
  const CGeometryData* data = GetData(0);
  // The 64-bit factors keep large counts from wrapping. With 100 slots, 100 colours and 400
  // vertices the sum is 296 + 12000 + 1600 + 38400 = 52296 bytes on top of the base.
  return CGeometry::GetMemorySize() + 296 + 120ull * MaxQuantity + 16ull * RGBAColor.GetCount() +
         96ull * (data ? data->GetVertexCount() : 0);
}

Result CParticles::EvaluateData(QVTime time) {
  // Both flags stay false while the controls run, and also when the evaluation below fails,
  // because the early return skips the stores at the end.
  NormalUpdated.store(false, std::memory_order_release);
  WorldXYZUpdated.store(false, std::memory_order_release);
  // Time 0 is a restart, so values left from an earlier run must be gone before the controls read
  // them.
  if (time == 0) ResetRuntimeData();
  QV_TRY(CTelra::EvaluateData(time));
  // The controls wrote the world positions: the geometry must not redo them.
  NormalUpdated.store(true, std::memory_order_release);
  WorldXYZUpdated.store(true, std::memory_order_release);
  return QV_OK;
}

Result CParticles::UpdateWorldBound() {
  // Just the centre follows the object; the extent of the bound is not recomputed, and the result
  // is QV_NOTHING.
  WorldBound.GetCenter() = WorldMatrix.GetTranslation();
  return QV_NOTHING;
}

}  // namespace QV
