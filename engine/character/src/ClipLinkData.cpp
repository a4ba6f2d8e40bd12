/*
 * Stores links as pairs of an object and an integer type, kept in two parallel lists where entries
 * at the same index belong together. Editing goes through AddLink and RemoveLinkAt, which change
 * both lists in step. Loading takes three steps in a fixed order: LoadOwnPart reads ids and types,
 * ResolveReferences fills in the objects, and PostLoad drops pairs left without one. Copying
 * shares the linked objects, and RemapReferences can then redirect them to their clones.
 */
#include "qv/character/ClipLinkData.h"

#include <mutex>
#include <new>
#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// DescribeMembers relies on the map's key order: the last key sets the length of its name array.
// Keys must not be negative, since each one is also used there as an unsigned index.
const std::map<std::int32_t, WString>& LinkClipTypeNames() {
  static const std::map<std::int32_t, WString> names = {
      {LCT_ANIMATION, u"LCT_ANIMATION"},
      {LCT_LINK, u"LCT_LINK"},
      {LCT_BOOLEAN, u"LCT_BOOLEAN"},
      {LCT_PARTICLE, u"LCT_PARTICLE"},
      {LCT_AUDIO, u"LCT_AUDIO"},
      {LCT_OLD_FACE, u"LCT_OLD_FACE"},
      {LCT_PHYSICS, u"LCT_PHYSICS"},
      {LCT_ROPE_CONSTRAINT, u"LCT_ROPE_CONSTRAINT"},
      {LCT_VISEME, u"LCT_VISEME"},
      {LCT_EXPRESSION, u"LCT_EXPRESSION"},
      {LCT_SPRING_STATE, u"LCT_SPRING_STATE"},
      {LCT_MATERIAL_LIGHT, u"LCT_MATERIAL_LIGHT"},
      {LCT_MATERIAL_TEXTURE_WEIGHT, u"LCT_MATERIAL_TEXTURE_WEIGHT"},
      {LCT_MATERIAL_UV, u"LCT_MATERIAL_UV"},
      {LCT_AMBIENT_LIGHT, u"LCT_AMBIENT_LIGHT"},
      {LCT_CAMERA_LENS, u"LCT_CAMERA_LENS"},
      {LCT_CAMERA_TRANSFORM, u"LCT_CAMERA_TRANSFORM"},
      {LCT_CAMERA_LINK, u"LCT_CAMERA_LINK"},
      {LCT_GI, u"LCT_GI"},
      {LCT_CUSTOM_MORPH, u"LCT_CUSTOM_MORPH"},
      {LCT_GORVITA, u"LCT_GORVITA"},
      {LCT_SHARE_VIDEO, u"LCT_SHARE_VIDEO"},
      {LCT_SHARE_VOLUME, u"LCT_SHARE_VOLUME"},
      {LCT_REACH_LHAND, u"LCT_REACH_LHAND"},
      {LCT_REACH_RHAND, u"LCT_REACH_RHAND"},
      {LCT_REACH_LFOOT, u"LCT_REACH_LFOOT"},
      {LCT_REACH_RFOOT, u"LCT_REACH_RFOOT"},
      {LCT_REACH_HIP, u"LCT_REACH_HIP"},
      {LCT_REACH_NECK, u"LCT_REACH_NECK"},
      {LCT_REACH_LTOE, u"LCT_REACH_LTOE"},
      {LCT_REACH_RTOE, u"LCT_REACH_RTOE"},
      {LCT_REACH_LELBOW, u"LCT_REACH_LELBOW"},
      {LCT_REACH_RELBOW, u"LCT_REACH_RELBOW"},
      {LCT_REACH_LKNEE, u"LCT_REACH_LKNEE"},
      {LCT_REACH_RKNEE, u"LCT_REACH_RKNEE"},
      {LCT_REACH_HEAD, u"LCT_REACH_HEAD"},
  };
  return names;
}

