/*
 * Implements the textures and materials of a scene library: how they are cloned, copied, searched,
 * compared, shown to a visitor, loaded and saved. A class deals with its own members and hands the
 * rest to its base through a qualified call. Loading takes two passes: Load reads values and
 * queues object ids in the link, and ResolveReferences later takes those ids back in the same
 * order, so Load, ResolveReferences and Save must change together. Older streams go through
 * LoadLegacy instead. Textures and sub-materials are held through CPointer, while the standard
 * material's mirror object is only watched.
 */
#include "qv/materials/Materials.h"

#include "qv/materials/MaterialControls.h"
#include "qv/materials/ShaderVars.h"
#include "qv/materials/Substance.h"
#include "qv/materials/UvwMapControls.h"
#include "qv/materials/VideoMap.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"
#include "qv/shape2d/Image.h"

#include "MaterialSupport.h"

namespace QV {

WString TextureChannelWord(std::uint32_t channel, bool normal) {
  // The words are indexed by channel number, so their order must follow the TC_ constants. A
  // constant added without a word would leave a null pointer at the end of the array, because its
  // size comes from TC_COUNT.
  static const char16_t* const kWords[TC_COUNT] = {u"Metallic", u"Diffuse",      u"Specular",   u"Roughness", u"Glow",
                                                   u"Displacement", u"Opacity", u"DiffuseBlend", u"Bump",
                                                   u"Reflection", u"Refraction", u"Cube",       u"AO"};
  if (channel >= TC_COUNT) return WString();
  // The bump slot serves two kinds of map, so the caller says which one it holds. The flag has no
  // effect on other channels.
  if (channel == TC_BUMP && normal) return u"Normal";
  return kWords[channel];
}

WString MakeTextureChannelFileName(const WString& base, std::uint32_t channel, bool normal) {
  WString name = base;
  // The separator is added only after a non-empty base: "wall" with the bump channel and normal
  // set gives "wall_Normal", and an empty base gives just "Normal". A channel out of range adds no
  // word, so "wall" then becomes "wall_".
  if (!name.empty()) name += u'_';
  return name + TextureChannelWord(channel, normal);
}

using namespace material_support;

// ---------------------------------------------------------------- bases
// Current streams hold nothing for the three bases; older ones a version
// chunk per level, and a dropped byte for textures below 2.0.

Result CMaterialBase::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Naming the class in the call fixes the level that is read. A derived object comes through here
  // while loading its base part, and must get this level's legacy reader rather than its own.
  if (IsLegacyStream(stream)) return CMaterialBase::LoadLegacy(stream, link, progress);
  return CTelra::Load(stream, link, progress);
}

// The legacy readers nest from the root outwards, so the chunks are met in this order: the CTelra
// data, the version of this class, then the version of the next class down. Each level must
// consume exactly its own chunk, or the following read starts at the wrong byte.
Result CMaterialBase::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  return ReadClassVersion(rtti::CMaterialBase, stream);
}

// Nothing is read for this level in a current stream; the call only passes through to the base.
// The test for a legacy stream is still repeated here, because only the legacy path has a version
// chunk to take at this level.
Result CMaterial::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CMaterial::LoadLegacy(stream, link, progress);
  return CMaterialBase::Load(stream, link, progress);
}

Result CMaterial::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterialBase::LoadLegacy(stream, link, progress));
  return ReadClassVersion(rtti::CMaterial, stream);
}

Result CTexture::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CTexture::LoadLegacy(stream, link, progress);
  return CMaterialBase::Load(stream, link, progress);
}

Result CTexture::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterialBase::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CTexture, stream));
  // The version chunk has to be read before this test, as the byte lies behind it. Versions are
  // whole numbers here, 200 standing for 2.0: a record of 199 has the byte, one of 200 does not.
  if (StoredClassVersion(stream, rtti::CTexture) < 200) QV_TRY(Skip(stream, 1));
  return QV_OK;
}

// ---------------------------------------------------------------- watched reference

void CWatchedReference::Reset(CBase* object) {
  // Setting the same object again must leave its watcher list alone; otherwise the reference would
  // be removed and added for nothing.
  if (object == Object) return;
  // The old object is told first, while Object still points to it. Skipping this would leave it
  // with a watcher entry for a reference that has moved on, and its destruction would later call
  // back here.
  if (Object) Object->RemoveWatcher(this);
  Object = object;
  if (Object) Object->AddWatcher(this);
}

// Called by the watched object as it goes away. The pointer is simply cleared, with no
// RemoveWatcher call on an object that is being destroyed, and a later Reset then finds nothing to
// unregister.
void CWatchedReference::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  // The stored pointer is converted to the watchable base before comparing, so that both sides are
  // of the type the callback delivers. A notice from some other object leaves the reference as it
  // is.
  if (static_cast<CDestoryWatchableObject*>(Object) == object) Object = nullptr;
}

// ---------------------------------------------------------------- texture map

// Clones share the source they hold, as the meshes of a cloned model share
// their materials' images.
Result CTextureMap::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The map itself and whatever the base finds come first, so a match there hides a match inside the
// source. Null means that neither matched.
CBase* CTextureMap::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTexture::FindObject(filter)) return found;
  return Source ? Source->FindObject(filter) : nullptr;
}

// Unlike FindObject this does not stop at a match: the base adds its hits to the list first, then
// the source adds its own behind them.
void CTextureMap::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTexture::CollectObjects(out, filter);
  if (Source) Source->CollectObjects(out, filter);
}

bool CTextureMap::MarkByIdSet(const ObjectIdSet& ids) {
  // The helpers walk a container, so the single source is wrapped in a one-element array. The
  // base's marking runs first, as an argument, and its answer goes into the helper together with
  // the source.
  return MarkIn(*this, CTexture::MarkByIdSet(ids), std::array{Source}, ids);
}

void CTextureMap::ClearMarks() {
  CTexture::ClearMarks();
  if (Source) Source->ClearMarks();
}

Result CTextureMap::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                     bool onlyMarked) {
  // The map's own update is gathered before that of its source, and a failure there ends the call
  // before the source is looked at.
  QV_TRY(CTexture::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  return ScheduleIn(*this, std::array{Source}, set, time, force, clearDepthDirty, onlyMarked);
}

Result CTextureMap::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTexture::CloneWithMap(clone, map, context);
  // Both a failure and QV_NOTHING are handed back unchanged, and the source is then not cloned.
  // Only another result of the base goes on to the held reference.
  if (Failed(r) || r == QV_NOTHING) return r;
  // The base hands the clone back as a CBase pointer. It is checked for the right class before its
  // members are touched, and a clone of another class is refused as bad data.
  auto* target = ObjectCast<CTextureMap>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneRefMember(Source, target->Source, map, context);
}

// Copies into an existing object. The base part is copied before the target's class is checked, so
// a target of the wrong class can already have received base values when QV_E_BAD_DATA comes back.
Result CTextureMap::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTexture::CopyTo(target, displaced));
  auto* t = ObjectCast<CTextureMap>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->uUvwChannel = uUvwChannel;
  // The target may already hold a source. The displaced list goes along so that the caller gets
  // hold of what the copy pushes out.
  CopyRefMember(Source, t->Source, displaced);
  return QV_OK;
}

// The visitor is given the address of the live member, not a copy. EnterGroup and LeaveGroup must
// stay paired, and the base is described after the group is closed, so its members stand beside
// this group and not inside it.
void CTextureMap::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTextureMap Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"uUvwChannel", &uUvwChannel, false);
  visitor.LeaveGroup();
  CTexture::DescribeMembers(visitor);
}

void CTextureMap::EnumReferences(IReferenceVisitor& visitor) {
  // The visitor is called for an empty source as well, with a null pointer, so visitors have to
  // accept null.
  visitor.Visit(Source.Get(), true);
  CTexture::EnumReferences(visitor);
}

// Current layout: the UVW channel (u32) and the source's object id (u64).
Result CTextureMap::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CTextureMap::LoadLegacy(stream, link, progress);
  QV_TRY(CTexture::Load(stream, link, progress));
  // The base part must be consumed before the version check and the fields of this class, as each
  // level's data follows that of its base.
  QV_TRY(CheckStoredVersion(stream, rtti::CTextureMap));
  QV_TRY(ReadU32(stream, uUvwChannel));
  // Only the id is taken here. Source stays as it was until ResolveReferences runs, because the
  // object it names may not have been loaded yet.
  return StreamReadObjectReference64(stream, link);
}

// Legacy layout: channels counted from 1 before class version 200, 32-bit
// source ids up to 200. A stored 0 there becomes 0xFFFFFFFF, which names no
// UVW map (see HasUvwChannelIn).
Result CTextureMap::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTexture::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CTextureMap, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CTextureMap);
  QV_TRY(ReadU32(stream, uUvwChannel));
  // Brings the old numbering to the one counted from 0: a stored 1 becomes channel 0 and a stored
  // 3 becomes channel 2.
  if (v < 200) uUvwChannel -= 1;
  // The two limits differ by one version. A record of exactly 200 already counts channels from 0
  // but still has a 4-byte id; 201 is the first with 8 bytes.
  return ReadId(stream, link, v > 200);
}

Result CTextureMap::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base goes first because any ids it queued while loading lie ahead of this one. Taking them
  // in another order would give members each other's objects.
  QV_TRY(CTexture::ResolveReferences(stream, link));
  ResolveHeld(stream, link, Source, this);
  return QV_OK;
}

Result CTextureMap::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTexture::CollectForSave(stream, context);
  // With a failure or QV_NOTHING from the base the walk ends here and the source is not visited.
  // The other CollectForSave methods follow the same rule.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (Source) QV_TRY(Source->CollectForSave(stream, context));
  return QV_OK;
}

// Writes the current layout, field for field as Load reads it. The reference is written for an
// empty source too, since Load expects an id in every record.
Result CTextureMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTexture::Save(stream, progress));
  QV_TRY(WriteValue(stream, uUvwChannel));
  return WriteObjectReference(stream, Source.Get());
}

// Maps match when neither has a source, or when both sources are images
// with the same size, format and pixels. Other sources never match.
bool CTextureMap::IsSameMaterial(const CBase* otherBase) const {
  // ObjectCast is given a non-const pointer, hence the const_cast; the other object is only read.
  // A different class or UVW channel settles the answer before any pixels are compared.
  const auto* other = ObjectCast<CTextureMap>(const_cast<CBase*>(otherBase));
  if (other == nullptr || other->uUvwChannel != uUvwChannel) return false;
  if (!Source && !other->Source) return true;
  // Reached when at least one side has a source. If only one has, or a source is something other
  // than an image, one of the two casts gives no image and the maps count as different, even when
  // both hold the very same object.
  auto* mine = ObjectCast<CImage>(Source.Get());
  auto* theirs = ObjectCast<CImage>(other->Source.Get());
  return mine != nullptr && theirs != nullptr && mine->HasSamePixels(theirs);
}

// ---------------------------------------------------------------- normal/bump texture

Result CNormalBumpTex::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The helper takes the object itself and its two slots together, so a search covers the texture
// and both maps with one call.
CBase* CNormalBumpTex::FindObject(const ObjectFilter& filter) { return FindIn(*this, Maps, filter); }
void CNormalBumpTex::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, Maps, out, filter);
}

// The base's own answer is worked out first and handed to the helper along with the two slots.
bool CNormalBumpTex::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CTexture::MarkByIdSet(ids), Maps, ids);
}

void CNormalBumpTex::ClearMarks() {
  CTexture::ClearMarks();
  ClearIn(Maps);
}

Result CNormalBumpTex::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTexture::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CNormalBumpTex>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // The slots are cloned one after the other with the same map. If the first fails, the second
  // slot of the clone is left as the base step made it.
  QV_TRY(CloneRefMember(Maps[0], target->Maps[0], map, context));
  return CloneRefMember(Maps[1], target->Maps[1], map, context);
}

