/*
 * Implements the water, sky and terrain objects, which hold references to other scene objects next
 * to their own settings. The template TEnvironmentObject does relinking, cloning and reference
 * listing once for the three, through the Held and CloneHeld that each class supplies. Loading
 * reads the values and queues object ids, and ResolveReferences later turns the ids into pointers,
 * so both must follow the order in which Save writes the references. Streams up to version 301
 * take the LoadLegacy path, where the class version decides which fields and id widths are
 * present.
 */
#include "qv/effects/Environment.h"

#include <new>

#include "WorldObjectSupport.h"
#include "qv/effects/HeightMap.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// An object id of 8 bytes, or of 4 (widened) in older records, queued.
Result ReadId(CIoStream& stream, CMemberLink& link, bool wide) {
  return wide ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link);
}

// The target as the holder's class after the world-object part was copied.
template <class T>
T* CopyTarget(const T& source, CBase* target, std::vector<CPointer<CBase>>& displaced, Result& answer) {
  // The qualified call runs the CTelra version only; a virtual call would come back to the CopyTo
  // that called this helper. The class is checked afterwards, so a target of another class gives
  // QV_E_BAD_DATA when its CTelra part may already have been written.
  answer = source.CTelra::CopyTo(target, displaced);
  if (Failed(answer)) return nullptr;
  T* t = ObjectCast<T>(target);
  answer = t == nullptr ? QV_E_BAD_DATA : QV_OK;
  return t;
}

}  // namespace

// ---------------------------------------------------------------- shared protocol

template <class Derived>
Result TEnvironmentObject<Derived>::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(held::Relink(this->self().Held(), root));
  return CTelra::RelinkByName(root);
}

template <class Derived>
Result TEnvironmentObject<Derived>::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  // QV_NOTHING is handed on unchanged and the held objects are left alone; only a real new clone
  // goes on to CloneHeld.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<Derived>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  QV_TRY(this->self().CloneHeld(*clone, map, context));
  return QV_OK;
}

template <class Derived>
void TEnvironmentObject<Derived>::EnumReferences(IReferenceVisitor& visitor) {
  for (CBase* h : this->self().Held()) visitor.Visit(h, true);
  CTelra::EnumReferences(visitor);
}

// The member definitions above are visible in this source file only, so each class built on the
// template needs its instantiation here, or other files will not link.
template class TEnvironmentObject<CWater>;
template class TEnvironmentObject<CSky>;
template class TEnvironmentObject<CTerrain>;

// ---------------------------------------------------------------- water

CWater::CWater(const CWater& other) : TEnvironmentObject(other) { CopyValues(other); }

Result CWater::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CWater>(out); }

std::vector<CBase*> CWater::Held() const {
  return HeldObject ? std::vector<CBase*>{HeldObject.Get()} : std::vector<CBase*>{};
}

Result CWater::CloneHeld(CWater& clone, CloneMap& map, void* context) const {
  return CloneRefMember(HeldObject, clone.HeldObject, map, context);
}

// Shared by the copy constructor and CopyTo. HeldObject is left out on purpose of both uses: a
// clone gets it from CloneHeld, and CopyTo must record the pointer it displaces. A new plain value
// has to be added here as well as in ReadValues and Save.
void CWater::CopyValues(const CWater& from) {
  WaterColor = from.WaterColor;
  FogEnable = from.FogEnable;
  FogColor = from.FogColor;
  FogDistance = from.FogDistance;
  RefractRate = from.RefractRate;
  ReflectUnder = from.ReflectUnder;
  RefractUnder = from.RefractUnder;
  ReflectAbove = from.ReflectAbove;
  RefractAbove = from.RefractAbove;
  ReflectShift = from.ReflectShift;
  RefractShift = from.RefractShift;
  ReflectBlurness = from.ReflectBlurness;
  RefractBlurness = from.RefractBlurness;
  BlurReflect = from.BlurReflect;
  BlurRefract = from.BlurRefract;
  Softness = from.Softness;
}

Result CWater::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CWater* t = CopyTarget(*this, target, displaced, answer);
  // Copying onto itself ends here, before the held reference could be listed as displaced.
  if (t == nullptr || t == this) return answer;
  t->CopyValues(*this);
  return CopyRefMember(displaced, HeldObject, t->HeldObject);
}

// The values after the reference, in stored order; older records lack the
// refraction blur and the softness.
Result CWater::ReadValues(CIoStream& stream, bool refractBlurness, bool softness) {
  QV_TRY(ReadValue(stream, WaterColor));
  QV_TRY(ReadBool8(stream, FogEnable));
  QV_TRY(ReadValue(stream, FogColor));
  QV_TRY(ReadValue(stream, FogDistance));
  // The order of this list is the order in the stream and must match the one in Save.
  for (float* f : {&RefractRate, &ReflectUnder, &RefractUnder, &ReflectAbove, &RefractAbove, &ReflectShift,
                   &RefractShift, &ReflectBlurness})
    QV_TRY(ReadValue(stream, *f));
  // A value the record lacks is not reset; the object keeps what it had before loading.
  if (refractBlurness) QV_TRY(ReadValue(stream, RefractBlurness));
  QV_TRY(ReadBool8(stream, BlurReflect));
  QV_TRY(ReadBool8(stream, BlurRefract));
  if (softness) QV_TRY(ReadI32(stream, Softness));
  return QV_OK;
}

