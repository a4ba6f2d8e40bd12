/*
 * Keeps a character's settings record, including maps keyed by bone, and drops a bone's entries
 * when that bone is destroyed. CBoneKeyWatch counts the uses of each bone and watches it as long
 * as the count is above zero. When a watched bone dies, the watch calls back into
 * CCharacterData::ForgetBone, which clears the address from the four bone-keyed maps. The
 * remaining methods copy, relink, measure and compare the record.
 */
#include "qv/character/CharacterData.h"

#include "qv/object/MemberReports.h"

#include <cstring>
#include <mutex>

#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/control/Keys.h"

namespace QV {

// ---------------------------------------------------------------- key watch

void CBoneKeyWatch::Use(CBase* bone) {
  // Counts one more use; a null bone is ignored.
  if (!bone) return;
  // Only the step from 0 to 1 adds the watcher. After two Use calls and one Unuse the count is 1
  // and the bone is still watched.
  if (Uses[bone]++ == 0) bone->AddWatcher(this);
}

void CBoneKeyWatch::Unuse(CBase* bone) {
  if (!bone) return;
  auto it = Uses.find(bone);
  // Releasing a bone that isn't counted does nothing, so the count can't fall below zero.
  if (it == Uses.end()) return;
  if (--it->second == 0) {
    Uses.erase(it);
    bone->RemoveWatcher(this);
  }
}

// Makes the watched bones match the given set, each with a count of 1 whatever it was before.
// Bones in both keep their registration, so no watcher is added twice.
void CBoneKeyWatch::WatchExactly(const std::set<CBase*>& bones) {
  for (auto it = Uses.begin(); it != Uses.end();) {
    // The keys are stored as pointers to the watchable base. The cast down holds because Use and
    // this method insert nothing but CBase objects.
    auto* bone = static_cast<CBase*>(const_cast<CDestoryWatchableObject*>(it->first));
    if (bones.count(bone)) {
      it->second = 1;
      ++it;
      continue;
    }
    bone->RemoveWatcher(this);
    // Erasing returns the next entry, so the iterator isn't advanced again.
    it = Uses.erase(it);
  }
  for (CBase* bone : bones)
    if (bone && !Uses.count(bone)) {
      Uses[bone] = 1;
      bone->AddWatcher(this);
    }
}

// Drops the entry whatever its count was. RemoveWatcher isn't called, as the object is already
// being destroyed.
void CBoneKeyWatch::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  Uses.erase(object);
  // The address alone: a dying object is no longer of its own class.
  if (Forget) Forget(static_cast<const void*>(object));
}

Result SetCollisionOrderEntry(std::map<std::uint32_t, std::vector<std::uint32_t>>& map, std::uint32_t key,
                              const std::vector<std::uint32_t>& value, bool assign) {
  return InsertOrAssign(map, key, value, assign);
}

Result SetObjectVector3MapEntry(CBoneKeyedMap<CVector3<float>>& map, CBase* bone, const CVector3<float>& value,
                                bool assign) {
  return map.Insert(bone, value, assign);
}

Result RemapObjectVector3MapKeys(CBoneKeyedMap<CVector3<float>>& map, const CloneMap& clones) {
  if (map.empty()) return QV_OK;
  // The keys themselves change, so the pairs are copied out and the map is refilled. Entries whose
  // bone has no clone are dropped.
  const std::vector<std::pair<CBase*, CVector3<float>>> old(map.begin(), map.end());
  map.clear();
  for (const auto& [bone, value] : old) {
    auto it = clones.find(bone);
    if (it != clones.end()) SetObjectVector3MapEntry(map, it->second, value, false);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- record

CCharacterData::CCharacterData() : Watch([this](const void* bone) { ForgetBone(bone); }) {}

// ShowTeeth and BodyScale keep their defaults (the table's clone copy).
CCharacterData::CCharacterData(const CCharacterData& o)
    : TFieldRecord(o), Watch([this](const void* bone) { ForgetBone(bone); }) {
  // Watch was built with a callback bound to this object. Taking over the other record's watch
  // would make a dying bone clear the other record's maps.
  Fields().Copy(o, *this, kCopyByClone);
}

// The maps are emptied in the body, while all members, Watch among them, are still alive; after it
// the members are destroyed one by one.
CCharacterData::~CCharacterData() {
  OriginScaleMap.clear();
  TempScaleMap.clear();
  ScaleRatio.clear();
  m_mpNonStdOriginalTPose.clear();
}

// Uses the address as a key only and never reads through it. A further bone-keyed map has to be
// added here as well, or it would keep the address of a dead bone.
void CCharacterData::ForgetBone(const void* bone) {
  OriginScaleMap.Forget(bone);
  TempScaleMap.Forget(bone);
  ScaleRatio.Forget(bone);
  m_mpNonStdOriginalTPose.Forget(bone);
}

Result CCharacterData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CCharacterData>(out); }

// Null or empty data clears the buffer, and passing the record's own buffer skips the copy. The
// flag is stored and the record marked as modified even if the copy fails; only negative results
// are reported, others become QV_OK.
Result CCharacterData::SetSerializedData(bool flag, const CBuffer<std::uint8_t>& data) {
  SerializedDataFlag = flag;
  Result r = QV_OK;
  if (!data.GetData() || data.GetCount() == 0)
    SerializedData.Clear();
  else if (data.GetData() != SerializedData.GetData())
    r = SerializedData.Assign(data.GetCount(), data.GetData());
  SetModified(true);
  return r < 0 ? r : QV_OK;
}

// The record is marked when an owned object is.
bool CCharacterData::MarkByIdSet(const ObjectIdSet& ids) {
  const bool marked = TFieldRecord::MarkByIdSet(ids);
  // Follows the result both ways, so a record whose owned objects no longer match loses its mark.
  SetMarked(marked);
  return marked;
}

Result CCharacterData::RelinkByName(CBase* newRoot) {
  if (!newRoot) return QV_E_INVALID_ARG;
  // Copied out first, because the entries go back in under different bones.
  const std::vector<std::pair<CBase*, CTransform<float>>> old(m_mpNonStdOriginalTPose.begin(),
                                                               m_mpNonStdOriginalTPose.end());
  m_mpNonStdOriginalTPose.clear();
  for (const auto& [bone, t] : old) {
    CBase* found = nullptr;
    if (bone) {
      // The filter holds a pointer to this name, so it must outlive the search.
      const WString name = bone->NameRef();
      ObjectFilter filter;
      filter.Name = &name;
      filter.Rtti = &rtti::CNode;
      filter.Derived = true;
      found = newRoot->FindObject(filter);
    }
    m_mpNonStdOriginalTPose.Insert(found, t, false);
  }
  return CCustomData::RelinkByName(newRoot);
}

// An estimate from fixed sizes per entry; a collision order list with 3 values, for example,
// counts 4 + 4 * 3 = 16 bytes.
std::uint64_t CCharacterData::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + 604 + SerializedData.GetCount() + 2 * CharRootName.size();
  for (const auto& [n, v] : IKTypeMap) size += 8 + 2 * n.size();
  for (const auto& [n, v] : IKConstraint) size += 24 + 2 * n.size();
  for (const auto& [n, v] : BoneMirror) size += 2 * (n.size() + v.size());
  for (const auto& [n, v] : BSM) size += 12 + 2 * n.size();
  size += 20 * (OriginScaleMap.size() + TempScaleMap.size() + ScaleRatio.size());
  size += 68 * m_mpNonStdOriginalTPose.size();
  for (const auto& [k, v] : CustomCollisionOrders) size += 4 + 4 * v.size();
  return size;
}

