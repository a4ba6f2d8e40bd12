/*
 * Holds the parameters of a soft body and the mesh they belong to, with two extensions: a partial
 * body made of vertex lists, weights and a material, and a body with fixed vertex groups anchored
 * to nodes. One field table serves to copy, read, write and show the parameters, while references
 * are handled by hand beside it. Loading takes two passes: the load step queues the reference ids,
 * and ResolveReferences takes them in the same order, base class first. After cloning,
 * RemapReferences turns references to their clones, and RelinkByName looks them up again under
 * another root.
 */
#include "qv/physics/SoftBodyData.h"

#include <algorithm>
#include <limits>
#include <new>
#include <type_traits>

#include "qv/control/RTSControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/PhysicsFields.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

// Stands above every version given to Since, so a read with it takes the whole table.
constexpr std::int32_t kEveryField = std::numeric_limits<std::int32_t>::max();

// The position of a name is the value it stands for, and the table passes the count 2 separately,
// so the enum, the array and that count must change together. The same holds for the soft-soft
// names.
const WString* SoftRigidCollisionNames() {
  static const WString names[] = {u"SRCT_SDF_RS", u"SRCT_CL_RS"};
  return names;
}

const WString* SoftSoftCollisionNames() {
  static const WString names[] = {u"SSCT_VF_SS", u"SSCT_CL_SS"};
  return names;
}

// Keeps failures and QV_NOTHING as they are and turns other successes into plain QV_OK.
Result RegisteredOrOk(Result r) { return Failed(r) || r == QV_NOTHING ? r : QV_OK; }

// Points p at the clone of its target. A target that was not cloned is missing from the map, so
// the copy goes on sharing it with the source. A clone that is not a T leaves p null.
template <class T>
void RemapWatched(CWatchedPointer<T>& p, const CloneMap& map) {
  if (p == nullptr) return;
  auto it = map.find(p.Get());
  if (it == map.end()) return;
  // For CBase the mapped object fits without a cast, so its kind is not checked here; callers that
  // need a certain kind must test it afterwards.
  if constexpr (std::is_same_v<T, CBase>)
    p = it->second;
  else
    p = ObjectCast<T>(it->second);
}

// Replaces p with the object of the same kind found again under root. An unset p stays unset and
// starts no search.
template <class T>
void RelinkWatched(CWatchedPointer<T>& p, CBase* root) {
  if (p != nullptr) p = ObjectCast<T>(FindAgainByName(root, p.Get(), T::Rtti()));
}

// Four bytes per element of each list.
std::uint64_t Elements(std::initializer_list<std::size_t> sizes) {
  // Just the elements are counted here; the caller multiplies the sum by 4.
  std::uint64_t n = 0;
  for (std::size_t s : sizes) n += s;
  return n;
}

}  // namespace

// ---------------------------------------------------------------- parameters