Result CWater::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CWater::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReference64(stream, link));
  return ReadValues(stream, true, true);
}

Result CWater::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  // Legacy records carry the class version right after the CTelra part. It has to be read before
  // StoredClassVersion is asked, because the width of the following id depends on it.
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  // Version 200 has a 4-byte id and neither optional value; 201 adds the refraction blur, 202
  // widens the id to 8 bytes, and 203 adds the softness.
  QV_TRY(ReadId(stream, link, version >= 202));
  return ReadValues(stream, version >= 201, version >= 203);
}

Result CWater::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base resolves first because its ids were queued first; the held object's id follows them.
  QV_TRY(CTelra::ResolveReferences(stream, link));
  held::ResolveMember(stream, link, HeldObject, this);
  return QV_OK;
}

Result CWater::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, HeldObject.Get()));
  QV_TRY(WriteValue(stream, WaterColor));
  QV_TRY(WriteBool8(stream, FogEnable));
  QV_TRY(WriteValue(stream, FogColor));
  QV_TRY(WriteValue(stream, FogDistance));
  for (float f : {RefractRate, ReflectUnder, RefractUnder, ReflectAbove, RefractAbove, ReflectShift, RefractShift,
                  ReflectBlurness, RefractBlurness})
    QV_TRY(WriteValue(stream, f));
  QV_TRY(WriteBool8(stream, BlurReflect));
  QV_TRY(WriteBool8(stream, BlurRefract));
  return WriteValue(stream, Softness);
}

// The order shown here is independent of the stored order in Save.
void CWater::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CWater Member");
  visitor.EnterGroup();
  visitor.MemberVector3(u"WaterColor", &WaterColor.x, false);
  visitor.MemberInt(u"Softness", &Softness, false);
  visitor.MemberBool(u"FogEnable", &FogEnable, false);
  visitor.MemberVector3(u"FogColor", &FogColor.x, false);
  visitor.MemberVector3(u"FogDistance", &FogDistance.x, false);
  visitor.MemberFloat(u"RefractRate", &RefractRate, false);
  visitor.MemberFloat(u"RefractUnder", &RefractUnder, false);
  visitor.MemberFloat(u"RefractAbove", &RefractAbove, false);
  visitor.MemberFloat(u"RefractShift", &RefractShift, false);
  visitor.MemberFloat(u"RefractBlurness", &RefractBlurness, false);
  visitor.MemberBool(u"BlurRefract", &BlurRefract, false);
  visitor.MemberFloat(u"ReflectUnder", &ReflectUnder, false);
  visitor.MemberFloat(u"ReflectAbove", &ReflectAbove, false);
  visitor.MemberFloat(u"ReflectShift", &ReflectShift, false);
  visitor.MemberFloat(u"ReflectBlurness", &ReflectBlurness, false);
  visitor.MemberBool(u"BlurReflect", &BlurReflect, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// Counts the held object as a pointer only, not by its own size.
std::uint64_t CWater::GetMemorySize() const { return CTelra::GetMemorySize() + sizeof(CWater) - sizeof(CTelra); }

// ---------------------------------------------------------------- sky

Result CSky::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSky>(out); }

std::vector<CBase*> CSky::Held() const {
  return HeldObject ? std::vector<CBase*>{HeldObject.Get()} : std::vector<CBase*>{};
}

Result CSky::CloneHeld(CSky& clone, CloneMap& map, void* context) const {
  return CloneRefMember(HeldObject, clone.HeldObject, map, context);
}

Result CSky::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CSky* t = CopyTarget(*this, target, displaced, answer);
  if (t == nullptr || t == this) return answer;
  t->FogIncluded = FogIncluded;
  t->Softness = Softness;
  t->SynIblTransform = SynIblTransform;
  return CopyRefMember(displaced, HeldObject, t->HeldObject);
}

Result CSky::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CSky::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadBool8(stream, FogIncluded));
  // The newer stream format also has several class versions: a 201 record ends after the fog flag,
  // 202 adds Softness and 203 adds SynIblTransform. Missing values stay as they were.
  if (version >= 202) QV_TRY(ReadValue(stream, Softness));
  if (version >= 203) QV_TRY(ReadBool8(stream, SynIblTransform));
  return QV_OK;
}

Result CSky::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  // This path reads just the reference and the fog flag, so Softness and SynIblTransform keep
  // their values. The id is 4 bytes up to version 200 and 8 from 201.
  QV_TRY(ReadId(stream, link, StoredClassVersion(stream, Rtti()) >= 201));
  return ReadBool8(stream, FogIncluded);
}