Result CNormalBumpTex::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTexture::CopyTo(target, displaced));
  auto* t = ObjectCast<CNormalBumpTex>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The switches and scales are plain values and are overwritten. The two maps below go through
  // the displaced list, as the target may still hold others.
  t->NormalEnable = NormalEnable;
  t->BumpEnable = BumpEnable;
  t->InverY = InverY;
  t->NormalScale = NormalScale;
  t->BumpScale = BumpScale;
  CopyRefMember(Maps[0], t->Maps[0], displaced);
  CopyRefMember(Maps[1], t->Maps[1], displaced);
  return QV_OK;
}

// Current layout: the two switches, the two scales, the two texture ids and
// (from class version 2.2) "InverY".
Result CNormalBumpTex::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CNormalBumpTex::LoadLegacy(stream, link, progress);
  QV_TRY(CTexture::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CNormalBumpTex));
  QV_TRY(ReadBool8(stream, NormalEnable));
  QV_TRY(ReadBool8(stream, BumpEnable));
  QV_TRY(ReadF32(stream, NormalScale));
  QV_TRY(ReadF32(stream, BumpScale));
  // Two ids are queued, slot 0 before slot 1. ResolveReferences relies on this order to put each
  // map in its slot.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  // The switch was added behind the ids, so it has to be read after them. A record of 201 or lower
  // ends before it, and the member then keeps the value it had.
  if (StoredClassVersion(stream, rtti::CNormalBumpTex) >= 202) QV_TRY(ReadBool8(stream, InverY));
  return QV_OK;
}

// Legacy layout: as the current one without "InverY"; 4-byte ids up to 2.0.
Result CNormalBumpTex::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTexture::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CNormalBumpTex, stream));
  // Decides the width for both ids at once: 4 bytes up to and including 200, so 8 bytes in all,
  // and 8 bytes each from 201, so 16 in all.
  const bool wide = StoredClassVersion(stream, rtti::CNormalBumpTex) > 200;
  QV_TRY(ReadBool8(stream, NormalEnable));
  QV_TRY(ReadBool8(stream, BumpEnable));
  QV_TRY(ReadF32(stream, NormalScale));
  QV_TRY(ReadF32(stream, BumpScale));
  QV_TRY(ReadId(stream, link, wide));
  return ReadId(stream, link, wide);
}

Result CNormalBumpTex::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTexture::ResolveReferences(stream, link));
  // Each call takes the next queued id, which makes the slot order here part of the file format.
  // An id is queued for each slot, so both calls are needed whatever the slots hold.
  ResolveHeld(stream, link, Maps[0], this);
  ResolveHeld(stream, link, Maps[1], this);
  return QV_OK;
}

Result CNormalBumpTex::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTexture::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // Both held maps must be offered to the stream, because Save writes only their ids and not their
  // contents.
  for (const auto& m : Maps)
    if (m) QV_TRY(m->CollectForSave(stream, context));
  return QV_OK;
}

Result CNormalBumpTex::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTexture::Save(stream, progress));
  QV_TRY(WriteBool8(stream, NormalEnable));
  QV_TRY(WriteBool8(stream, BumpEnable));
  QV_TRY(WriteF32(stream, NormalScale));
  QV_TRY(WriteF32(stream, BumpScale));
  // Empty slots are written as well, so that the record always has two ids and the switch behind
  // them stays at a fixed place.
  QV_TRY(WriteObjectReference(stream, Maps[0].Get()));
  QV_TRY(WriteObjectReference(stream, Maps[1].Get()));
  // Kept last, because readers of older versions of the record expect nothing between the ids and
  // the preceding scales.
  return WriteBool8(stream, InverY);
}

void CNormalBumpTex::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNormalBumpTex Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"NormalEnable", &NormalEnable, false);
  visitor.MemberBool(u"BumpEnable", &BumpEnable, false);
  visitor.MemberBool(u"InverY", &InverY, false);
  visitor.MemberFloat(u"NormalScale", &NormalScale, false);
  visitor.MemberFloat(u"BumpScale", &BumpScale, false);
  visitor.LeaveGroup();
  CTexture::DescribeMembers(visitor);
}

void CNormalBumpTex::EnumReferences(IReferenceVisitor& visitor) {
  // Empty slots are reported as null, so the visitor is called twice for the maps whatever they
  // hold.
  for (const auto& m : Maps) visitor.Visit(m.Get(), true);
  CTexture::EnumReferences(visitor);
}

bool CNormalBumpTex::IsSameMaterial(const CBase* otherBase) const {
  const auto* other = ObjectCast<CNormalBumpTex>(const_cast<CBase*>(otherBase));
  if (other == nullptr) return false;
  if (NormalEnable != other->NormalEnable || BumpEnable != other->BumpEnable || InverY != other->InverY) return false;
  // The scales must be exactly equal, with no tolerance. A NaN never equals anything, so a texture
  // holding one does not even match itself.
  if (!(NormalScale == other->NormalScale) || !(BumpScale == other->BumpScale)) return false;
  // The held maps are compared last and slot by slot, after the cheap tests; the same two maps in
  // swapped slots are compared crosswise and do not count as the same pairs.
  return SameHeld(Maps[0].Get(), other->Maps[0].Get()) && SameHeld(Maps[1].Get(), other->Maps[1].Get());
}

// ---------------------------------------------------------------- blend texture

Result CBlendTex::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

CBase* CBlendTex::FindObject(const ObjectFilter& filter) { return FindIn(*this, Textures, filter); }
void CBlendTex::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, Textures, out, filter);
}

// Follows the pattern of the other textures: the base makes the clone, its class is checked, and
// only then are the two slots filled, stopping at the first failure.
Result CBlendTex::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTexture::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CBlendTex>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CloneRefMember(Textures[0], target->Textures[0], map, context));
  return CloneRefMember(Textures[1], target->Textures[1], map, context);
}

Result CBlendTex::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTexture::CopyTo(target, displaced));
  auto* t = ObjectCast<CBlendTex>(target);
  // Without this test the weights would be written through a null pointer when the target is not a
  // blend texture.
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Weight0 = Weight0;
  t->Weight1 = Weight1;
  CopyRefMember(Textures[0], t->Textures[0], displaced);
  CopyRefMember(Textures[1], t->Textures[1], displaced);
  return QV_OK;
}

// Both layouts: the two weights and the two texture ids (4 bytes each in
// older records up to class version 2.0).
Result CBlendTex::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CBlendTex::LoadLegacy(stream, link, progress);
  QV_TRY(CTexture::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CBlendTex));
  QV_TRY(ReadF32(stream, Weight0));
  QV_TRY(ReadF32(stream, Weight1));
  // Slot 0 and slot 1 are queued in this order, after both weights. ResolveReferences takes them
  // back in the same order.
  QV_TRY(StreamReadObjectReference64(stream, link));
  return StreamReadObjectReference64(stream, link);
}

Result CBlendTex::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTexture::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CBlendTex, stream));
  // A record of exactly 200 still has narrow ids. Reading it as wide would take 16 bytes instead
  // of 8 and put everything behind it out of step.
  const bool wide = StoredClassVersion(stream, rtti::CBlendTex) > 200;
  QV_TRY(ReadF32(stream, Weight0));
  QV_TRY(ReadF32(stream, Weight1));
  QV_TRY(ReadId(stream, link, wide));
  return ReadId(stream, link, wide);
}

Result CBlendTex::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTexture::ResolveReferences(stream, link));
  // Each slot uses up one queued id, matching the two ids that both readers queue.
  ResolveHeld(stream, link, Textures[0], this);
  ResolveHeld(stream, link, Textures[1], this);
  return QV_OK;
}

Result CBlendTex::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTexture::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // Null slots are skipped, but the first texture that fails ends the loop and its result is
  // returned, so the second may not have been visited.
  for (const auto& t : Textures)
    if (t) QV_TRY(t->CollectForSave(stream, context));
  return QV_OK;
}

Result CBlendTex::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTexture::Save(stream, progress));
  QV_TRY(WriteF32(stream, Weight0));
  QV_TRY(WriteF32(stream, Weight1));
  // The ids come after the weights in both layouts, and both are written even when a slot is
  // empty.
  QV_TRY(WriteObjectReference(stream, Textures[0].Get()));
  return WriteObjectReference(stream, Textures[1].Get());
}

void CBlendTex::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBlendTex Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Weight0", &Weight0, false);
  visitor.MemberFloat(u"Weight1", &Weight1, false);
  visitor.LeaveGroup();
  CTexture::DescribeMembers(visitor);
}

void CBlendTex::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& t : Textures) visitor.Visit(t.Get(), true);
  CTexture::EnumReferences(visitor);
}

// ---------------------------------------------------------------- cube and refraction maps

Result CCubeMap::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The class has no fields of its own to read. The version check still runs after the base part, so
// a record this class does not accept fails here.
Result CCubeMap::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CCubeMap::LoadLegacy(stream, link, progress);
  QV_TRY(CTexture::Load(stream, link, progress));
  return CheckStoredVersion(stream, rtti::CCubeMap);
}

Result CCubeMap::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTexture::LoadLegacy(stream, link, progress));
  return ReadClassVersion(rtti::CCubeMap, stream);
}

// With no values of its own there is nothing to compare: another object matches as soon as it is a
// cube map.
bool CCubeMap::IsSameMaterial(const CBase* other) const {
  return ObjectCast<CCubeMap>(const_cast<CBase*>(other)) != nullptr;
}

Result CRefractionMap::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CRefractionMap::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTexture::CopyTo(target, displaced));
  auto* t = ObjectCast<CRefractionMap>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Plain value, so nothing goes into the displaced list at this level.
  t->RefractionIndex = RefractionIndex;
  return QV_OK;
}

Result CRefractionMap::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CRefractionMap::LoadLegacy(stream, link, progress);
  QV_TRY(CTexture::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CRefractionMap));
  // The index is the only field of the class and directly follows the base data in both layouts;
  // only the way the version is obtained differs between the two readers.
  return ReadF32(stream, RefractionIndex);
}

Result CRefractionMap::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTexture::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CRefractionMap, stream));
  return ReadF32(stream, RefractionIndex);
}

Result CRefractionMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTexture::Save(stream, progress));
  return WriteF32(stream, RefractionIndex);
}

void CRefractionMap::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRefractionMap Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"RefractionIndex", &RefractionIndex, false);
  visitor.LeaveGroup();
  CTexture::DescribeMembers(visitor);
}

bool CRefractionMap::IsSameMaterial(const CBase* otherBase) const {
  const auto* other = ObjectCast<CRefractionMap>(const_cast<CBase*>(otherBase));
  // Compared with a tolerance rather than exactly: 1.5 and 1.500005 match, 1.5 and 1.51 do not.
  // With a NaN on either side the test is false, so such maps never match.
  return other != nullptr && std::fabs(RefractionIndex - other->RefractionIndex) < 0.00001f;
}

// ---------------------------------------------------------------- standard material

CStandardMaterial::CStandardMaterial() {
  // Start values for all 13 channels: full weight and a UV transform that changes nothing. They
  // matter after loading too, since a record with fewer channels fills only the first ones and the
  // rest keep what is set here.
  TextureWeight.fill(1.0f);
  TexUvTranslate.fill(MaterialVec2{0.0f, 0.0f});
  TexUvScale.fill(MaterialVec2{1.0f, 1.0f});
  TexUvRotate.fill(0.0f);
}

Result CStandardMaterial::SetTexture(std::uint32_t channel, CTexture* texture) {
  // The range is tested before the slot is touched, so a refused call leaves both the array and
  // the modified state unchanged. The other channel setters check in the same way.
  if (channel >= TC_COUNT) return QV_E_RANGE;
  Textures[channel].Reset(texture);
  SetModified(true);
  return QV_OK;
}

Result CStandardMaterial::SetTexUvTranslate(std::uint32_t channel, const MaterialVec2& value) {
  if (channel >= TC_COUNT) return QV_E_RANGE;
  TexUvTranslate[channel] = value;
  SetModified(true);
  return QV_OK;
}