const TFieldTable<CPhysicsSoftDataBase>& CPhysicsSoftDataBase::Fields() {
  using T = CPhysicsSoftDataBase;
  // The mesh reference comes first in the record and is read by hand.
  // Records of 1.0 stop after the self-collision switch, 1.1 before the
  // rest thresholds, 1.2 before the rest time.
  static const TFieldTable<T> table(nullptr, {
      Field<&T::Mass>(u"Mass"),
      Field<&T::BendingConstraints>(u"BendingConstraints"),
      Field<&T::CollisionMargin>(u"CollisionMargin"),
      Field<&T::SolverIterationsP>(u"SolverIterationsP"),
      Group<T>(u"Attribute"),
      Field<&T::LinearStiffness>(u"LinearStiffness"),
      Field<&T::AreaAngularStiffness>(u"AreaAngularStiffness"),
      Field<&T::VolumeStiffness>(u"VolumeStiffness"),
      Field<&T::Damping>(u"Damping"),
      Field<&T::Drag>(u"Drag"),
      Field<&T::Lift>(u"Lift"),
      Field<&T::Pressure>(u"Pressure"),
      Field<&T::VolumeConservationt>(u"VolumeConservationt"),
      Field<&T::DynamicFriction>(u"DynamicFriction"),
      Field<&T::PoseMatching>(u"PoseMatching"),
      Field<&T::RigidContactsHardness>(u"RigidContactsHardness"),
      Field<&T::KineticContactsHardness>(u"KineticContactsHardness"),
      Field<&T::SoftContactsHardness>(u"SoftContactsHardness"),
      Field<&T::AnchorsHardness>(u"AnchorsHardness"),
      Field<&T::SoftRigidHardness>(u"SoftRigidHardness"),
      Field<&T::SoftKineticHardness>(u"SoftKineticHardness"),
      Field<&T::SoftSoftHardness>(u"SoftSoftHardness"),
      Field<&T::SoftRigidImpulseSplit>(u"SoftRigidImpulseSplit"),
      Field<&T::SoftKineticImpulseSplit>(u"SoftKineticImpulseSplit"),
      Field<&T::SoftSoftImpulseSplit>(u"SoftSoftImpulseSplit"),
      GroupEnd<T>(),
      Field<&T::EnableSoftVersusRigidCollision>(u"EnableSoftVersusRigidCollision"),
      Field<&T::EnableSoftVersusSoftCollision>(u"EnableSoftVersusSoftCollision"),
      Field<&T::EnableSoftSelfCollision>(u"EnableSoftSelfCollision"),
      Field<&T::MassFromFaces>(u"MassFromFaces").Since(101),
      Field<&T::GenerateBendingConstraints>(u"GenerateBendingConstraints").Since(101),
      Field<&T::SoftRigidCollisionType>(u"SoftRigidCollisionType").Since(101).Hidden(),
      Field<&T::SoftSoftCollisionType>(u"SoftSoftCollisionType").Since(101).Hidden(),
      Field<&T::GenerateClusters>(u"GenerateClusters").Since(101),
      Field<&T::ClusterCount>(u"ClusterCount").Since(101),
      Field<&T::EnableRandomizeConstraints>(u"EnableRandomizeConstraints").Since(101),
      Field<&T::RestThreshold>(u"Rest Threshold").Since(102),
      Field<&T::RestTimeThreshold>(u"Rest Time Threshold").Since(103),
      Show<&T::SoftRigidCollisionType>(u"SoftRigidCollisionType").Enum(SoftRigidCollisionNames(), 2),
      Show<&T::SoftSoftCollisionType>(u"SoftSoftCollisionType").Enum(SoftSoftCollisionNames(), 2),
  });
  // Built once, on the first call. The order of the entries is the order of the record, so a field
  // put between older ones would shift all that follow in stored data. Each collision type has two
  // entries: a hidden one with its version, and a Show entry that gives the value its name.
  return table;
}

Result CPhysicsSoftDataBase::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPhysicsSoftDataBase>(out);
}

Result CPhysicsSoftDataBase::RemapReferences(const CloneMap& map) {
  RemapWatched(TriMesh, map);
  return QV_OK;
}

Result CPhysicsSoftDataBase::RelinkByName(CBase* root) {
  // Refused before TriMesh is touched, so a null root does not lose the reference.
  if (root == nullptr) return QV_E_INVALID_ARG;
  RelinkWatched(TriMesh, root);
  return CBase::RelinkByName(root);
}

bool CPhysicsSoftDataBase::HasCustomData() const { return TriMesh != nullptr || CBase::HasCustomData(); }

Result CPhysicsSoftDataBase::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsSoftDataBase>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // The mesh is not in the field table, so it is copied by hand. Both objects then refer to the
  // same mesh until RemapReferences turns the copy to a clone.
  t->TriMesh = TriMesh.Get();
  Fields().Copy(*this, *t);
  return QV_OK;
}

QV_LOAD_PARTS(CPhysicsSoftDataBase, CBase)

// Current streams hold the whole record, older ones what their class
// version holds.
Result CPhysicsSoftDataBase::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  // This just queues the id; TriMesh is set in ResolveReferences. A legacy record of version 101
  // is then read up to EnableRandomizeConstraints, as the two rest thresholds came with 102 and
  // 103.
  QV_TRY(StreamReadObjectReference64(stream, link));
  return Fields().Read(stream, *this, legacy ? version : kEveryField);
}

Result CPhysicsSoftDataBase::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CBase::ResolveReferences(stream, link));
  // The base has taken its own references by now, so the next one is the mesh. An object of
  // another kind leaves TriMesh null.
  TriMesh = ObjectCast<CTriMesh>(ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CPhysicsSoftDataBase::CollectForSave(CIoStream& stream, void* context) {
  // TriMesh is not collected here: saving the parameters writes a reference to the mesh and does
  // not itself bring the mesh into the stream.
  return RegisteredOrOk(CBase::CollectForSave(stream, context));
}

Result CPhysicsSoftDataBase::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  // The reference goes ahead of the fields, where LoadOwnPart expects it.
  QV_TRY(WriteObjectReference(stream, TriMesh.Get()));
  return Fields().Write(stream, *this);
}