// Bones and owned objects are compared through the caller's function, so records on two separate
// trees can still be equal. ShowTeeth and BodyScale take no part; a new member counts only once it
// is added to the list below.
bool CCharacterData::SameMembers(const CCharacterData& o,
                                 const std::function<bool(const CBase*, const CBase*)>& sameBone) const {
  // Walks both maps side by side, so matching bones must also come in the same order. The size
  // test first keeps the second iterator inside its map.
  auto sameKeyed = [&](const auto& a, const auto& b, auto equal) {
    if (a.size() != b.size()) return false;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
      if (!sameBone(i->first, j->first) || !equal(i->second, j->second)) return false;
    return true;
  };
  auto vec = [](const CVector3<float>& x, const CVector3<float>& y) { return x == y; };
  // Compares bytes, not values: 0.0 and -0.0 count as different here.
  auto tr = [](const CTransform<float>& x, const CTransform<float>& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  // The counts are compared first, so memcmp never reads past the shorter buffer, and two empty
  // buffers are equal without touching their pointers.
  const bool bytes = SerializedData.GetCount() == o.SerializedData.GetCount() &&
                     (SerializedData.GetCount() == 0 ||
                      std::memcmp(SerializedData.GetData(), o.SerializedData.GetData(), SerializedData.GetCount()) == 0);
  return VocalLoop == o.VocalLoop && VisemeWeight == o.VisemeWeight && ScenarioWeight == o.ScenarioWeight &&
         AdjustedSkinColor == o.AdjustedSkinColor && OriginalSkinColor == o.OriginalSkinColor && Pelvis == o.Pelvis &&
         Shose == o.Shose && ActiveIdleMotion == o.ActiveIdleMotion && sameBone(OwnedObjectA.Get(), o.OwnedObjectA.Get()) &&
         sameBone(OwnedObjectB.Get(), o.OwnedObjectB.Get()) && CharRootName == o.CharRootName &&
         LengthBone == o.LengthBone && IKTypeMap == o.IKTypeMap && IKConstraint == o.IKConstraint &&
         BoneMirror == o.BoneMirror && BSM == o.BSM && BoneScale == o.BoneScale &&
         sameKeyed(OriginScaleMap, o.OriginScaleMap, vec) && sameKeyed(TempScaleMap, o.TempScaleMap, vec) &&
         sameKeyed(ScaleRatio, o.ScaleRatio, vec) && SerializedDataFlag == o.SerializedDataFlag && bytes &&
         ImmediateChildBoneT == o.ImmediateChildBoneT && kOriginalHipT == o.kOriginalHipT &&
         HipAuxVector == o.HipAuxVector && sameKeyed(m_mpNonStdOriginalTPose, o.m_mpNonStdOriginalTPose, tr) &&
         AutoBlinkInfo == o.AutoBlinkInfo && PhysicsCollisionShapeActive == o.PhysicsCollisionShapeActive &&
         ShowAllPhysicsCollisionShapeGizmos == o.ShowAllPhysicsCollisionShapeGizmos &&
         CustomCollisionOrders == o.CustomCollisionOrders && OriginHipOffset == o.OriginHipOffset;
}

void RegisterCharacterDataClass() {
  static std::once_flag once;
  // Repeated calls, also from several threads, register the creator once.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CCharacterData", &CCharacterData::CreateInstance}});
  });
}

}  // namespace QV
