/*
 * Stores a map of string pairs for each mesh name, together with a Generation text, its
 * HasGeneration flag and a Version number. LoadOwnPart rebuilds the map from nothing and fills in
 * what older stored versions lack, while Save writes one layout only. The setters mark the object
 * as modified after the change.
 */
#include "qv/charcreate/AvatarShapingProfile.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result SetMeshInfoEntry(CAvatarShapingProfile::MeshInfoMap& map, const WString& name,
                        const CAvatarShapingProfile::MaterialMap& inner, bool overwrite) {
  try {
    // With overwrite the new map replaces the old one and the result is QV_OK either way. Without
    // it an existing name keeps its map and the caller gets QV_NOTHING. A failed allocation comes
    // back as a result code, not as an exception.
    if (overwrite) {
      map[name] = inner;
      return QV_OK;
    }
    return map.emplace(name, inner).second ? QV_OK : QV_NOTHING;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

Result ClearMeshInfo(CAvatarShapingProfile::MeshInfoMap& map) {
  map.clear();
  return QV_OK;
}

Result CAvatarShapingProfile::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CAvatarShapingProfile>(out);
}

Result CAvatarShapingProfile::SetMeshInfo(const MeshInfoMap& map) {
  // Handing in the object's own map skips the copy but still marks the object as modified.
  if (&map != &m_kMeshInfo) m_kMeshInfo = map;
  SetModified(true);
  return QV_OK;
}

void CAvatarShapingProfile::SetVersion(std::uint32_t value) {
  Version = value;
  SetModified(true);
}

Result CAvatarShapingProfile::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAvatarShapingProfile::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CAvatarShapingProfile>(target);
  // A target of another class is no error here: it has received the base part and nothing more.
  if (t == nullptr || t == this) return QV_OK;
  t->m_kMeshInfo = m_kMeshInfo;
  t->HasGeneration = HasGeneration;
  t->Generation = Generation;
  t->Version = Version;
  return QV_OK;
}

QV_LOAD_PARTS(CAvatarShapingProfile, CCustomData)

Result CAvatarShapingProfile::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool) {
  // Entries are added without overwriting, so any left from before would win over the ones in the
  // stream.
  m_kMeshInfo.clear();
  std::uint32_t meshes = 0;
  QV_TRY(ReadU32(stream, meshes));
  QV_TRY(CheckStreamCount(stream, meshes, 8));
  for (std::uint32_t m = 0; m < meshes; ++m) {
    WString name;
    QV_TRY(ReadWString(stream, name));
    std::uint32_t entries = 0;
    QV_TRY(ReadU32(stream, entries));
    QV_TRY(CheckStreamCount(stream, entries, 8));
    MaterialMap inner;
    for (std::uint32_t e = 0; e < entries; ++e) {
      WString key, value;
      QV_TRY(ReadWString(stream, key));
      QV_TRY(ReadWString(stream, value));
      inner.emplace(std::move(key), std::move(value));  // a key read twice keeps its first value
    }
    const Result r = SetMeshInfoEntry(m_kMeshInfo, name, inner, false);
    // A mesh name read twice gives QV_NOTHING, which is not a failure: the first map stays and
    // loading goes on.
    if (Failed(r)) return r;
  }
  QV_TRY(ReadBool8(stream, HasGeneration));
  QV_TRY(ReadWString(stream, Generation));
  // Up to version 100 the text is stored as two strings, which are joined: "ab" and "cd" become
  // "abcd". Leaving the second unread would shift what is read next.
  if (version <= 100) {
    WString more;
    QV_TRY(ReadWString(stream, more));
    Generation += more;
  }
  // The number is in the stream only from version 102 on; version 101 and older get 0x10000.
  if (version >= 102)
    QV_TRY(ReadU32(stream, Version));
  else
    Version = 0x10000;
  return QV_OK;
}

Result CAvatarShapingProfile::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  // Each level is written as a count followed by its entries, as LoadOwnPart expects them.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(m_kMeshInfo.size())));
  for (const auto& [name, inner] : m_kMeshInfo) {
    QV_TRY(WriteWString(stream, name));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(inner.size())));
    for (const auto& [key, value] : inner) {
      QV_TRY(WriteWString(stream, key));
      QV_TRY(WriteWString(stream, value));
    }
  }
  QV_TRY(WriteBool8(stream, HasGeneration));
  QV_TRY(WriteWString(stream, Generation));
  return WriteValue(stream, Version);
}

void CAvatarShapingProfile::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMeshMaterialSubstanceMapProfile Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"m_kMeshInfo");
  visitor.EnterGroup();
  for (const auto& [name, inner] : m_kMeshInfo) {
    visitor.BeginGroup(name);
    visitor.EnterGroup();
    // A pair has nothing below it, so its group is begun but not entered and needs no LeaveGroup.
    // Key "a" with value "b" is shown as "a b".
    for (const auto& [key, value] : inner) visitor.BeginGroup(key + u" " + value);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CAvatarShapingProfile::GetMemorySize() const {
  // An estimate at two bytes per character. A mesh with a 4-character name and one pair of 3 and 5
  // characters adds 80 + 8 + 96 + 16 = 200.
  std::uint64_t bytes = 64 + Generation.size() * 2;
  for (const auto& [name, inner] : m_kMeshInfo) {
    bytes += 80 + name.size() * 2;
    for (const auto& [key, value] : inner) bytes += 96 + (key.size() + value.size()) * 2;
  }
  return CCustomData::GetMemorySize() + bytes;
}

}  // namespace QV