void CPhysicsSoftDataBase::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsSoftDataBase Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"TriMesh", TriMesh.Get());
  Fields().DescribeFields(visitor, *this);
  visitor.LeaveGroup();
  CBase::DescribeMembers(visitor);
}

std::uint64_t CPhysicsSoftDataBase::GetMemorySize() const { return CBase::GetMemorySize() + 144; }

// ---------------------------------------------------------------- partial soft data

CPhysicsPartialSoftData::CPhysicsPartialSoftData() {
  // The base constructor has already run, so these values replace its defaults for a partial body.
  BendingConstraints = 1;
  SolverIterationsP = 1;
  LinearStiffness = 0.5f;
  Damping = 0.2f;
  RigidContactsHardness = 0.5f;
  SoftContactsHardness = 0.5f;
  EnableSoftVersusSoftCollision = true;
  MassFromFaces = true;
  SoftSoftCollisionType = SSCT_VF_SS;
  GenerateClusters = false;
  ClusterCount = 1;
}

Result CPhysicsPartialSoftData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPhysicsPartialSoftData>(out);
}

// The member is held as a plain CBase, so its kind has to be checked at run time. Null clears the
// material, and an object of another kind is refused with the old material kept.
Result CPhysicsPartialSoftData::SetStandardMaterial(CBase* material) {
  if (material != nullptr && !material->IsKindOf(rtti::CStandardMaterial)) return QV_E_INVALID_ARG;
  StandardMaterial = material;
  return QV_OK;
}

Result CPhysicsPartialSoftData::RemapReferences(const CloneMap& map) {
  RemapWatched(StandardMaterial, map);
  // RemapWatched does not check the kind for a CBase pointer, so the rule of SetStandardMaterial
  // is applied again here.
  if (StandardMaterial != nullptr && !StandardMaterial->IsKindOf(rtti::CStandardMaterial)) StandardMaterial = nullptr;
  return CPhysicsSoftDataBase::RemapReferences(map);
}

Result CPhysicsPartialSoftData::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // The kind is named by hand because the pointer's own type, CBase, would not narrow the search
  // to materials.
  if (StandardMaterial != nullptr)
    StandardMaterial = FindAgainByName(root, StandardMaterial.Get(), rtti::CStandardMaterial);
  return CPhysicsSoftDataBase::RelinkByName(root);
}

bool CPhysicsPartialSoftData::HasCustomData() const {
  return StandardMaterial != nullptr || CPhysicsSoftDataBase::HasCustomData();
}

Result CPhysicsPartialSoftData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CPhysicsSoftDataBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsPartialSoftData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t == this) return QV_OK;
  try {
    // As with the mesh, the copy refers to the same material and does not duplicate it.
    t->StandardMaterial = StandardMaterial.Get();
    t->SoftName = SoftName;
    t->FixedName = FixedName;
    t->SoftXyzId = SoftXyzId;
    t->SoftXyzTriId = SoftXyzTriId;
    t->FixedXyzId = FixedXyzId;
    t->SoftXyzWeight = SoftXyzWeight;
    t->NamedXyzIdLists = NamedXyzIdLists;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Reads the lists in the order in which Save writes them. Without weights it stops after
// FixedXyzId and leaves SoftXyzWeight and NamedXyzIdLists untouched, so the caller has to supply
// the weights.
Result CPhysicsPartialSoftData::LoadLists(CIoStream& stream, bool weights) {
  QV_TRY(ReadWString(stream, SoftName));
  QV_TRY(ReadCountedArray(stream, SoftXyzId));
  QV_TRY(ReadCountedArray(stream, SoftXyzTriId));
  QV_TRY(ReadWString(stream, FixedName));
  QV_TRY(ReadCountedArray(stream, FixedXyzId));
  if (!weights) return QV_OK;
  QV_TRY(ReadCountedArray(stream, SoftXyzWeight));
  // This count has 64 bits, unlike the 32-bit count of the fixed groups in CPhysicsSoftData.
  std::uint64_t entries = 0;
  QV_TRY(ReadU64(stream, entries));
  // A key and a list take at least their two counts.
  QV_TRY(CheckStreamCount(stream, entries, 8));
  // Emptied first, so that loading into an object already in use does not mix old lists with new
  // ones.
  NamedXyzIdLists.clear();
  for (std::uint64_t i = 0; i < entries; ++i) {
    WString key;
    std::vector<std::uint32_t> list;
    QV_TRY(ReadWString(stream, key));
    QV_TRY(ReadCountedArray(stream, list));
    // Should a key occur twice in the stream, the later list replaces the earlier one.
    NamedXyzIdLists[key] = std::move(list);
  }
  return QV_OK;
}

QV_LOAD_PARTS(CPhysicsPartialSoftData, CPhysicsSoftDataBase)

Result CPhysicsPartialSoftData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // A legacy record of version 100 has neither material nor weights. Legacy records from 101 on
  // and all records in the current layout have both.
  const bool current = !legacy || v > 100;
  // Kept for ResolveReferences, which must take exactly as many references as were queued here.
  // Taking one too many would hand this object a reference that belongs to the next one.
  MaterialQueued = current;
  if (MaterialQueued) QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(LoadLists(stream, current));
  if (current) return QV_OK;
  // The first records had no weights: every soft vertex weighs 1.
  SoftXyzWeight.assign(SoftXyzId.size(), 1.0f);
  // The weights were filled in and did not come from the stream, so the object now differs from
  // its stored form.
  SetModified(true);
  return QV_OK;
}