Result CStandardMaterial::SetTexUvScale(std::uint32_t channel, const MaterialVec2& value) {
  if (channel >= TC_COUNT) return QV_E_RANGE;
  // Both components are taken as given, zero and negative values included.
  TexUvScale[channel] = value;
  SetModified(true);
  return QV_OK;
}

Result CStandardMaterial::SetTextureWeight(std::uint32_t channel, float weight) {
  if (channel >= TC_COUNT) return QV_E_RANGE;
  TextureWeight[channel] = weight;
  return QV_OK;
}

Result CStandardMaterial::SetTexUvRotate(std::uint32_t channel, float value) {
  if (channel >= TC_COUNT) return QV_E_RANGE;
  TexUvRotate[channel] = value;
  SetModified(true);
  return QV_OK;
}

void CStandardMaterial::SetShaderType(std::int32_t type) {
  ShaderType = type;
  // Subtype and shader variables belong to the PBR shader, so another type sets the subtype to 0
  // and switches active variables off. The variables stay attached. Changing back to PBR neither
  // restores the subtype nor switches them on again.
  if (type != kShaderPbr) {
    PbrSubtype = 0;
    // Inactive variables are left alone, so SetActive is called only when the state really
    // changes.
    if (CShaderVars* vars = GetShaderVars(); vars && vars->IsActive()) vars->SetActive(false);
  }
  SetModified(true);
}

// The unchecked cast depends on the link holding nothing but a CShaderVars or null. SetShaderVars
// ensures this by its parameter type, and ResolveReferences drops a loaded object of any other
// class.
CShaderVars* CStandardMaterial::GetShaderVars() const { return static_cast<CShaderVars*>(ShaderVars.Get()); }

void CStandardMaterial::SetShaderVars(CShaderVars* object) { ShaderVars.Reset(object); }

// A checked cast, unlike the one for the shader variables, as the link may hold another kind of
// object; IsValid below looks for CSubstanceBase in the same link.
CSubstance* CStandardMaterial::GetSubstance() const { return ObjectCast<CSubstance>(SubstanceLink.Get()); }

bool CStandardMaterial::IsValid() const {
  const auto* substance = ObjectCast<CSubstanceBase>(SubstanceLink.Get());
  // Without a substance, or with an inactive one, the material's own flag decides alone. An active
  // substance must be valid as well, so its becoming invalid makes the material invalid without
  // the flag being changed.
  if (substance == nullptr || !substance->IsActive()) return Valid;
  return Valid && substance->IsValid();
}

bool CStandardMaterial::IsSameMaterial(const CBase* otherBase) const {
  const auto* o = ObjectCast<CStandardMaterial>(const_cast<CBase*>(otherBase));
  if (o == nullptr) return false;
  // The name is part of the comparison: two materials with equal values but different names do not
  // match.
  if (NameRef() != o->NameRef()) return false;
  const auto sameColor = [](const CVector3<float>& a, const CVector3<float>& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  };
  if (!sameColor(Ambient, o->Ambient) || !sameColor(Diffuse, o->Diffuse) || !sameColor(Specular, o->Specular) ||
      !sameColor(Filter, o->Filter))
    return false;
  // The two arrays are compared index by index, so they must list the same members in the same
  // order. A member added to one has to be added at the same place in the other, and the loop runs
  // to the length of the first.
  const float mine[] = {Shininess, ShineStrength, SelfIllum, Opacity, WireSize, IORefract, DimIntens, DimMult,
                        AlphaRefValue, ShadowRefValue, GIStrength, VxgiThickness, VxgiDiffuseScale,
                        VxgiOpacityThreshold, VxgiConeTracingScale, MirrorWeight};
  const float theirs[] = {o->Shininess, o->ShineStrength, o->SelfIllum, o->Opacity, o->WireSize, o->IORefract,
                          o->DimIntens, o->DimMult, o->AlphaRefValue, o->ShadowRefValue, o->GIStrength,
                          o->VxgiThickness, o->VxgiDiffuseScale, o->VxgiOpacityThreshold, o->VxgiConeTracingScale,
                          o->MirrorWeight};
  // Written as a negated equality: any NaN counts as a difference, so a material holding one does
  // not match itself.
  for (std::size_t i = 0; i < std::size(mine); ++i)
    if (!(mine[i] == theirs[i])) return false;
  if (TwoSided != o->TwoSided || AlphaThreshold != o->AlphaThreshold || VxgiSupersampling != o->VxgiSupersampling ||
      VxgiIllumination != o->VxgiIllumination || VxgiSpecularConeFactor != o->VxgiSpecularConeFactor ||
      VxgiLitTransparent != o->VxgiLitTransparent || ForceWriteDepth != o->ForceWriteDepth)
    return false;
  // The mirror is compared by identity, not by content: two different objects that look alike make
  // the materials differ.
  if (MirrorRef.Get() != o->MirrorRef.Get() || MirrorBlur != o->MirrorBlur || ShaderType != o->ShaderType) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (!(MirrorPlane[i] == o->MirrorPlane[i])) return false;
  // The shader types are known to be equal by now, so testing one side is enough. For other
  // shaders the subtype is ignored: legacy materials with subtypes 0 and 2 can still match.
  if (ShaderType == kShaderPbr && PbrSubtype != o->PbrSubtype) return false;
  if (TextureCount != o->TextureCount) return false;
  // Runs over all 13 channels and not just the stored count, so a weight or transform differing in
  // an unused channel also makes the materials differ.
  for (std::size_t c = 0; c < TC_COUNT; ++c) {
    if (!(TextureWeight[c] == o->TextureWeight[c]) || !(TexUvRotate[c] == o->TexUvRotate[c])) return false;
    for (std::size_t k = 0; k < 2; ++k)
      if (!(TexUvTranslate[c][k] == o->TexUvTranslate[c][k]) || !(TexUvScale[c][k] == o->TexUvScale[c][k]))
        return false;
    if (!SameHeld(Textures[c].Get(), o->Textures[c].Get())) return false;
  }
  // The scatter members count only with shader variables.
  if (!ShaderVars) return !o->ShaderVars;
  if (!GetShaderVars()->IsSameShaderVars(o->GetShaderVars())) return false;
  // As with the arrays above, both lists must keep the same members in the same order. They are
  // reached only when this material has shader variables that matched.
  const float scatter[] = {Radius, DecayScale, NormalScale, Distribution, DepthBias, IOR, Roughness[0], Roughness[1],
                           Lerp};
  const float otherScatter[] = {o->Radius,     o->DecayScale,   o->NormalScale,  o->Distribution, o->DepthBias,
                                o->IOR,        o->Roughness[0], o->Roughness[1], o->Lerp};
  for (std::size_t i = 0; i < std::size(scatter); ++i)
    if (!(scatter[i] == otherScatter[i])) return false;
  return sameColor(ScatterColor, o->ScatterColor) && sameColor(FalloffColor, o->FalloffColor);
}

CBase* CStandardMaterial::FindObject(const ObjectFilter& filter) {
  // The search goes through the material itself and its textures first, then through the three
  // links in the order listed. The first match ends it, so the order decides which object is found
  // when several match.
  if (CBase* found = FindIn(*this, Textures, filter)) return found;
  for (CBase* link : {SubstanceLink.Get(), Wrinkle.Get(), ShaderVars.Get()})
    if (link)
      if (CBase* found = link->FindObject(filter)) return found;
  return nullptr;
}

void CStandardMaterial::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  // Results come in a fixed order: the material and its textures, then substance, wrinkle and
  // shader variables. Empty links are skipped, as the calls go through plain pointers.
  CollectIn(*this, Textures, out, filter);
  for (CBase* link : {SubstanceLink.Get(), Wrinkle.Get(), ShaderVars.Get()})
    if (link) link->CollectObjects(out, filter);
}

bool CStandardMaterial::MarkByIdSet(const ObjectIdSet& ids) {
  // Two rounds, with the first result fed into the second as its starting answer. That way a mark
  // found among the textures is not lost when the links are handled.
  const bool base = MarkIn(*this, CMaterial::MarkByIdSet(ids), Textures, ids);
  return MarkIn(*this, base, std::array{SubstanceLink, Wrinkle, ShaderVars}, ids);
}

void CStandardMaterial::ClearMarks() {
  CMaterial::ClearMarks();
  ClearIn(Textures);
  // std::array deduces a single element type, so this only compiles while the three links are
  // declared with the same pointer type. The array holds copies of the pointers, which lead to the
  // same objects.
  ClearIn(std::array{SubstanceLink, Wrinkle, ShaderVars});
}