Result CClipLinkData::Create(CPointer<CBase>& out) { return CreateObjectOf<CClipLinkData>(out); }

// A link is the same only if both object and type match, so one object may be linked several times
// under different types.
bool CClipLinkData::HasLink(const CBase* object, std::int32_t type) const {
  for (std::size_t i = 0; i < LinkTypes.size() && i < LinkedObjects.size(); ++i)
    if (LinkedObjects[i].Get() == object && LinkTypes[i] == type) return true;
  return false;
}

// A null object or an existing pair gives QV_NOTHING and leaves the lists alone. A failed
// allocation is turned into a result code, so bad_alloc does not leave this method.
Result CClipLinkData::AddLink(CBase* object, std::int32_t type) {
  if (object == nullptr || HasLink(object, type)) return QV_NOTHING;
  try {
    LinkedObjects.emplace_back(object);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  try {
    LinkTypes.push_back(type);
  } catch (const std::bad_alloc&) {
    LinkedObjects.pop_back();  // the two lists stay of one length
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Later entries move down by one, so callers that remove inside a loop must walk from the end.
Result CClipLinkData::RemoveLinkAt(std::size_t index) {
  if (index >= LinkTypes.size()) return QV_E_RANGE;
  LinkTypes.erase(LinkTypes.begin() + static_cast<std::ptrdiff_t>(index));
  if (index < LinkedObjects.size()) LinkedObjects.erase(LinkedObjects.begin() + static_cast<std::ptrdiff_t>(index));
  SetModified(true);
  return QV_OK;
}

Result CClipLinkData::RemoveLink(const CBase* object, std::int32_t type) {
  bool removed = false;
  // Walking backwards keeps the unvisited indices valid: after entry 2 is erased, 0 and 1 are
  // still in place. The test runs before the decrement, so the unsigned index handles 0 and then
  // stops, and an empty list is never entered.
  for (std::size_t i = LinkTypes.size(); i-- > 0;) {
    if (LinkTypes[i] != type || GetLinkedObject(i) != object) continue;
    QV_TRY(RemoveLinkAt(i));
    removed = true;
  }
  return removed ? QV_OK : QV_NOTHING;
}

Result CClipLinkData::RemoveLinksOfType(std::int32_t type) {
  for (std::size_t i = LinkTypes.size(); i-- > 0;)
    if (LinkTypes[i] == type) QV_TRY(RemoveLinkAt(i));
  return QV_OK;
}

// Moves the stored values 14 to 22 up to 200 to 208: 14 becomes 200, 22 becomes 208, while 13 and
// 23 come back unchanged.
std::int32_t CClipLinkData::ConvertReachLinkType(std::int32_t stored) {
  return stored >= 14 && stored <= 22 ? stored + 186 : stored;
}

// Objects that the map does not contain keep their link to the original; null slots are skipped.
Result CClipLinkData::RemapReferences(const CloneMap& map) {
  QV_TRY(CCustomData::RemapReferences(map));
  for (auto& object : LinkedObjects)
    if (object)
      if (auto it = map.find(object.Get()); it != map.end()) object = it->second;
  return QV_OK;
}

Result CClipLinkData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CClipLinkData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CClipLinkData>(target);
  // The base part has already been copied when a target of another class is rejected here.
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->LinkTypes = LinkTypes;
  t->LinkedObjects = LinkedObjects;
  return QV_OK;
}

QV_LOAD_PARTS(CClipLinkData, CCustomData)

// The object ids (queued for resolving) and the types; the two counts must
// agree, so that every entry is a pair. The first layout (class version 1.0,
// in legacy streams) held ids and two lists that later versions gave up:
// its ids are queued (the stream expects them taken) but never used.
Result CClipLinkData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  if (legacy && version <= 100) {
    std::vector<std::uint64_t> ids;
    QV_TRY(ReadCountedArray(stream, ids));
    for (std::uint64_t id : ids) link.AppendReference(id);
    // Both lists are read only to move the stream past them; LinkTypes gets nothing from this
    // layout.
    for (int list = 0; list < 2; ++list) {
      std::vector<std::int32_t> dropped;
      QV_TRY(ReadCountedArray(stream, dropped));
    }
    return QV_OK;
  }
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count != 0) {
    // The 8 is the byte size of one id. The count comes from the stream, so it is checked before
    // two arrays are sized by it.
    QV_TRY(CheckStreamCount(stream, count, 8));
    std::vector<std::uint64_t> ids;
    QV_TRY(ReadArray(stream, ids, count));
    // One null slot per id, in the order the ids are queued, for ResolveReferences to fill.
    LinkedObjects.assign(count, nullptr);
    for (std::uint64_t id : ids) link.AppendReference(id);
  }
  QV_TRY(ReadCountedArrayOrKeep(stream, LinkTypes));
  if (LinkTypes.size() != LinkedObjects.size()) return QV_E_BAD_DATA;
  // Streams before class version 102 hold the older numbers; from 102 on the types are taken as
  // stored.
  if (version < 102)
    for (std::int32_t& type : LinkTypes) type = ConvertReachLinkType(type);
  return QV_OK;
}