Result CPhysicsPartialSoftData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CPhysicsSoftDataBase::ResolveReferences(stream, link));
  if (!MaterialQueued) return QV_OK;
  // The leading ::QV:: picks the free function, which the member IsKindOf would otherwise hide. An
  // object that is not a standard material is not kept.
  StandardMaterial = ::QV::IsKindOf(ResolveNextReference(stream, link, nullptr), rtti::CStandardMaterial);
  return QV_OK;
}

Result CPhysicsPartialSoftData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CPhysicsSoftDataBase::Save(stream, progress));
  // The material's reference stands between the base record and the lists, matching LoadOwnPart.
  // The current layout is the one written, so a null material still takes its place.
  QV_TRY(WriteObjectReference(stream, StandardMaterial.Get()));
  QV_TRY(WriteWString(stream, SoftName));
  QV_TRY(WriteCountedArray(stream, SoftXyzId));
  QV_TRY(WriteCountedArray(stream, SoftXyzTriId));
  QV_TRY(WriteWString(stream, FixedName));
  QV_TRY(WriteCountedArray(stream, FixedXyzId));
  QV_TRY(WriteCountedArray(stream, SoftXyzWeight));
  QV_TRY(WriteValue(stream, static_cast<std::uint64_t>(NamedXyzIdLists.size())));
  // The map's order is the ascending order of the keys' UTF-16 units.
  for (const auto& [key, list] : NamedXyzIdLists) {
    QV_TRY(WriteWString(stream, key));
    QV_TRY(WriteCountedArray(stream, list));
  }
  return QV_OK;
}

// Shows the material, the names and the index lists; the weights and the named lists are left out.
void CPhysicsPartialSoftData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsPartialSoftData Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Standard Material", StandardMaterial.Get());
  visitor.MemberString(u"SoftName", &SoftName, true);
  visitor.MemberString(u"FixedName", &FixedName, true);
  DescribeIndexList(visitor, u"SoftXyzId", SoftXyzId);
  DescribeIndexList(visitor, u"SoftXyzTriId", SoftXyzTriId);
  DescribeIndexList(visitor, u"FixedXyzId", FixedXyzId);
  visitor.LeaveGroup();
  // The soft-body parameters are not shown for a partial body.
  CBase::DescribeMembers(visitor);
}

std::uint64_t CPhysicsPartialSoftData::GetMemorySize() const {
  std::uint64_t n = CPhysicsSoftDataBase::GetMemorySize() + 184 +
                    4 * Elements({SoftXyzId.size(), SoftXyzTriId.size(), FixedXyzId.size(), SoftXyzWeight.size()});
  // Names count 2 bytes per UTF-16 unit and indices 4 bytes each: a key of 5 units with 10 indices
  // adds 50.
  for (const auto& [key, list] : NamedXyzIdLists) n += 2 * key.size() + 4 * list.size();
  return n;
}