Result CStandardMaterial::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                           bool onlyMarked) {
  QV_TRY(CMaterial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  // Base, textures and links are taken in turn, and a failure at one stage keeps the later ones
  // from being gathered.
  QV_TRY(ScheduleIn(*this, Textures, set, time, force, clearDepthDirty, onlyMarked));
  QV_TRY(
      ScheduleIn(*this, std::array{SubstanceLink, Wrinkle, ShaderVars}, set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

Result CStandardMaterial::RelinkByName(CBase* root) {
  // Checked before any texture is touched, so a null root changes nothing. Afterwards the textures
  // are relinked before the base, and the first failure ends the call with the earlier textures
  // already relinked.
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (const auto& t : Textures)
    if (t) QV_TRY(t->RelinkByName(root));
  return CMaterial::RelinkByName(root);
}

Result CStandardMaterial::RemapReferences(const CloneMap& map) {
  CBase* mirror = MirrorRef.Get();
  // Without a mirror there is nothing to remap, and that counts as success. The textures and links
  // need no work here, because CloneWithMap handles them.
  if (mirror == nullptr) return QV_OK;
  const auto it = map.find(mirror);
  // The object the mirror names has no clone in the map.
  constexpr Result kNotInMap = static_cast<Result>(0x80030001u);
  if (it == map.end()) return kNotInMap;
  // Moves the reference from the source scene's object to its clone. Reset also moves the watcher
  // registration, so the material is told about the destruction of the clone and no longer about
  // that of the original.
  MirrorRef.Reset(it->second);
  return QV_OK;
}

// A clone shares the textures and links; the stored subtype starts over.
Result CStandardMaterial::Clone(CPointer<CBase>& out) const {
  QV_TRY(CloneByCopy(*this, out));
  // The static cast is sound because the copy was made from this very object and has its class.
  static_cast<CStandardMaterial*>(out.Get())->LoadedPbrSubtype = 0;
  return QV_OK;
}

Result CStandardMaterial::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CMaterial::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // The base's clone is checked before its slots are filled; everything below writes through this
  // pointer.
  auto* target = ObjectCast<CStandardMaterial>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  for (std::size_t c = 0; c < TC_COUNT; ++c) {
    // An empty channel is skipped, so it neither changes the clone's slot nor marks it as
    // modified.
    if (!Textures[c]) continue;
    QV_TRY(CloneRefMember(Textures[c], target->Textures[c], map, context));
    target->SetModified(true);
  }
  if (SubstanceLink) {
    QV_TRY(CloneRefMember(SubstanceLink, target->SubstanceLink, map, context));
    target->SetModified(true);
    // A clone that receives its own substance starts out invalid, whatever validity the source
    // had. The textures and the other two links do not cause this.
    target->Invalidate();
  }
  // Goes through both links as pairs of source and target member. Pointers are used so that the
  // assignment reaches the clone's members; the pairs must have one type, so both links must be
  // declared alike.
  for (auto [from, to] : {std::pair{&Wrinkle, &target->Wrinkle}, std::pair{&ShaderVars, &target->ShaderVars}}) {
    if (!*from) continue;
    QV_TRY(CloneRefMember(*from, *to, map, context));
    target->SetModified(true);
  }
  return QV_OK;
}

Result CStandardMaterial::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CMaterial::CopyTo(target, displaced));
  auto* t = ObjectCast<CStandardMaterial>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself ends here, before the references are handled; otherwise the material's own
  // objects would be run through the displaced list.
  if (t == this) return QV_OK;
  // Every value member except the validity and the stored subtype, which
  // stay the target's own; the counted references follow below.
  t->Ambient = Ambient; t->Diffuse = Diffuse; t->Specular = Specular; t->Filter = Filter;
  t->Shininess = Shininess; t->ShineStrength = ShineStrength; t->SelfIllum = SelfIllum; t->Opacity = Opacity;
  t->WireSize = WireSize; t->IORefract = IORefract; t->DimIntens = DimIntens; t->DimMult = DimMult;
  t->TwoSided = TwoSided; t->ForceWriteDepth = ForceWriteDepth; t->AlphaThreshold = AlphaThreshold;
  t->AlphaRefValue = AlphaRefValue; t->ShadowRefValue = ShadowRefValue; t->GIStrength = GIStrength;
  t->VxgiThickness = VxgiThickness; t->VxgiSupersampling = VxgiSupersampling;
  t->VxgiIllumination = VxgiIllumination; t->VxgiDiffuseScale = VxgiDiffuseScale;
  t->VxgiOpacityThreshold = VxgiOpacityThreshold; t->VxgiSpecularConeFactor = VxgiSpecularConeFactor;
  t->VxgiLitTransparent = VxgiLitTransparent; t->VxgiConeTracingScale = VxgiConeTracingScale;
  t->MaskSliderValue = MaskSliderValue; t->Radius = Radius; t->ScatterColor = ScatterColor;
  t->FalloffColor = FalloffColor; t->DecayScale = DecayScale; t->NormalScale = NormalScale;
  t->Distribution = Distribution; t->IOR = IOR; t->DepthBias = DepthBias; t->Roughness = Roughness; t->Lerp = Lerp;
  t->TextureCount = TextureCount; t->TextureWeight = TextureWeight; t->TexUvTranslate = TexUvTranslate;
  t->TexUvScale = TexUvScale; t->TexUvRotate = TexUvRotate; t->RealTimeSmooth = RealTimeSmooth;
  t->RealtimeSmoothFactor = RealtimeSmoothFactor; t->VectorDisplacement = VectorDisplacement;
  t->DisplacementMultiplier = DisplacementMultiplier; t->HeightScale = HeightScale;
  t->InsideFactor = InsideFactor; t->EdgeFactor = EdgeFactor; t->Threshold = Threshold;
  // Assigned directly and not through SetShaderType, which would set the subtype to 0 for other
  // shaders. This way type and subtype arrive exactly as the source has them.
  t->DiffTexBlend = DiffTexBlend; t->ShaderType = ShaderType; t->PbrSubtype = PbrSubtype;
  // The mirror is only watched, so nothing of the target's old mirror goes into the displaced
  // list. The counted links and textures below do.
  t->MirrorRef = MirrorRef; t->MirrorPlane = MirrorPlane; t->MirrorWeight = MirrorWeight;
  t->MirrorBlur = MirrorBlur;
  CopyRefMember(SubstanceLink, t->SubstanceLink, displaced);
  CopyRefMember(Wrinkle, t->Wrinkle, displaced);
  CopyRefMember(ShaderVars, t->ShaderVars, displaced);
  // All 13 channels are copied, empty ones included, so a texture the target had in a channel that
  // is empty in the source does not stay behind unnoticed.
  for (std::size_t c = 0; c < TC_COUNT; ++c) CopyRefMember(Textures[c], t->Textures[c], displaced);
  return QV_OK;
}

// Stored subtypes 5 ("Head") and 6 ("Teeth") are shown as 1 ("Subsurface");
// the stored byte is kept beside it.
void CStandardMaterial::ApplyLoadedSubtype(std::int32_t stored) {
  // Stored 6 gives a kept byte of 6 and a subtype of 1; stored 3 gives 3 for both. The kept byte
  // is needed by ReadLegacyShaderValues, which passes it on with the old variables.
  LoadedPbrSubtype = static_cast<std::uint8_t>(stored & 0xFF);
  PbrSubtype = (stored == 5 || stored == 6) ? 1 : LoadedPbrSubtype;
}

// n texture ids, then for the channels n weights, n offsets and n scales;
// more than 13 channels cannot be held and are refused.
Result CStandardMaterial::ReadChannels(CIoStream& stream, CMemberLink& link, bool wideIds) {
  QV_TRY(ReadU32(stream, TextureCount));
  // The count is read straight into the member, so after a refusal it can be above 13. The loops
  // over it elsewhere stop at TC_COUNT for that reason as well. A count of 0 is accepted and
  // queues nothing.
  if (TextureCount > TC_COUNT) return QV_E_BAD_DATA;
  // Only queues the ids. The weights and transforms follow at different places in the two layouts,
  // so the callers read those themselves, after this call.
  for (std::uint32_t i = 0; i < TextureCount; ++i) QV_TRY(ReadId(stream, link, wideIds));
  return QV_OK;
}

// The variables of older PBR materials: a count and 20-byte records (kind
// and four floats), named by the stored subtype. They make the material's
// shader variables, created when it has none.
Result CStandardMaterial::ReadLegacyShaderValues(CIoStream& stream) {
  std::uint32_t k = 0;
  QV_TRY(ReadU32(stream, k));
  // The count comes from the file, so it is checked against the record size of 20 bytes before
  // memory is sized by it. One kind of 4 bytes and four floats of 4 bytes give the 20.
  QV_TRY(CheckStreamCount(stream, k, 20));
  // An empty table creates no shader variables; a material without any keeps the link empty.
  if (k == 0) return QV_OK;
  std::vector<CShaderVars::CLegacyValue> values;
  try {
    values.resize(k);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (CShaderVars::CLegacyValue& value : values) {
    QV_TRY(ReadI32(stream, value.Kind));
    QV_TRY(ReadFloats(stream, value.Value));
  }
  // Existing variables are reused and given the loaded values. Only a material without any gets a
  // new object, and if that cannot be made the call ends with the link still empty.
  if (!ShaderVars) {
    CPointer<CShaderVars> created(new (std::nothrow) CShaderVars);
    if (!created) return QV_E_OUT_OF_MEMORY;
    ShaderVars.Reset(created.Get());
  }
  // Depends on ApplyLoadedSubtype having run for this record. It takes the kept byte and not the
  // shown subtype, as 5 and 6 would both arrive as 1 otherwise.
  GetShaderVars()->SetLegacyVariables(LoadedPbrSubtype, values);
  return QV_OK;
}

// The shader variables' textures of class version 2.29: a count and pairs
// of channel and texture id. Without shader variables the table is read past
// and its ids are not queued; with them the channels enter their texture
// table now and take their textures when references are resolved.
Result CStandardMaterial::ReadLegacyShaderTextures(CIoStream& stream, CMemberLink& link) {
  std::uint32_t k = 0;
  QV_TRY(ReadU32(stream, k));
  // A record here is 9 bytes: one for the channel and eight for the object id.
  QV_TRY(CheckStreamCount(stream, k, 9));
  // Cleared before the early return below, so channels left from an earlier load cannot be paired
  // with ids of this one.
  PendingShaderChannels.clear();
  CShaderVars* vars = GetShaderVars();
  // Passing over the whole table keeps the stream in step. As no ids are queued, the pending list
  // must stay empty too, or ResolveReferences would take ids that belong to others. The product is
  // formed in 64 bits so that a large count cannot wrap.
  if (vars == nullptr) return Skip(stream, 9ull * k);
  CShaderVars::TextureMap table;
  for (std::uint32_t i = 0; i < k; ++i) {
    std::int8_t channel = 0;
    QV_TRY(ReadValue(stream, channel));
    QV_TRY(StreamReadObjectReference64(stream, link));
    // One entry per queued id, duplicates included. The table keeps a repeated channel once, so it
    // could not tell how many ids have to be taken back.
    PendingShaderChannels.push_back(channel);
    table[channel].Reset();
  }
  vars->SetTextureMaps(table, {});
  return QV_OK;
}

// Reads the fields of any version in the current kind of stream. Fields came and went over the
// versions, so the order of the tests is the order of the bytes and must not be rearranged. Values
// go straight into the members: a failure leaves those read so far in place, and a field the
// version lacks keeps its value unless one is set here.
Result CStandardMaterial::LoadCurrent(CIoStream& stream, CMemberLink& link, std::int32_t v) {
  QV_TRY(ReadColor(stream, Ambient));
  QV_TRY(ReadColor(stream, Diffuse));
  QV_TRY(ReadColor(stream, Specular));
  QV_TRY(ReadColor(stream, Filter));
  for (float* f : {&Shininess, &ShineStrength, &SelfIllum, &Opacity}) QV_TRY(ReadF32(stream, *f));
  // A dropped 4-byte field, present only up to 207. Its counterpart follows the next four values,
  // so a record of 207 has 8 bytes more here than one of 208.
  if (v < 208) QV_TRY(Skip(stream, 4));
  for (float* f : {&WireSize, &IORefract, &DimIntens, &DimMult}) QV_TRY(ReadF32(stream, *f));
  if (v < 208) QV_TRY(Skip(stream, 4));
  QV_TRY(ReadBool8(stream, TwoSided));
  QV_TRY(ReadChannels(stream, link, true));
  // ReadChannels has refused counts above 13, so n is a valid bound for the arrays below. The data
  // is stored array by array and not channel by channel, which is why there are separate loops.
  const std::uint32_t n = TextureCount;
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadF32(stream, TextureWeight[i]));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadFloats(stream, TexUvTranslate[i]));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadFloats(stream, TexUvScale[i]));
  QV_TRY(ReadI32(stream, DiffTexBlend));
  // The rotations stand apart from the other channel arrays, behind the blend mode, and must be
  // read at this point.
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadF32(stream, TexUvRotate[i]));
  QV_TRY(ReadBool8(stream, AlphaThreshold));
  QV_TRY(ReadF32(stream, AlphaRefValue));
  QV_TRY(ReadF32(stream, ShadowRefValue));
  QV_TRY(ReadBool8(stream, RealTimeSmooth));
  for (float* f : {&HeightScale, &InsideFactor, &EdgeFactor}) QV_TRY(ReadF32(stream, *f));
  if (v < 213) QV_TRY(Skip(stream, 12));
  QV_TRY(ReadF32(stream, Threshold));
  if (v >= 209) {
    QV_TRY(ReadBool8(stream, VectorDisplacement));
    QV_TRY(ReadF32(stream, DisplacementMultiplier));
  }
  // Queued after the texture ids. From here on the order in which ids are queued is the substance,
  // the wrinkle, the old shader textures, the shader variables and the mirror, and
  // ResolveReferences takes them in that order under the same version limits.
  if (v >= 210) QV_TRY(StreamReadObjectReference64(stream, link));
  if (v >= 211) QV_TRY(ReadF32(stream, RealtimeSmoothFactor));
  if (v >= 212) QV_TRY(ReadF32(stream, GIStrength));
  // Records before 214 do not name a shader and are set to the legacy one explicitly, so a value
  // left in the object does not survive the load.
  if (v >= 214)
    QV_TRY(ReadI32(stream, ShaderType));
  else
    ShaderType = kShaderLegacy;
  if (v >= 215) QV_TRY(ReadF32(stream, VxgiThickness));
  if (v >= 216) QV_TRY(ReadBool8(stream, VxgiSupersampling));
  if (v >= 217) QV_TRY(ReadBool8(stream, VxgiIllumination));
  if (v >= 218) {
    QV_TRY(ReadF32(stream, VxgiDiffuseScale));
    // Versions 218 and 219 have four dropped bytes between the diffuse scale and the cone factor;
    // 220 has the factor directly behind the scale.
    if (v < 220) QV_TRY(Skip(stream, 4));
    if (v >= 221) {
      QV_TRY(ReadBool8(stream, VxgiSpecularConeFactor));
    } else {
      // Up to 220 the cone factor was stored as a float, now it is a switch. Anything above a half
      // turns it on: 1.0 gives true, 0.5 gives false.
      float factor = 0.0f;
      QV_TRY(ReadF32(stream, factor));
      VxgiSpecularConeFactor = factor > 0.5f;
    }
  }
  if (v >= 219) QV_TRY(ReadBool8(stream, VxgiLitTransparent));
  if (v >= 220) QV_TRY(ReadF32(stream, VxgiOpacityThreshold));
  if (v >= 221) QV_TRY(ReadF32(stream, VxgiConeTracingScale));
  if (v >= 222) QV_TRY(ReadBool8(stream, ForceWriteDepth));
  // This version alone has a single float array here. It is read into a local vector only to get
  // past it.
  if (v == 223) {
    std::vector<float> dropped;
    QV_TRY(ReadFloatArray(stream, dropped));
  }
  // The four masks came with 224, are missing in 225, which stores the subtype at this place, and
  // are present again from 226.
  if (v >= 224 && v != 225)
    for (auto& mask : MaskSliderValue) QV_TRY(ReadFloatArray(stream, mask));
  if (v == 225) {
    std::int32_t stored = 0;
    QV_TRY(ReadI32(stream, stored));
    ApplyLoadedSubtype(stored);
  }
  if (v >= 226) QV_TRY(StreamReadObjectReference64(stream, link));
  // From 227 the subtype stands behind the wrinkle id, where 225 had it in front. Version 226
  // stores none, so the subtype keeps its value there.
  if (v >= 227) {
    std::int32_t stored = 0;
    QV_TRY(ReadI32(stream, stored));
    ApplyLoadedSubtype(stored);
  }
  // Must come after the subtype, which decides how the old variables are passed on. From 230 the
  // record names a shader variables object by id instead.
  if (v >= 227 && v <= 229) QV_TRY(ReadLegacyShaderValues(stream));
  if (v >= 228) {
    // A dropped byte, which Save fills with 0. The eight bytes after the depth bias are handled
    // the same way.
    QV_TRY(Skip(stream, 1));
    QV_TRY(ReadF32(stream, Radius));
    QV_TRY(ReadColor(stream, ScatterColor));
    QV_TRY(ReadColor(stream, FalloffColor));
    float bias = 0.0f;
    QV_TRY(ReadF32(stream, bias));
    // A stored bias of practically 0 is taken as not set and replaced by 2.2: 0 becomes 2.2, 0.5
    // stays 0.5. Records before 228 have no bias and get the same 2.2 below.
    DepthBias = std::fabs(bias) < 1e-5f ? 2.2f : bias;
    QV_TRY(Skip(stream, 8));
    for (float* f : {&DecayScale, &NormalScale, &Distribution, &IOR}) QV_TRY(ReadF32(stream, *f));
    QV_TRY(ReadFloats(stream, Roughness));
    QV_TRY(ReadF32(stream, Lerp));
  } else {
    DepthBias = 2.2f;
  }
  // The variables were read or created above, so the textures find an object to go to if the
  // record had any variables.
  if (v == 229) QV_TRY(ReadLegacyShaderTextures(stream, link));
  if (v >= 230) QV_TRY(StreamReadObjectReference64(stream, link));
  // The dropped byte lies between the id of the shader variables and that of the mirror, so it has
  // to be skipped here and not together with the others below.
  if (v >= 231 && v <= 239) QV_TRY(Skip(stream, 1));
  if (v >= 232) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(ReadFloats(stream, MirrorPlane));
    QV_TRY(ReadF32(stream, MirrorWeight));
  }
  // Dropped bytes that grew with the versions: 1 in 233, 2 in 234, 3 in 235, 5 in 236, 6 in 237
  // and 7 in 238. From 239 none of them are stored.
  if (v >= 233 && v <= 238) {
    std::uint64_t skip = 0;
    if (v >= 233) skip += 1;
    if (v >= 234) skip += 1;
    if (v >= 235) skip += 1;
    if (v >= 236) skip += 2;
    if (v >= 237) skip += 1;
    if (v >= 238) skip += 1;
    QV_TRY(Skip(stream, skip));
  }
  if (v >= 241) QV_TRY(ReadI32(stream, MirrorBlur));
  return QV_OK;
}

