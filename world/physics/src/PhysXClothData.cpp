/*
 * Ties the members of a cloth description to one static field table, which then drives reading,
 * copying, remapping and the test for held references. References load in two steps: the first
 * reads the stored values and hands the references to the link, the second turns them into objects
 * in the same order. Two local codecs cover the pinned records and the two-float vector. Relinking
 * by name and the memory size name their members by hand, so a new link or list in the table has
 * to be added there as well.
 */
#include "qv/physics/PhysXClothData.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/PhysicsFields.h"

namespace QV {

namespace {

using T = CPhysXClothData;

// The pinned vertices: a count, then per record the vertex index, the
// anchor's id and the relative position. Shown as one group holding each
// record's index as an indexed item, its anchor and its position.
struct TFixedDataCodec {
  using List = std::vector<T::FixedData>;
  // One stored record takes 4 bytes of index, 8 of reference and 12 of position, which makes 24.
  // It has to change together with Read and Write.
  static constexpr std::uint64_t kStoredBytes = 24;
  static Result Read(CIoStream& s, CMemberLink& link, List& v) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    // Checked before the resize below, so a refused count returns while the old list is still
    // intact and no memory has been asked for.
    QV_TRY(CheckStreamCount(s, count, kStoredBytes));
    try {
      // Clearing before the resize makes the records new ones, so no index or anchor of the
      // earlier content survives.
      v.clear();
      v.resize(count);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    for (T::FixedData& d : v) {
      QV_TRY(ReadU32(s, d.Index));
      // The reference goes to the link, not to the record: the anchor stays unset until Resolve
      // runs.
      QV_TRY(StreamReadObjectReference64(s, link));
      QV_TRY(ReadValue(s, d.RelativeXyz));
    }
    return QV_OK;
  }
  static void Resolve(CIoStream& s, CMemberLink& link, List& v) {
    // Takes one reference per record in the order Read met them. Skipping a record would give the
    // later ones the wrong anchors.
    for (T::FixedData& d : v) d.Anchor = ObjectCast<CNode>(ResolveNextReference(s, link, nullptr));
  }
  static Result Write(CIoStream& s, const List& v) {
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
    for (const T::FixedData& d : v) {
      QV_TRY(WriteValue(s, d.Index));
      QV_TRY(WriteObjectReference(s, d.Anchor.Get()));
      QV_TRY(WriteValue(s, d.RelativeXyz));
    }
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, List* v, bool) {
    m.BeginGroup(n);
    m.EnterGroup();
    for (std::size_t i = 0; i < v->size(); ++i) {
      // The visitor gets pointers into the live list, so edits of the index and position land in
      // place. The anchor goes in as a plain object pointer and cannot be replaced from here. The
      // read-only argument is ignored: both values are passed as editable.
      T::FixedData& d = (*v)[i];
      m.BeginListItem(static_cast<std::int32_t>(i));
      m.MemberUInt(n, &d.Index, false);
      m.MemberObject(u"Anchor", d.Anchor.Get());
      m.MemberVector3(u"Relative Xyz", &d.RelativeXyz.x, false);
    }
    m.LeaveGroup();
  }
  // 32 bytes is the size counted for a record in memory, not the 24 it takes in the stream.
  // GetMemorySize uses the same figure.
  static std::uint64_t Memory(const List& v) { return 32 * v.size(); }
  static bool Holds(const List& v) {
    for (const T::FixedData& d : v)
      if (d.Anchor != nullptr) return true;
    return false;
  }
  static Result Remap(List& v, const CloneMap& map) {
    // An anchor that has no entry in the map keeps its node, so a clone can share an anchor with
    // its source.
    for (T::FixedData& d : v)
      if (d.Anchor != nullptr)
        if (auto it = map.find(d.Anchor.Get()); it != map.end()) d.Anchor = ObjectCast<CNode>(it->second);
    return QV_OK;
  }
};

// Two floats, shown as a vector whose third part is 0.
struct TVector2Codec : TFieldCodec<T::Vector2, int> {
  static void Describe(IMemberVisitor& m, const WString& n, T::Vector2* v, bool ro) {
    // The visitor works on a temporary of three floats, and the first two are written back
    // afterwards. If (2, 5, 0) is edited to (3, 5, 7), the member becomes (3, 5) and the 7 is
    // dropped.
    float xyz[3] = {v->x, v->y, 0.0f};
    m.MemberVector3(n, xyz, ro);
    v->x = xyz[0];
    v->y = xyz[1];
  }
};

}  // namespace

const TFieldTable<CPhysXClothData::StiffnessConfig>& CPhysXClothData::StiffnessConfig::Fields() {
  using S = StiffnessConfig;
  static const TFieldTable<S> table(nullptr, {
                                                 Field<&S::Stiffness>(u"Stiffness"),
                                                 Field<&S::StiffnessMultiplier>(u"Stiffness Multiplier"),
                                                 Field<&S::CompressionLimit>(u"Compression Limit"),
                                                 Field<&S::StretchLimit>(u"Stretch Limit"),
                                             });
  return table;
}

const TFieldTable<CPhysXClothData>& CPhysXClothData::Fields() {
  static const TFieldTable<T> table(
      u"CPhysXClothData Member",
      {
          Field<&T::TriangleMesh, TWatchedLinkCodec<CTriMesh, rtti::CTriMesh>>(u"Triangle Mesh").ReadOnly(),
          Field<&T::StandardMaterial, TWatchedLinkCodec<CBase, rtti::CStandardMaterial>>(u"Standard Material")
              .ReadOnly(),
          Field<&T::ClothXyzIndex, TIndexedListCodec<std::uint32_t>>(u"Cloth Xyz Index"),
          Field<&T::ClothXyzTriangleIndex, TIndexedListCodec<std::uint32_t>>(u"Cloth Xyz Traingle Index"),
          Field<&T::ClothXyzWeight, TIndexedListCodec<float>>(u"Cloth Xyz Weight"),
          Field<&T::ClothXyzFixedData, TFixedDataCodec>(u"Cloth Xyz Fixed Data"),
          Field<&T::EnableGPUSimulation>(u"Enable GPU Simulation"),
          Field<&T::EnableCCD>(u"Enable CCD"),
          Field<&T::EnableCollideWithRigidBody>(u"Enable Collide With Rigid Body"),
          Field<&T::EnableGravity>(u"Enable Gravity"),
          Field<&T::ClothMass>(u"Cloth Mass"),
          Field<&T::EnableMassFromMesh>(u"Enable Mass From Mesh"),
          Field<&T::SolverFrequency>(u"Solver Frequency"),
          Field<&T::StiffnessFrequency>(u"Stiffness Frequency"),
          Field<&T::VerticalStiffness>(u"Vertical Stiffness"),
          Field<&T::HorizontalStiffness>(u"Horizontal Stiffness"),
          Field<&T::ShearingStiffness>(u"Shearing Stiffness"),
          Field<&T::BendingStiffness>(u"Bending Stiffness"),
          Field<&T::DampingCoefficient>(u"Damping Coefficient"),
          Field<&T::FrictionCoefficient>(u"Friction Coefficient"),
          Field<&T::CollisionMassScale>(u"Collision Mass Scale"),
          Field<&T::LinearDragCoefficient>(u"Linear Drag Coefficient"),
          Field<&T::AngularDragCoefficient>(u"Angular Drag Coefficient"),
          Field<&T::LinearInertiaScale>(u"Linear Inertia Scale"),
          Field<&T::AngularInertiaScale>(u"Angular Inertia Scale"),
          Field<&T::CentrifugalInertiaScale>(u"Centrifugal Inertia Scale"),
          Field<&T::ExternalAcceleration>(u"External Acceration"),
          Field<&T::ParticleAccelerations, TIndexedListCodec<CVector3<float>>>(u"Particle Accelerations").Since(101),
          Field<&T::TetherStiffness>(u"Tether Stiffness"),
          Field<&T::TetherStretchLimit>(u"Tether Stretch Limit"),
          Field<&T::EnableVirtualParticles>(u"Enable Virtual Particles"),
          Field<&T::TriangleAreaLimit>(u"Triangle Area Limit"),
          Field<&T::EnableSelfCollision>(u"Enable Self Collision").Since(102),
          Field<&T::SelfCollisionDistance>(u"Self Collision Distance"),
          Field<&T::SelfCollisionStiffness>(u"Self Collision Stiffness"),
          Field<&T::ContactOffset>(u"Contact Offset"),
          Field<&T::RestOffset>(u"Rest Offset"),
          Field<&T::SleepLinearVelocity>(u"Sleep Linear Velocity"),
          Field<&T::WakeCounterValue>(u"Wake Counter Value"),
          Field<&T::WindFrequency>(u"Wind Frequncy").Since(103),
          Field<&T::WindRandomFactor, TVector2Codec>(u"Wind Random Factor").Since(103),
      });
  return table;
}

Result CPhysXClothData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXClothData>(out); }