// ---------------------------------------------------------------- soft data with fixed groups

Result CPhysicsSoftData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysicsSoftData>(out); }

Result CPhysicsSoftData::RemapReferences(const CloneMap& map) {
  // Groups without an anchor pass through unchanged, as RemapWatched returns on null.
  for (SFixedData& e : FixedData) RemapWatched(e.Anchor, map);
  return CPhysicsSoftDataBase::RemapReferences(map);
}

Result CPhysicsSoftData::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (SFixedData& e : FixedData) RelinkWatched(e.Anchor, root);
  return CPhysicsSoftDataBase::RelinkByName(root);
}

bool CPhysicsSoftData::HasCustomData() const {
  // One anchored group is enough; otherwise the base decides by its mesh.
  return std::any_of(FixedData.begin(), FixedData.end(), [](const SFixedData& e) { return e.Anchor != nullptr; }) ||
         CPhysicsSoftDataBase::HasCustomData();
}

Result CPhysicsSoftData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CPhysicsSoftDataBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsSoftData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t == this) return QV_OK;
  try {
    // The groups are copied whole, and their anchors still refer to the source's nodes until
    // RemapReferences runs.
    t->FixedData = FixedData;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

QV_LOAD_PARTS(CPhysicsSoftData, CPhysicsSoftDataBase)

// The same record in both layouts.
Result CPhysicsSoftData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // An entry takes at least 81 bytes.
  QV_TRY(CheckStreamCount(stream, n, 81));
  FixedData.resize(n);
  // Each group queues one anchor id, null or not, in the order of the list. FixedData must keep
  // its size and order until ResolveReferences has run.
  for (SFixedData& e : FixedData) {
    QV_TRY(ReadBool8(stream, e.Enable));
    QV_TRY(ReadWString(stream, e.Name));
    QV_TRY(ReadCountedArray(stream, e.XyzId));
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(ReadValue(stream, e.RelTransform));
    // Read and dropped, but it cannot be skipped: the next group starts right after it.
    std::uint32_t reserved = 0;
    QV_TRY(ReadU32(stream, reserved));
  }
  return QV_OK;
}

Result CPhysicsSoftData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CPhysicsSoftDataBase::ResolveReferences(stream, link));
  // Takes one reference per group, in the order in which they were queued. One that is not a CNode
  // leaves that group without an anchor.
  for (SFixedData& e : FixedData) e.Anchor = ObjectCast<CNode>(ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CPhysicsSoftData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CPhysicsSoftDataBase::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(FixedData.size())));
  for (const SFixedData& e : FixedData) {
    // The order within a group must match LoadOwnPart, including the closing reserved value.
    QV_TRY(WriteBool8(stream, e.Enable));
    QV_TRY(WriteWString(stream, e.Name));
    QV_TRY(WriteCountedArray(stream, e.XyzId));
    QV_TRY(WriteObjectReference(stream, e.Anchor.Get()));
    QV_TRY(WriteValue(stream, e.RelTransform));
    QV_TRY(WriteValue<std::uint32_t>(stream, 0));  // reserved
  }
  return QV_OK;
}

void CPhysicsSoftData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsSoftData Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"FixedData");
  visitor.EnterGroup();
  // The visitor is given addresses inside FixedData, which stay valid until the list is resized.
  // The name comes before the nested group and so serves as its heading.
  for (SFixedData& e : FixedData) {
    visitor.MemberString(u"Name", &e.Name, true);
    visitor.EnterGroup();
    visitor.MemberBool(u"Enable", &e.Enable, false);
    visitor.MemberObject(u"Anchor", e.Anchor.Get());
    DescribeTransformMembers(visitor, u"RelTransform", e.RelTransform, false);
    DescribeIndexList(visitor, u"XyzId", e.XyzId);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  // Unlike the partial body, this one goes on to the direct base and so shows the soft body
  // parameters too.
  CPhysicsSoftDataBase::DescribeMembers(visitor);
}

std::uint64_t CPhysicsSoftData::GetMemorySize() const {
  std::uint64_t n = CPhysicsSoftDataBase::GetMemorySize() + 24;
  // A group with a name of 4 units and 10 vertices counts 136 + 8 + 40 = 184 bytes.
  for (const SFixedData& e : FixedData) n += 136 + 2 * e.Name.size() + 4 * e.XyzId.size();
  return n;
}

}  // namespace QV