Result CStandardMaterial::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CStandardMaterial::LoadLegacy(stream, link, progress);
  QV_TRY(CMaterial::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CStandardMaterial));
  // The version is that of this class and not of the whole stream, so it is asked for after the
  // check of this class's record.
  return LoadCurrent(stream, link, StoredClassVersion(stream, rtti::CStandardMaterial));
}

Result CStandardMaterial::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterial::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CStandardMaterial, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CStandardMaterial);
  // The flag changed its place: records below 200 have it in front of the colours, later ones
  // behind the two groups of floats. Exactly one of the two reads runs.
  if (v < 200) QV_TRY(ReadBool8(stream, TwoSided));
  QV_TRY(ReadColor(stream, Ambient));
  QV_TRY(ReadColor(stream, Diffuse));
  QV_TRY(ReadColor(stream, Specular));
  QV_TRY(ReadColor(stream, Filter));
  for (float* f : {&Shininess, &ShineStrength, &SelfIllum, &Opacity}) QV_TRY(ReadF32(stream, *f));
  // Dropped in every legacy record, whereas LoadCurrent skips this field and the one after the
  // next group only below 208.
  QV_TRY(Skip(stream, 4));
  for (float* f : {&WireSize, &IORefract, &DimIntens, &DimMult}) QV_TRY(ReadF32(stream, *f));
  QV_TRY(Skip(stream, 4));
  if (v >= 200) QV_TRY(ReadBool8(stream, TwoSided));
  // Wide ids begin at 202 for this class. The textures and the blend material switch at 201, so
  // the limit cannot be carried over from them.
  QV_TRY(ReadChannels(stream, link, v >= 202));
  const std::uint32_t n = TextureCount;
  if (v >= 200) {
    for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadF32(stream, TextureWeight[i]));
  } else {
    // Records below 200 store no weights. These two channels get weaker values than the 1.0 set by
    // the constructor; the others keep what they have.
    TextureWeight[TC_GLOW] = 0.2f;
    TextureWeight[TC_REFRACTION] = 0.0f;
  }
  // Offsets and scales came with 201, the rotations only with 204, behind the blend mode. A record
  // of 203 therefore has both of the former but no rotations, which stay at their present values.
  if (v >= 201) {
    for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadFloats(stream, TexUvTranslate[i]));
    for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadFloats(stream, TexUvScale[i]));
  }
  if (v >= 203) QV_TRY(ReadI32(stream, DiffTexBlend));
  if (v >= 204)
    for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadF32(stream, TexUvRotate[i]));
  if (v >= 205) {
    QV_TRY(ReadBool8(stream, AlphaThreshold));
    QV_TRY(ReadF32(stream, AlphaRefValue));
  }
  // Below 206 the value is set to 0.2 explicitly, unlike most fields missing from old records,
  // which are left as they are.
  if (v >= 206)
    QV_TRY(ReadF32(stream, ShadowRefValue));
  else
    ShadowRefValue = 0.2f;
  if (v >= 207) {
    QV_TRY(ReadBool8(stream, RealTimeSmooth));
    for (float* f : {&HeightScale, &InsideFactor, &EdgeFactor}) QV_TRY(ReadF32(stream, *f));
    if (v < 213) QV_TRY(Skip(stream, 12));
    QV_TRY(ReadF32(stream, Threshold));
  }
  // No legacy record stores a shader type or subtype, so both are set here, whatever the object
  // held before.
  ShaderType = kShaderLegacy;
  PbrSubtype = 0;
  return QV_OK;
}

Result CStandardMaterial::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CMaterial::ResolveReferences(stream, link));
  // Takes back exactly as many ids as ReadChannels queued, which needs the stored count; the line
  // after may overwrite it only when this loop is done.
  for (std::uint32_t c = 0; c < TextureCount && c < TC_COUNT; ++c) ResolveHeld(stream, link, Textures[c], this);
  // From now on the material has all channels. A record with 9 channels takes 9 ids, then counts
  // 13, and the next Save writes all 13, the last four with the values the object has for them.
  TextureCount = TC_COUNT;
  // An object read by the legacy reader queued only its texture ids.
  if (IsLegacyStream(stream)) return QV_OK;
  const std::int32_t v = StoredClassVersion(stream, rtti::CStandardMaterial);
  if (v >= 210) ResolveHeld(stream, link, SubstanceLink, this);
  if (v >= 226) ResolveHeld(stream, link, Wrinkle, this);
  if (v == 229 && !PendingShaderChannels.empty()) {
    // The ids come back in reading order; a channel stored twice keeps the
    // later texture.
    CShaderVars::TextureMap table;
    // One call per pending entry, even for a repeated channel, so that as many ids are taken as
    // were queued.
    for (const std::int8_t channel : PendingShaderChannels) ResolveHeld(stream, link, table[channel], this);
    if (CShaderVars* vars = GetShaderVars()) vars->SetTextureMaps(table, {});
  }
  PendingShaderChannels.clear();
  if (v >= 230) {
    ResolveHeld(stream, link, ShaderVars, this);
    // An object of another class is dropped again, because GetShaderVars casts the link without a
    // check.
    if (!ObjectCast<CShaderVars>(ShaderVars.Get())) ShaderVars.Reset();
  }
  // The mirror is the last id of the record. It goes into a watched reference, so the material
  // does not keep the object alive and loses the pointer when the object is destroyed.
  if (v >= 232) MirrorRef.Reset(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CStandardMaterial::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CMaterial::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (std::uint32_t c = 0; c < TextureCount && c < TC_COUNT; ++c)
    if (Textures[c]) QV_TRY(Textures[c]->CollectForSave(stream, context));
  // The mirror is left out: Save writes its id, but the material does not hold it, so it is not
  // offered to the stream from here.
  for (CBase* link : {SubstanceLink.Get(), Wrinkle.Get(), ShaderVars.Get()})
    if (link) QV_TRY(link->CollectForSave(stream, context));
  return QV_OK;
}

// The layout of class version 2.41 after the base material's data.
Result CStandardMaterial::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMaterial::Save(stream, progress));
  // The count is limited once, and the same n is written and used for each array, so that the
  // stored count always fits the data behind it.
  const std::uint32_t n = std::min<std::uint32_t>(TextureCount, TC_COUNT);
  QV_TRY(WriteColor(stream, Ambient));
  QV_TRY(WriteColor(stream, Diffuse));
  QV_TRY(WriteColor(stream, Specular));
  QV_TRY(WriteColor(stream, Filter));
  for (float f : {Shininess, ShineStrength, SelfIllum, Opacity, WireSize, IORefract, DimIntens, DimMult})
    QV_TRY(WriteF32(stream, f));
  QV_TRY(WriteBool8(stream, TwoSided));
  // The reader refuses more than 13, which n cannot exceed.
  QV_TRY(WriteValue(stream, n));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(WriteObjectReference(stream, Textures[i].Get()));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(WriteF32(stream, TextureWeight[i]));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(WriteFloats(stream, TexUvTranslate[i]));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(WriteFloats(stream, TexUvScale[i]));
  QV_TRY(WriteValue(stream, DiffTexBlend));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(WriteF32(stream, TexUvRotate[i]));
  QV_TRY(WriteBool8(stream, AlphaThreshold));
  QV_TRY(WriteF32(stream, AlphaRefValue));
  QV_TRY(WriteF32(stream, ShadowRefValue));
  QV_TRY(WriteBool8(stream, RealTimeSmooth));
  for (float f : {HeightScale, InsideFactor, EdgeFactor, Threshold}) QV_TRY(WriteF32(stream, f));
  QV_TRY(WriteBool8(stream, VectorDisplacement));
  QV_TRY(WriteF32(stream, DisplacementMultiplier));
  QV_TRY(WriteObjectReference(stream, SubstanceLink.Get()));
  QV_TRY(WriteF32(stream, RealtimeSmoothFactor));
  QV_TRY(WriteF32(stream, GIStrength));
  QV_TRY(WriteValue(stream, ShaderType));
  QV_TRY(WriteF32(stream, VxgiThickness));
  QV_TRY(WriteBool8(stream, VxgiSupersampling));
  QV_TRY(WriteBool8(stream, VxgiIllumination));
  QV_TRY(WriteF32(stream, VxgiDiffuseScale));
  // Written as a switch, the form used from 221 on. A change of this layout needs a new class
  // version and a matching test in LoadCurrent.
  QV_TRY(WriteBool8(stream, VxgiSpecularConeFactor));
  QV_TRY(WriteBool8(stream, VxgiLitTransparent));
  QV_TRY(WriteF32(stream, VxgiOpacityThreshold));
  QV_TRY(WriteF32(stream, VxgiConeTracingScale));
  QV_TRY(WriteBool8(stream, ForceWriteDepth));
  for (const auto& mask : MaskSliderValue) QV_TRY(WriteFloatArray(stream, mask));
  QV_TRY(WriteObjectReference(stream, Wrinkle.Get()));
  // The shown subtype is written, not the kept byte, so a material read with 5 goes out with 1.
  // The byte-sized member is widened to the four bytes the reader expects.
  QV_TRY(WriteValue<std::int32_t>(stream, PbrSubtype));
  // Fills the byte that LoadCurrent skips at this place; without it all fields behind would shift
  // by one.
  QV_TRY(WriteValue<std::uint8_t>(stream, 0));
  QV_TRY(WriteF32(stream, Radius));
  QV_TRY(WriteColor(stream, ScatterColor));
  QV_TRY(WriteColor(stream, FalloffColor));
  QV_TRY(WriteF32(stream, DepthBias));
  // Eight zero bytes for the gap the reader skips after the depth bias.
  QV_TRY(WriteValue<std::uint64_t>(stream, 0));
  for (float f : {DecayScale, NormalScale, Distribution, IOR}) QV_TRY(WriteF32(stream, f));
  QV_TRY(WriteFloats(stream, Roughness));
  QV_TRY(WriteF32(stream, Lerp));
  QV_TRY(WriteObjectReference(stream, ShaderVars.Get()));
  // The mirror's id is written last among the ids, as ResolveReferences takes it last.
  QV_TRY(WriteObjectReference(stream, MirrorRef.Get()));
  QV_TRY(WriteFloats(stream, MirrorPlane));
  QV_TRY(WriteF32(stream, MirrorWeight));
  return WriteValue(stream, MirrorBlur);
}