Result CSky::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  held::ResolveMember(stream, link, HeldObject, this);
  return QV_OK;
}

Result CSky::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, HeldObject.Get()));
  QV_TRY(WriteBool8(stream, FogIncluded));
  QV_TRY(WriteValue(stream, Softness));
  return WriteBool8(stream, SynIblTransform);
}

void CSky::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSky Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"FogIncluded", &FogIncluded, false);
  visitor.MemberFloat(u"Softness", &Softness, false);
  visitor.MemberBool(u"SynIblTransform", &SynIblTransform, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

std::uint64_t CSky::GetMemorySize() const { return CTelra::GetMemorySize() + sizeof(CSky) - sizeof(CTelra); }

// ---------------------------------------------------------------- terrain

Result CTerrain::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTerrain>(out); }

std::vector<CBase*> CTerrain::Held() const {
  std::vector<CBase*> held;
  // The pointers returned are not counted, so the list is good only while the terrain keeps its
  // references.
  if (HeightMapRoot) held.push_back(HeightMapRoot.Get());
  if (TerrainNode) held.push_back(TerrainNode.Get());
  return held;
}

Result CTerrain::CloneHeld(CTerrain& clone, CloneMap& map, void* context) const {
  QV_TRY(CloneRefMember(HeightMapRoot, clone.HeightMapRoot, map, context));
  return CloneRefMember(TerrainNode, clone.TerrainNode, map, context);
}

float CTerrain::GetTopHeight() const {
  if (!TerrainNode) return 0.0f;
  // The top of the bounding sphere, an upper limit and not the exact highest point: a centre at z
  // 20 with radius 15 gives 35. It is as current as the node's world bound.
  return TerrainNode->WorldBound.GetCenter().z + TerrainNode->WorldBound.Radius;
}

CHeightMap* CTerrain::FindHeightMap() const {
  if (!HeightMapRoot) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CHeightMap::Rtti();
  CBase* found = HeightMapRoot->FindObject(filter);
  // The class must be exactly CHeightMap, which is what makes the static_cast valid; if the search
  // returns an object of a derived class, the answer is null. The pointer is not counted.
  return found != nullptr && &found->GetRtti() == &CHeightMap::Rtti() ? static_cast<CHeightMap*>(found) : nullptr;
}

Result CTerrain::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CTerrain* t = CopyTarget(*this, target, displaced, answer);
  if (t == nullptr || t == this) return answer;
  QV_TRY(CopyRefMember(displaced, HeightMapRoot, t->HeightMapRoot));
  return CopyRefMember(displaced, TerrainNode, t->TerrainNode);
}

Result CTerrain::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CTerrain::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  // The first id is the terrain node and the second the height map or its root, as Save writes
  // them. What the second one names is settled in ResolveReferences.
  QV_TRY(StreamReadObjectReference64(stream, link));
  return StreamReadObjectReference64(stream, link);
}

Result CTerrain::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  QV_TRY(ReadId(stream, link, version >= 201));
  // Version 200 has one 4-byte id, 201 one 8-byte id, and 202 and later two of 8 bytes. The second
  // never needs the narrow form, as it appeared after the widening.
  if (version >= 202) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

// Records of class version 2.02 named the height map itself; from 2.03 on
// they name a node that holds it, which loading a 2.02 record builds.
Result CTerrain::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // A node that is no spatial object gives the terrain no node.
  held::ResolveMember(stream, link, TerrainNode, this);
  // Below version 202 neither branch runs: there is no second id to take, and HeightMapRoot stays
  // as it is.
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  if (version >= 203) {
    held::ResolveMember(stream, link, HeightMapRoot, this);
  } else if (version == 202) {
    // Held in a local pointer, which keeps the map alive until the new node takes it as a child.
    // If the id leads to no spatial object, no node is built.
    CPointer<CSpatial> map;
    held::ResolveMember(stream, link, map, this);
    if (map) {
      CPointer<CNode> root(new (std::nothrow) CNode);
      // The member takes its own reference, so the node outlives the local pointer. If the
      // allocation failed, this empties the member before the error is returned.
      HeightMapRoot.Reset(root.Get());
      if (!root) return QV_E_OUT_OF_MEMORY;
      return root->AttachChild(map.Get());
    }
  }
  return QV_OK;
}

Result CTerrain::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // The node goes first and the root second, matching both load paths. A terrain loaded from a
  // 2.02 record writes its newly built root here, not the bare height map.
  QV_TRY(WriteObjectReference(stream, TerrainNode.Get()));
  return WriteObjectReference(stream, HeightMapRoot.Get());
}

std::uint64_t CTerrain::GetMemorySize() const { return CTelra::GetMemorySize() + sizeof(CTerrain) - sizeof(CTelra); }

}  // namespace QV