Result CPhysXClothData::GetStiffnessConfig(std::int32_t phase, StiffnessConfig& out) const {
  // The array holds addresses, so only the chosen set is copied. Phase 0 is vertical, 1
  // horizontal, 2 shearing and 3 bending.
  const StiffnessConfig* phases[] = {&VerticalStiffness, &HorizontalStiffness, &ShearingStiffness,
                                     &BendingStiffness};
  // Must come before the lookup, since the array has four entries. For -1 or 4 the caller's output
  // is left untouched.
  if (phase < 0 || phase > 3) return QV_E_INVALID_ARG;
  out = *phases[phase];
  return QV_OK;
}

Result CPhysXClothData::RemapReferences(const CloneMap& map) {
  QV_TRY(CBase::RemapReferences(map));
  return Fields().Remap(*this, map);
}

Result CPhysXClothData::RelinkByName(CBase* root) {
  // Refused before the first link is touched, so a null root changes nothing.
  if (root == nullptr) return QV_E_INVALID_ARG;
  RelinkWatched(TriangleMesh, root, rtti::CTriMesh);
  RelinkWatched(StandardMaterial, root, rtti::CStandardMaterial);
  // Anchors are looked up as CNode, the same type that Resolve casts them to.
  for (FixedData& d : ClothXyzFixedData) RelinkWatched(d.Anchor, root, rtti::CNode);
  return CBase::RelinkByName(root);
}