namespace {

// Shows a run of floats as a list whose items all carry the same name and differ by index. The
// visitor gets pointers into the caller's array, so that array must not be resized while it is
// visited. A count of 0 gives an empty list and values is not read.
void DescribeFloatRun(IMemberVisitor& visitor, const WString& name, float* values, std::size_t count) {
  visitor.BeginList(name, static_cast<std::int32_t>(count));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < count; ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberFloat(name, values + i, false);
  }
  visitor.LeaveGroup();
}

}  // namespace

void CStandardMaterial::DescribeMembers(IMemberVisitor& visitor) {
  // The labels are looked up by the numeric value of the member, so their order is tied to the
  // enum values. The counts passed with them below, 3 and 2, must follow the length of the lists.
  static const WString kBlend[] = {u"TBT_Modulate", u"TBT_Add", u"TBT_Overlay"};
  static const WString kShader[] = {u"PBR", u"Legacy"};
  visitor.BeginGroup(u"CStandardMaterial Member");
  visitor.EnterGroup();
  // Passes the address of the first component; the visitor reaches the other two behind it, which
  // needs x, y and z to lie next to each other.
  visitor.MemberVector3(u"Ambient", &Ambient.x, false);
  visitor.MemberVector3(u"Diffuse", &Diffuse.x, false);
  visitor.MemberVector3(u"Specular", &Specular.x, false);
  visitor.MemberVector3(u"Filter", &Filter.x, false);
  const std::pair<const char16_t*, float*> lights[] = {
      {u"Shininess", &Shininess}, {u"ShineStrength", &ShineStrength}, {u"SelfIllum", &SelfIllum},
      {u"Opacity", &Opacity},     {u"WireSize", &WireSize},           {u"IORefract", &IORefract},
      {u"DimIntens", &DimIntens}, {u"DimMult", &DimMult}};
  for (const auto& [name, value] : lights) visitor.MemberFloat(name, value, false);
  visitor.MemberBool(u"TwoSided", &TwoSided, false);
  visitor.MemberBool(u"ForceWriteDepth", &ForceWriteDepth, false);
  visitor.MemberBool(u"Valid", &Valid, true);
  visitor.MemberEnum(u"DiffTexBlend", &DiffTexBlend, kBlend, 3, false);
  // Only the channels in use are listed, limited to the array size. The item number is the channel
  // number.
  const std::uint32_t n = std::min<std::uint32_t>(TextureCount, TC_COUNT);
  visitor.BeginList(u"Texture", static_cast<std::int32_t>(n));
  visitor.EnterGroup();
  for (std::uint32_t c = 0; c < n; ++c) {
    visitor.BeginListItem(static_cast<std::int32_t>(c));
    // Each channel gets a level of its own below its list item, closed again inside the loop, so
    // the nesting is the same for the next channel.
    visitor.EnterGroup();
    visitor.MemberFloat(u"TextureWeight", &TextureWeight[c], false);
    DescribeFloatRun(visitor, u"TexUvTranslate", TexUvTranslate[c].data(), 2);
    DescribeFloatRun(visitor, u"TexUvScale", TexUvScale[c].data(), 2);
    visitor.MemberFloat(u"TexUvRotate", &TexUvRotate[c], false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.MemberBool(u"AlphaThreshold", &AlphaThreshold, false);
  visitor.MemberFloat(u"AlphaRefValue", &AlphaRefValue, false);
  visitor.MemberFloat(u"ShadowRefValue", &ShadowRefValue, false);
  visitor.BeginGroup(u"SubdivisionSettings");
  visitor.EnterGroup();
  visitor.MemberBool(u"RealTimeSmooth", &RealTimeSmooth, false);
  visitor.MemberFloat(u"HeightScale", &HeightScale, false);
  visitor.MemberFloat(u"InsideFactor", &InsideFactor, false);
  visitor.MemberFloat(u"EdgeFactor", &EdgeFactor, false);
  visitor.MemberFloat(u"Threshold", &Threshold, false);
  visitor.MemberFloat(u"RealtimeSmoothFactor", &RealtimeSmoothFactor, false);
  visitor.LeaveGroup();
  visitor.MemberFloat(u"GIStrength", &GIStrength, false);
  visitor.MemberFloat(u"VxgiThickness", &VxgiThickness, false);
  visitor.MemberBool(u"Vxgi Supersamping", &VxgiSupersampling, false);
  visitor.MemberBool(u"Vxgi Illumination", &VxgiIllumination, false);
  visitor.MemberFloat(u"Vxgi diffuse scale", &VxgiDiffuseScale, false);
  visitor.MemberFloat(u"Vxgi Opacity Threshold", &VxgiOpacityThreshold, false);
  visitor.MemberBool(u"Vxgi specular cone factor", &VxgiSpecularConeFactor, false);
  visitor.MemberBool(u"Vxgi lit transparent", &VxgiLitTransparent, false);
  visitor.MemberFloat(u"Vxgi transparent material cone tracing scale", &VxgiConeTracingScale, false);
  visitor.LeaveGroup();
  visitor.MemberEnum(u"ShaderType", &ShaderType, kShader, 2, false);
  static const char16_t* const kMasks[] = {u"MaskSliderValue0", u"MaskSliderValue1", u"MaskSliderValue2",
                                           u"MaskSliderValue3"};
  // The masks vary in length, so each list takes its size from the vector. An empty mask still
  // appears, with no items.
  for (std::size_t i = 0; i < 4; ++i)
    DescribeFloatRun(visitor, kMasks[i], MaskSliderValue[i].data(), MaskSliderValue[i].size());
  visitor.MemberByte(u"PbrSubtype", &PbrSubtype, false);
  visitor.BeginGroup(u"ScatterParam");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Radius", &Radius, false);
  visitor.MemberVector3(u"ScatterColor", &ScatterColor.x, false);
  visitor.MemberVector3(u"FalloffColor", &FalloffColor.x, false);
  visitor.MemberFloat(u"DecayScale", &DecayScale, false);
  visitor.MemberFloat(u"NormalScale", &NormalScale, false);
  visitor.MemberFloat(u"Distribution", &Distribution, false);
  visitor.MemberFloat(u"IOR", &IOR, false);
  visitor.MemberFloat(u"DepthBias", &DepthBias, false);
  DescribeFloatRun(visitor, u"Roughness", Roughness.data(), 2);
  visitor.MemberFloat(u"Lerp", &Lerp, false);
  visitor.MemberObject(u"MirrorRef", MirrorRef.Get());
  DescribeFloatRun(visitor, u"MirrorPlane", MirrorPlane.data(), 4);
  visitor.MemberFloat(u"MirrorWeight", &MirrorWeight, false);
  visitor.MemberInt(u"MirrorBlur", &MirrorBlur, false);
  visitor.LeaveGroup();
  CMaterial::DescribeMembers(visitor);
}

void CStandardMaterial::EnumReferences(IReferenceVisitor& visitor) {
  // Held objects only: all 13 slots and the three links, null where empty. The mirror is not
  // reported, since the material merely watches it.
  for (const auto& t : Textures) visitor.Visit(t.Get(), true);
  visitor.Visit(SubstanceLink.Get(), true);
  visitor.Visit(Wrinkle.Get(), true);
  visitor.Visit(ShaderVars.Get(), true);
  CMaterial::EnumReferences(visitor);
}

bool CStandardMaterial::HasCustomData() const {
  // Answers true as soon as one held object or the mirror is found, and only otherwise asks the
  // base. Changed plain values, such as colours or weights, do not count at this level.
  for (std::uint32_t c = 0; c < TextureCount && c < TC_COUNT; ++c)
    if (Textures[c]) return true;
  if (SubstanceLink || Wrinkle || ShaderVars || MirrorRef.Get()) return true;
  return CMaterial::HasCustomData();
}

// ---------------------------------------------------------------- blend material

Result CBlendMaterial::Clone(CPointer<CBase>& out) const {
  QV_TRY(CloneByCopy(*this, out));
  // The held members stay empty in a plain clone.
  auto* c = static_cast<CBlendMaterial*>(out.Get());
  // Unlike the textures, which share what they hold with their clone, a plain clone gives up its
  // references. CloneWithMap and CopyTo are the ways to fill them.
  c->LinkedObject.Reset();
  c->Material1.Reset();
  c->Material2.Reset();
  return QV_OK;
}

CBase* CBlendMaterial::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CMaterial::FindObject(filter)) return found;
  // The casts bring the three pointers to one type, which the braced list needs. The linked object
  // is searched before the two materials, so it wins when several match.
  for (CBase* held : {LinkedObject.Get(), static_cast<CBase*>(Material1.Get()), static_cast<CBase*>(Material2.Get())})
    if (held)
      if (CBase* found = held->FindObject(filter)) return found;
  return nullptr;
}

void CBlendMaterial::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  // The order differs from FindObject: here the two materials come first, then this object, then
  // the linked one. The first entry of the list need not be the object FindObject returns.
  if (Material1) Material1->CollectObjects(out, filter);
  if (Material2) Material2->CollectObjects(out, filter);
  CMaterial::CollectObjects(out, filter);
  if (LinkedObject) LinkedObject->CollectObjects(out, filter);
}

Result CBlendMaterial::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CMaterial::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CBlendMaterial>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // The three slots are filled in turn; if one fails, the later ones stay as the base step left
  // them.
  QV_TRY(CloneRefMember(LinkedObject, target->LinkedObject, map, context));
  QV_TRY(CloneRefMember(Material1, target->Material1, map, context));
  return CloneRefMember(Material2, target->Material2, map, context);
}

Result CBlendMaterial::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CMaterial::CopyTo(target, displaced));
  auto* t = ObjectCast<CBlendMaterial>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Blend = Blend;
  CopyRefMember(LinkedObject, t->LinkedObject, displaced);
  CopyRefMember(Material1, t->Material1, displaced);
  CopyRefMember(Material2, t->Material2, displaced);
  return QV_OK;
}

