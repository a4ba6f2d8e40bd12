/*
 * Stores, per IK effector, a time-sorted list of target keys, and handles editing, saving, loading
 * and listing them. SetEffectors lays out the entries first, since SetTargetKey only accepts an
 * effector that already has one. Loading takes two passes: LoadEntries reads the keys and hands
 * their target ids to the link, then ResolveReferences turns those ids into targets. Records runs
 * parallel to Entries but is never written to the stream, so loading only sizes it.
 */
#include "qv/ik/TargetControl.h"

#include <new>

#include "IkInternal.h"
#include "qv/ik/ReachControls.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"

namespace QV {

namespace {

// The older effector numbering the entries are shown with.
const WString kIeEffectorNames[kIkEffectorCount] = {
    u"IE_LeftHand",  u"IE_LeftElbow",  u"IE_LeftShoulder", u"IE_RightHand",  u"IE_RightElbow",
    u"IE_RightShoulder", u"IE_LeftFoot", u"IE_LeftKnee", u"IE_LeftHip", u"IE_RightFoot",
    u"IE_RightKnee", u"IE_RightHip", u"IE_Hip", u"IE_Head", u"IE_Neck",
    u"IE_ChestOrigin", u"IE_LeftToe", u"IE_RightToe", u"IE_LeftFingerBase", u"IE_RightFingerBase",
};

}  // namespace

// ---- CTargetKey

Result CTargetControl::CTargetKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  // The version read here is dropped; no later step in this method depends on it.
  return LoadKeyFields(stream, rtti::CTargetControlCTargetKey, version);
}

Result CTargetControl::CTargetKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  return SaveKeyFields(stream, rtti::CTargetControlCTargetKey);
}

// ---- CTargetControl

Result CTargetControl::SetEffectors(const std::vector<std::int32_t>& effectors) {
  // resize keeps the surviving entries, so without this their old keys would pass to whichever
  // effector takes the slot. Setting the same list again therefore also drops every key.
  for (Entry& e : Entries) e.Keys.clear();
  Entries.resize(effectors.size());
  Records.resize(effectors.size());
  for (std::size_t i = 0; i < effectors.size(); ++i) Entries[i].IkEffector = effectors[i];
  return QV_OK;
}

Result CTargetControl::SetTargetKey(std::int32_t effector, CTargetKey key) {
  // In this mode every key lands on time 0, so a further call replaces that key instead of adding
  // one.
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  Entry* entry = nullptr;
  // With a duplicated effector id, only the first entry receives keys.
  for (Entry& e : Entries)
    if (e.IkEffector == effector) {
      entry = &e;
      break;
    }
  if (entry == nullptr) return QV_E_INVALID_ARG;
  std::vector<CTargetKey>& keys = entry->Keys;
  // Binary search that relies on keys being sorted by time with no time repeated; the insert below
  // keeps it so. With times 0, 10, 20 and a new key at 15, middle goes 1, then 2, and the search
  // stops there unfound.
  std::int64_t low = 0, high = static_cast<std::int64_t>(keys.size()) - 1, middle = 0;
  bool found = false;
  while (low <= high) {
    middle = (low + high) / 2;
    if (keys[static_cast<std::size_t>(middle)].Time == key.Time) {
      found = true;
      break;
    }
    if (low == high) break;
    if (key.Time < keys[static_cast<std::size_t>(middle)].Time)
      high = middle - 1;
    else
      low = middle + 1;
  }
  if (found) {
    keys[static_cast<std::size_t>(middle)] = key;
  } else {
    std::size_t at = keys.empty() ? 0 : static_cast<std::size_t>(middle);
    // middle is the last key probed, so the new key belongs just before or just after it. In the
    // example 15 is not above 20, so it goes in at index 2, giving 0, 10, 15, 20.
    if (at < keys.size() && key.Time > keys[at].Time) ++at;
    try {
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  SetModified(true);
  return QV_OK;
}

Result CTargetControl::EvaluateRts(QVTime time) {
  const Result r = CControl::EvaluateRts(time);
  // Failures and QV_NOTHING pass through unchanged; any other success code of the base becomes
  // QV_OK.
  if (Failed(r) || r == QV_NOTHING) return r;
  return QV_OK;
}

Result CTargetControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CTargetControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CTargetControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Entries = Entries;
  return QV_OK;
}

Result CTargetControl::LoadEntries(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // 8 is the least an entry occupies: a four-byte effector id and a four-byte key count. The check
  // precedes the resize so that the count is tested before memory is taken for it.
  QV_TRY(CheckStreamCount(stream, count, 8));
  Entries.resize(count);
  for (Entry& e : Entries) {
    QV_TRY(ReadI32(stream, e.IkEffector));
    std::uint32_t keys = 0;
    QV_TRY(ReadU32(stream, keys));
    QV_TRY(CheckStreamCount(stream, keys, CTargetKey().GetDiskSize()));
    e.Keys.assign(keys, CTargetKey());
    for (CTargetKey& k : e.Keys) {
      QV_TRY(k.Load(stream));
      // Ids are appended in entry and key order, the same order in which ResolveReferences later
      // walks the keys.
      link.AppendReference(k.LoadedTargetId);
    }
  }
  Records.resize(Entries.size());
  return QV_OK;
}

Result CTargetControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 carry a class version between the base part and the entries, which
  // LoadLegacy consumes; the entry layout is the same.
  if (StreamVersion(stream) <= 301) return CTargetControl::LoadLegacy(stream, link, progress);
  QV_TRY(CControl::Load(stream, link, progress));
  return LoadEntries(stream, link);
}