Result CPhysXClothData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysXClothData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  try {
    // Copying the lists can allocate, hence the catch. A failure here comes after the base part
    // has been copied, so the target may be left partly changed.
    Fields().Copy(*this, *t);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// One layout for every stream version; the base reads its older form itself.
Result CPhysXClothData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));
  return ReadFields(stream, link, EStreamForm::Current);
}

Result CPhysXClothData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CBase::CollectForSave(stream, context);
  // QV_NOTHING is handed on unchanged so the caller can tell it from success; other successes
  // become QV_OK. The mesh, the material and the anchors are not collected here.
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

std::uint64_t CPhysXClothData::GetMemorySize() const {
  // A fixed 368 bytes plus the lists. With 100 indices, 300 triangle indices, 100 weights, 2
  // pinned records and no accelerations that is 368 + 4 * 500 + 64 = 2432 on top of the base.
  return CBase::GetMemorySize() + 368 + 4 * (ClothXyzIndex.size() + ClothXyzTriangleIndex.size() + ClothXyzWeight.size()) +
         32 * ClothXyzFixedData.size() + 12 * ParticleAccelerations.size();
}

bool CPhysXClothData::HasCustomData() const { return Fields().HoldsReferences(*this) || CBase::HasCustomData(); }

}  // namespace QV