// Current layout: the blend value and three ids (linked object, first and
// second material).
Result CBlendMaterial::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CBlendMaterial::LoadLegacy(stream, link, progress);
  QV_TRY(CMaterial::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CBlendMaterial));
  QV_TRY(ReadF32(stream, Blend));
  // Three ids are queued: linked object, first material, second material. Neither the visiting
  // order of EnumReferences nor that of CollectObjects applies here.
  for (int i = 0; i < 3; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

// Legacy layout: a dropped byte below 2.0; 4-byte ids up to 2.0.
Result CBlendMaterial::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterial::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CBlendMaterial, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CBlendMaterial);
  if (v < 200) QV_TRY(Skip(stream, 1));
  QV_TRY(ReadF32(stream, Blend));
  // A record of 200 has three 4-byte ids, one of 201 three 8-byte ids. The dropped byte is already
  // gone at 200, so the two limits must stay separate.
  for (int i = 0; i < 3; ++i) QV_TRY(ReadId(stream, link, v > 200));
  return QV_OK;
}

Result CBlendMaterial::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CMaterial::ResolveReferences(stream, link));
  // The same order as the ids in the record. Swapping two lines would exchange the objects without
  // any error being reported.
  ResolveHeld(stream, link, LinkedObject, this);
  ResolveHeld(stream, link, Material1, this);
  ResolveHeld(stream, link, Material2, this);
  return QV_OK;
}

Result CBlendMaterial::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CMaterial::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CBase* held : {LinkedObject.Get(), static_cast<CBase*>(Material1.Get()), static_cast<CBase*>(Material2.Get())})
    if (held) QV_TRY(held->CollectForSave(stream, context));
  return QV_OK;
}

Result CBlendMaterial::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMaterial::Save(stream, progress));
  QV_TRY(WriteF32(stream, Blend));
  // All three ids are written, empty or not, because the reader always takes three.
  QV_TRY(WriteObjectReference(stream, LinkedObject.Get()));
  QV_TRY(WriteObjectReference(stream, Material1.Get()));
  return WriteObjectReference(stream, Material2.Get());
}

void CBlendMaterial::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBlendMaterial Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Blend", &Blend, false);
  visitor.LeaveGroup();
  CMaterial::DescribeMembers(visitor);
}

void CBlendMaterial::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(Material1.Get(), true);
  visitor.Visit(Material2.Get(), true);
  visitor.Visit(LinkedObject.Get(), true);
  CMaterial::EnumReferences(visitor);
}

void CBlendMaterial::Invalidate() {
  // The material passes the call on and keeps no state of its own here; its validity is worked out
  // from the two materials in IsValid. Materials shared with other owners are affected there too.
  if (Material1) Material1->Invalidate();
  if (Material2) Material2->Invalidate();
}

void CBlendMaterial::Validate() {
  if (Material1) Material1->Validate();
  if (Material2) Material2->Validate();
}

bool CBlendMaterial::IsValid() const {
  // A missing material counts as valid, so a blend material with neither is valid. The linked
  // object plays no part.
  return (!Material1 || Material1->IsValid()) && (!Material2 || Material2->IsValid());
}

// ---------------------------------------------------------------- height-map material

CHeightMapMaterial::CHeightMapMaterial(const CHeightMapMaterial& other)
    : CMaterial(other),
      Diffuse(other.Diffuse),
      Specular(other.Specular),
      Ambient(other.Ambient),
      Shininess(other.Shininess),
      ShineStrength(other.ShineStrength),
      NormalMap(other.NormalMap),
      DetailMapWeight(other.DetailMapWeight),
      BumpMapWeight(other.BumpMapWeight),
      AoMapWeight(other.AoMapWeight),
      MetallicMapWeight(other.MetallicMapWeight),
      RoughnessMapWeight(other.RoughnessMapWeight),
      UvTransforms(other.UvTransforms),
      DecalUvScaleZ(other.DecalUvScaleZ),
      BumpUvScaleZ(other.BumpUvScaleZ),
      AoUvScaleZ(other.AoUvScaleZ),
      MetallicUvScaleZ(other.MetallicUvScaleZ),
      RoughnessUvScaleZ(other.RoughnessUvScaleZ) {}

// The copy constructor above lists its members by hand and does not name Maps, so a copy made by
// it starts without the source's maps; CopyTo and CloneWithMap carry them over. A new value member
// must be added to that list, or copies will silently miss it.
Result CHeightMapMaterial::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

CBase* CHeightMapMaterial::FindObject(const ObjectFilter& filter) { return FindIn(*this, Maps, filter); }
void CHeightMapMaterial::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, Maps, out, filter);
}

Result CHeightMapMaterial::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CMaterial::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CHeightMapMaterial>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // Each map goes to the same index in the clone, as the index gives the map its meaning. The
  // first failure ends the loop with the remaining slots unfilled.
  for (std::size_t i = 0; i < HM_COUNT; ++i) QV_TRY(CloneRefMember(Maps[i], target->Maps[i], map, context));
  return QV_OK;
}

Result CHeightMapMaterial::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CMaterial::CopyTo(target, displaced));
  auto* t = ObjectCast<CHeightMapMaterial>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself stops here, so the object's own maps are not passed through the displaced
  // list.
  if (t == this) return QV_OK;
  t->Diffuse = Diffuse;
  t->Specular = Specular;
  t->Ambient = Ambient;
  t->Shininess = Shininess;
  t->ShineStrength = ShineStrength;
  t->NormalMap = NormalMap;
  t->DetailMapWeight = DetailMapWeight;
  t->BumpMapWeight = BumpMapWeight;
  t->AoMapWeight = AoMapWeight;
  t->MetallicMapWeight = MetallicMapWeight;
  t->RoughnessMapWeight = RoughnessMapWeight;
  // Copies the transforms of all map kinds in one assignment; the Z scales are separate members
  // and follow one by one. There is none for the detail map.
  t->UvTransforms = UvTransforms;
  t->DecalUvScaleZ = DecalUvScaleZ;
  t->BumpUvScaleZ = BumpUvScaleZ;
  t->AoUvScaleZ = AoUvScaleZ;
  t->MetallicUvScaleZ = MetallicUvScaleZ;
  t->RoughnessUvScaleZ = RoughnessUvScaleZ;
  for (std::size_t i = 0; i < HM_COUNT; ++i) CopyRefMember(Maps[i], t->Maps[i], displaced);
  return QV_OK;
}

namespace {

// Five floats in a fixed order: two for the offset, two for the scale, one for the rotation.
// WriteUvTransform must keep the same order.
Result ReadUvTransform(CIoStream& s, HeightMapUvTransform& t) {
  QV_TRY(ReadFloats(s, t.Translate));
  QV_TRY(ReadFloats(s, t.Scale));
  return ReadF32(s, t.Rotate);
}

Result WriteUvTransform(CIoStream& s, const HeightMapUvTransform& t) {
  QV_TRY(WriteFloats(s, t.Translate));
  QV_TRY(WriteFloats(s, t.Scale));
  return WriteF32(s, t.Rotate);
}

}  // namespace

// Fields 1 to 16: colours, shininess, the normal-map switch, the detail and
// bump weights, the decal, detail and bump transforms and Z scales, and the
// first three map ids.
Result CHeightMapMaterial::ReadFirstPart(CIoStream& stream, CMemberLink& link, bool withDetailWeight) {
  // Shared by both readers, so a change here affects old and new streams alike.
  QV_TRY(ReadColor(stream, Diffuse));
  QV_TRY(ReadColor(stream, Specular));
  QV_TRY(ReadColor(stream, Ambient));
  QV_TRY(ReadF32(stream, Shininess));
  QV_TRY(ReadF32(stream, ShineStrength));
  QV_TRY(ReadBool8(stream, NormalMap));
  // Only the oldest legacy records lack this weight, and the caller knows the version. Without the
  // field the member keeps its present value.
  if (withDetailWeight) QV_TRY(ReadF32(stream, DetailMapWeight));
  QV_TRY(ReadF32(stream, BumpMapWeight));
  // Covers decal, detail and bump, whose constants must stay next to each other in this order for
  // the loop to match the stored one.
  for (std::size_t i = HM_DECAL; i <= HM_BUMP; ++i) QV_TRY(ReadUvTransform(stream, UvTransforms[i]));
  QV_TRY(ReadF32(stream, DecalUvScaleZ));
  QV_TRY(ReadF32(stream, BumpUvScaleZ));
  // The first three ids are queued in the middle of a current record, in front of the values for
  // the other three maps.
  for (int i = 0; i < 3; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CHeightMapMaterial::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CHeightMapMaterial::LoadLegacy(stream, link, progress);
  QV_TRY(CMaterial::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CHeightMapMaterial));
  QV_TRY(ReadFirstPart(stream, link, true));
  // Records before 102 end after the first part. The three further maps, their weights and their
  // transforms then keep the values the object had.
  if (StoredClassVersion(stream, rtti::CHeightMapMaterial) < 102) return QV_OK;
  QV_TRY(ReadF32(stream, AoMapWeight));
  QV_TRY(ReadF32(stream, MetallicMapWeight));
  QV_TRY(ReadF32(stream, RoughnessMapWeight));
  for (std::size_t i = HM_AO; i <= HM_ROUGHNESS; ++i) QV_TRY(ReadUvTransform(stream, UvTransforms[i]));
  QV_TRY(ReadF32(stream, AoUvScaleZ));
  QV_TRY(ReadF32(stream, MetallicUvScaleZ));
  QV_TRY(ReadF32(stream, RoughnessUvScaleZ));
  // These ids queue up behind the first three, so in the list of references all six lie in index
  // order, although they are apart in the record.
  for (int i = 0; i < 3; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

// Legacy layout: fields 1 to 16, the detail weight only above 1.00.
Result CHeightMapMaterial::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterial::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CHeightMapMaterial, stream));
  // Version 100 has no detail weight, 101 has one. Legacy records always end with the first three
  // ids.
  return ReadFirstPart(stream, link, StoredClassVersion(stream, rtti::CHeightMapMaterial) > 100);
}

Result CHeightMapMaterial::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CMaterial::ResolveReferences(stream, link));
  // Repeats the decisions made while reading: six ids were queued only by a current record of 102
  // or higher. A record of 101 queued three, and taking more would use up ids of other objects.
  const bool all = !IsLegacyStream(stream) && StoredClassVersion(stream, rtti::CHeightMapMaterial) > 101;
  const std::size_t held = all ? static_cast<std::size_t>(HM_COUNT) : 3;
  for (std::size_t i = 0; i < held; ++i) ResolveHeld(stream, link, Maps[i], this);
  return QV_OK;
}

Result CHeightMapMaterial::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CMaterial::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const auto& m : Maps)
    if (m) QV_TRY(m->CollectForSave(stream, context));
  return QV_OK;
}

Result CHeightMapMaterial::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMaterial::Save(stream, progress));
  QV_TRY(WriteColor(stream, Diffuse));
  QV_TRY(WriteColor(stream, Specular));
  QV_TRY(WriteColor(stream, Ambient));
  QV_TRY(WriteF32(stream, Shininess));
  QV_TRY(WriteF32(stream, ShineStrength));
  QV_TRY(WriteBool8(stream, NormalMap));
  QV_TRY(WriteF32(stream, DetailMapWeight));
  QV_TRY(WriteF32(stream, BumpMapWeight));
  for (std::size_t i = HM_DECAL; i <= HM_BUMP; ++i) QV_TRY(WriteUvTransform(stream, UvTransforms[i]));
  QV_TRY(WriteF32(stream, DecalUvScaleZ));
  QV_TRY(WriteF32(stream, BumpUvScaleZ));
  // The first three ids stand here and not at the end, because a record up to 101 ended at this
  // point and the newer fields were put behind it.
  for (std::size_t i = HM_DECAL; i <= HM_BUMP; ++i) QV_TRY(WriteObjectReference(stream, Maps[i].Get()));
  QV_TRY(WriteF32(stream, AoMapWeight));
  QV_TRY(WriteF32(stream, MetallicMapWeight));
  QV_TRY(WriteF32(stream, RoughnessMapWeight));
  for (std::size_t i = HM_AO; i <= HM_ROUGHNESS; ++i) QV_TRY(WriteUvTransform(stream, UvTransforms[i]));
  QV_TRY(WriteF32(stream, AoUvScaleZ));
  QV_TRY(WriteF32(stream, MetallicUvScaleZ));
  QV_TRY(WriteF32(stream, RoughnessUvScaleZ));
  for (std::size_t i = HM_AO; i <= HM_ROUGHNESS; ++i) QV_TRY(WriteObjectReference(stream, Maps[i].Get()));
  return QV_OK;
}