// References are taken in the order they were queued, so the base class must take its own first
// and the slots must be walked from front to back.
Result CClipLinkData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  for (auto& object : LinkedObjects) object = ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

// Must run after ResolveReferences: before that, the slots still hold the nulls set by LoadOwnPart
// and the links would be removed. Dropping a pair also marks this object as modified, through
// RemoveLinkAt.
Result CClipLinkData::PostLoad(CIoStream& stream) {
  const Result base = CCustomData::PostLoad(stream);
  if (Failed(base)) return base;
  for (std::size_t i = LinkTypes.size(); i-- > 0;)
    if (GetLinkedObject(i) == nullptr) QV_TRY(RemoveLinkAt(i));
  return QV_OK;
}

// Writes the layout that LoadOwnPart reads in its main branch: object count, references, then the
// types with a count of their own.
Result CClipLinkData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(LinkedObjects.size())));
  for (const auto& object : LinkedObjects) QV_TRY(WriteObjectReference(stream, object.Get()));
  return WriteCountedArray(stream, LinkTypes);
}

void CClipLinkData::DescribeMembers(IMemberVisitor& visitor) {
  // The names indexed by value; a value without a name has an empty one.
  static const std::vector<WString> names = [] {
    std::vector<WString> byValue(static_cast<std::size_t>(LinkClipTypeNames().rbegin()->first) + 1);
    for (const auto& [value, name] : LinkClipTypeNames()) byValue[static_cast<std::size_t>(value)] = name;
    return byValue;
  }();
  visitor.BeginGroup(u"CClipLinkData Member");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < LinkTypes.size(); ++i) {
    const CBase* object = GetLinkedObject(i);
    // The label is the object's name, a space and its id, such as "Box 12"; without an object it
    // is " 0".
    WString label = object ? object->GetName() : WString();
    label += u' ';
    for (char c : std::to_string(object ? object->GetNorqID() : 0)) label += static_cast<char16_t>(c);
    visitor.MemberEnum(label, &LinkTypes[i], names.data(), static_cast<std::int32_t>(names.size()), false);
  }
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// Counts the elements in use, not spare vector capacity or the linked objects themselves.
std::uint64_t CClipLinkData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 48 + LinkedObjects.size() * sizeof(LinkedObjects[0]) +
         LinkTypes.size() * sizeof(std::int32_t);
}

bool CClipLinkData::HasCustomData() const { return !LinkTypes.empty() || CCustomData::HasCustomData(); }

// May be called repeatedly and from several threads; the registration runs once.
void RegisterClipLinkDataClass() {
  static std::once_flag once;
  std::call_once(once, [] { ProvideAndRegisterClassCreators({{"CClipLinkData", &CClipLinkData::Create}}); });
}

}  // namespace QV