Result CTargetControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CTargetControl, stream));
  return LoadEntries(stream, link);
}

Result CTargetControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  for (Entry& e : Entries)
    for (CTargetKey& k : e.Keys) QV_TRY(k.ResolveTarget(stream, link));
  return QV_OK;
}

Result CTargetControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Entries.size())));
  for (const Entry& e : Entries) {
    QV_TRY(WriteValue(stream, e.IkEffector));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(e.Keys.size())));
    for (const CTargetKey& k : e.Keys) QV_TRY(k.Save(stream));
  }
  return QV_OK;
}

void CTargetControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CIkControl Member");
  v.EnterGroup();
  v.BeginList(u"NodeTargetKeys", static_cast<std::int32_t>(Entries.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    Entry& e = Entries[i];
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    for (std::size_t k = 0; k < e.Keys.size(); ++k) {
      v.BeginListItem(static_cast<std::int32_t>(k));
      v.EnterGroup();
      e.Keys[k].DescribeMembers(v);
      v.LeaveGroup();
    }
    // A negative id cannot index the name table, so it is shown as fixed text.
    if (e.IkEffector < 0)
      v.MemberText(u"IkEffector", u"IE_Invalid");
    else
      v.MemberEnum(u"IkEffector", &e.IkEffector, kIeEffectorNames, kIkEffectorCount, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.BeginList(u"EffectorData", static_cast<std::int32_t>(Records.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < Records.size(); ++i) {
    CReachData& r = Records[i];
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    // The visitor gets the address of a local copy, so the record's own key type stays as it is.
    auto type = static_cast<std::int32_t>(r.IkKeyType);
    v.MemberEnum(u"IkKeyType", &type, IkKeyTypeNames(), 3, true);
    DescribeReachValues(v, r, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.LeaveGroup();
  CControl::DescribeMembers(v);
}

std::uint64_t CTargetControl::GetMemorySize() const {
  // sizeof(CControl) is taken off because the base figure is expected to include it already. The
  // vectors count by size, not capacity.
  std::uint64_t size = CControl::GetMemorySize() + sizeof(CTargetControl) - sizeof(CControl) +
                       Records.size() * sizeof(CReachData) + Entries.size() * sizeof(Entry);
  for (const Entry& e : Entries) size += e.Keys.size() * sizeof(CTargetKey);
  return size;
}

}  // namespace QV