void CHeightMapMaterial::DescribeMembers(IMemberVisitor& visitor) {
  // Indexed by map number, so the order must follow the HM_ constants used for UvTransforms.
  static const char16_t* const kGroups[HM_COUNT] = {u"UvTransform Decal Map", u"UvTransform Detail Map",
                                                    u"UvTransform Bump Map",  u"UvTransform Ao Map",
                                                    u"UvTransform Metallic Map", u"UvTransform Roughness Map"};
  visitor.BeginGroup(u"CHeightMapMaterial Members");
  visitor.EnterGroup();
  visitor.MemberVector3(u"Diffuse", &Diffuse.x, false);
  visitor.MemberVector3(u"Specular", &Specular.x, false);
  visitor.MemberVector3(u"Ambient", &Ambient.x, false);
  visitor.MemberFloat(u"Shininess", &Shininess, false);
  visitor.MemberFloat(u"ShineStrength", &ShineStrength, false);
  visitor.MemberBool(u"NormalMap", &NormalMap, false);
  visitor.MemberFloat(u"DetailMapWeight", &DetailMapWeight, false);
  visitor.MemberFloat(u"BumpMapWeight", &BumpMapWeight, false);
  visitor.MemberFloat(u"AoMapWeight", &AoMapWeight, false);
  visitor.MemberFloat(u"MetallicMapWeight", &MetallicMapWeight, false);
  visitor.MemberFloat(u"RoughnessMapWeight", &RoughnessMapWeight, false);
  for (std::size_t i = 0; i < HM_COUNT; ++i) {
    // Each transform gets its own group, opened and closed within the loop; leaving one open would
    // nest the next inside it.
    visitor.BeginGroup(kGroups[i]);
    visitor.EnterGroup();
    DescribeFloatRun(visitor, u"Translate", UvTransforms[i].Translate.data(), 2);
    DescribeFloatRun(visitor, u"Scale", UvTransforms[i].Scale.data(), 2);
    visitor.MemberFloat(u"Rotate", &UvTransforms[i].Rotate, false);
    visitor.LeaveGroup();
  }
  visitor.MemberFloat(u"DecalUvScaleZ", &DecalUvScaleZ, false);
  visitor.MemberFloat(u"BumpUvScaleZ", &BumpUvScaleZ, false);
  visitor.MemberFloat(u"AoUvScaleZ", &AoUvScaleZ, false);
  visitor.MemberFloat(u"MetallicUvScaleZ", &MetallicUvScaleZ, false);
  visitor.MemberFloat(u"RoughnessUvScaleZ", &RoughnessUvScaleZ, false);
  visitor.LeaveGroup();
  CMaterial::DescribeMembers(visitor);
}

void CHeightMapMaterial::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& m : Maps) visitor.Visit(m.Get(), true);
  CMaterial::EnumReferences(visitor);
}

bool CHeightMapMaterial::HasCustomData() const {
  // Only held maps count; colours, weights and transforms do not, and the base is not asked.
  for (const auto& m : Maps)
    if (m) return true;
  return false;
}

// ---------------------------------------------------------------- multi material

// Clones share the sub-materials they hold, as the meshes of a cloned model
// share their materials.
Result CMultiMaterial::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

void CMultiMaterial::AddSubMaterial(CMaterial* material) {
  // A null material is ignored without a report, so the list does not grow. Empty entries can
  // still come about through loading.
  if (material == nullptr) return;
  SubMaterials.emplace_back(material);
  SetModified(true);
}

Result CMultiMaterial::SetSubMaterial(std::size_t index, CMaterial* material) {
  // Replaces existing entries only; the list is lengthened by AddSubMaterial alone among these
  // two. An index equal to the size is refused.
  if (index >= SubMaterials.size()) return QV_E_RANGE;
  SubMaterials[index].Reset(material);
  SetModified(true);
  return QV_OK;
}

void CMultiMaterial::Invalidate() {
  // Entries may be empty, so each one is tested. A material that appears twice in the list is
  // called twice.
  for (const auto& m : SubMaterials)
    if (m) m->Invalidate();
}

void CMultiMaterial::Validate() {
  for (const auto& m : SubMaterials)
    if (m) m->Validate();
}

bool CMultiMaterial::IsValid() const {
  // The first invalid entry decides. Empty entries are passed over, and an empty list is valid.
  for (const auto& m : SubMaterials)
    if (m && !m->IsValid()) return false;
  return true;
}

bool CMultiMaterial::IsSameMaterial(const CBase* otherBase) const {
  const auto* other = ObjectCast<CMultiMaterial>(const_cast<CBase*>(otherBase));
  if (other == nullptr || other->SubMaterials.size() != SubMaterials.size()) return false;
  // Position matters: the same materials in another order do not match. The sizes were compared
  // before, so the index is good for both lists.
  for (std::size_t i = 0; i < SubMaterials.size(); ++i)
    if (!SameHeld(SubMaterials[i].Get(), other->SubMaterials[i].Get())) return false;
  return true;
}

CBase* CMultiMaterial::FindObject(const ObjectFilter& filter) { return FindIn(*this, SubMaterials, filter); }
void CMultiMaterial::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, SubMaterials, out, filter);
}

bool CMultiMaterial::MarkByIdSet(const ObjectIdSet& ids) {
  // The answer for the object itself is worked out first and passed to the helper, which adds that
  // of the sub-materials.
  return MarkIn(*this, CMaterial::MarkByIdSet(ids), SubMaterials, ids);
}

void CMultiMaterial::ClearMarks() {
  CMaterial::ClearMarks();
  ClearIn(SubMaterials);
}

Result CMultiMaterial::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                        bool onlyMarked) {
  // The object's own update comes before those of the sub-materials, which are not reached if it
  // fails.
  QV_TRY(CMaterial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  return ScheduleIn(*this, SubMaterials, set, time, force, clearDepthDirty, onlyMarked);
}

Result CMultiMaterial::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // The sub-materials are relinked before the object itself. If one fails, the earlier ones stay
  // relinked and the base is not called.
  for (const auto& m : SubMaterials)
    if (m) QV_TRY(m->RelinkByName(root));
  return CMaterial::RelinkByName(root);
}

Result CMultiMaterial::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CMaterial::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CMultiMaterial>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // Gives the clone as many empty entries as the source has, dropping any the base step left in
  // it. The list must have its full size before the loop, which writes by index; this also keeps
  // the positions, on which the numbering of sub-materials depends.
  target->SubMaterials.assign(SubMaterials.size(), CPointer<CMaterial>());
  for (std::size_t i = 0; i < SubMaterials.size(); ++i)
    QV_TRY(CloneRefMember(SubMaterials[i], target->SubMaterials[i], map, context));
  target->SetModified(true);
  return QV_OK;
}

Result CMultiMaterial::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CMaterial::CopyTo(target, displaced));
  auto* t = ObjectCast<CMultiMaterial>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // The target's old entries go to the caller's list before the assignment overwrites them, so
  // they are not released in the middle of the copy. The self test above keeps the object's own
  // entries out of that list.
  for (const auto& m : t->SubMaterials)
    if (m) displaced.emplace_back(m.Get());
  t->SubMaterials = SubMaterials;
  return QV_OK;
}

// Current layout: entry count and one 8-byte id per entry.
Result CMultiMaterial::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (IsLegacyStream(stream)) return CMultiMaterial::LoadLegacy(stream, link, progress);
  QV_TRY(CMaterial::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CMultiMaterial));
  // The list must come out with one entry per queued id, since ResolveReferences takes one id for
  // each entry it finds.
  return StreamReadObjectReferenceList(stream, link, SubMaterials);
}

// Legacy layout: a dropped byte below 2.0; from 2.01 the current layout;
// otherwise a count (the list resized only when not 0) and 4-byte ids.
Result CMultiMaterial::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterial::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CMultiMaterial, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CMultiMaterial);
  if (v < 200) QV_TRY(Skip(stream, 1));
  // From 201 the ids are 8 bytes wide and the list has the current form. Only records up to and
  // including 200 go on below.
  if (v > 200) return StreamReadObjectReferenceList(stream, link, SubMaterials);
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<std::uint32_t> ids;
  // All ids are read before the list is touched, so a failed read leaves the old entries in place.
  QV_TRY(ReadArray(stream, ids, count));
  if (count != 0) {
    // Emptied first, because resize alone would keep the old materials in the front entries until
    // the ids are resolved.
    SubMaterials.clear();
    SubMaterials.resize(count);
  }
  // Adds the 4-byte ids to the same queue the wide ones go to. Their order is the order of the
  // entries, and there are as many as resize has just made.
  for (std::uint32_t id : ids) link.AppendReference(id);
  return QV_OK;
}

Result CMultiMaterial::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CMaterial::ResolveReferences(stream, link));
  // Goes by the size of the list and not by a stored count, so nothing may add or remove entries
  // between loading and this call.
  for (auto& m : SubMaterials) ResolveHeld(stream, link, m, this);
  return QV_OK;
}

Result CMultiMaterial::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CMaterial::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const auto& m : SubMaterials)
    if (m) QV_TRY(m->CollectForSave(stream, context));
  return QV_OK;
}

Result CMultiMaterial::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMaterial::Save(stream, progress));
  // The count is always written with 4 bytes, whatever the size type of the platform, and an empty
  // list gives a count of 0 and no ids.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(SubMaterials.size())));
  // Empty entries are written as well; leaving them out would break the count and move later
  // materials to lower indices.
  for (const auto& m : SubMaterials) QV_TRY(WriteObjectReference(stream, m.Get()));
  return QV_OK;
}

void CMultiMaterial::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& m : SubMaterials) visitor.Visit(m.Get(), true);
  CMaterial::EnumReferences(visitor);
}

void RegisterMaterialClasses() {
  static std::once_flag once;
  // The static flag lets the list be registered once, even if several threads arrive together;
  // later callers wait until the first has finished.
  std::call_once(once, [] {
    // Links a class name to the function that creates an object of it. A new class of this kind
    // needs its line here to be created by name. CMaterialBase, CMaterial and CTexture are not in
    // the list.
    ProvideAndRegisterClassCreators({
        {"CTextureMap", &CreateObjectOf<CTextureMap>},
        {"CNormalBumpTex", &CreateObjectOf<CNormalBumpTex>},
        {"CStandardMaterial", &CreateObjectOf<CStandardMaterial>},
        {"CMultiMaterial", &CreateObjectOf<CMultiMaterial>},
        {"CBlendMaterial", &CreateObjectOf<CBlendMaterial>},
        {"CHeightMapMaterial", &CreateObjectOf<CHeightMapMaterial>},
        {"CBlendTex", &CreateObjectOf<CBlendTex>},
        {"CCubeMap", &CreateObjectOf<CCubeMap>},
        {"CRefractionMap", &CreateObjectOf<CRefractionMap>},
        {"CVideoMap", &CreateObjectOf<CVideoMap>},
        {"CShaderVars", &CreateObjectOf<CShaderVars>},
    });
  });
  // These three calls stand outside the guarded block and therefore run at every call of this
  // function.
  RegisterMaterialControlClasses();
  RegisterUvwMapControlClasses();
  RegisterSubstanceClasses();
}

}  // namespace QV
