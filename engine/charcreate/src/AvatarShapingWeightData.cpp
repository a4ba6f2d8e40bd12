/*
 * Holds weights, part numbers, script names, content ids and flags keyed by strings, plus
 * ObjectLists, which are named lists of object references. Loading takes two steps: LoadOwnPart
 * reads the values and queues one slot in m_kPending per reference, then ResolveReferences takes
 * the objects in that same order and fills the slots. Older stored versions are converted while
 * loading, and Save writes a single layout. Plain copying goes through CopyValuesTo, which leaves
 * ObjectLists out; CloneWithMap adds those lists itself.
 */
#include "qv/charcreate/AvatarShapingWeightData.h"

#include <new>
#include <utility>

#include "RecordParts.h"
#include "qv/character/CustomDataIo.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using namespace charcreate;

namespace {

// The series name given to data stored before version 107.
const WString kStandardSeries = u"QV_Kestra6_Standard_Series";

// The largest size_t, which no real list index reaches. It marks a reference that must be taken
// from the stream but has no place to go.
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// Entries of key + one value string, kept as one-element lists.
Result ReadSingleTextLists(CIoStream& stream, CAvatarShapingWeightData::TextListMap& map) {
  // The one string becomes a list of one element even when it is empty, so older data ends up in
  // the same map type as newer data.
  auto insert = [&](const WString& key, const WString& value) {
    return InsertOrAssign(map, key, std::vector<WString>{value}, false);
  };
  return StreamReadEntries<WString, WString>(stream, insert);
}

Result ReadBoolMap(CIoStream& stream, CAvatarShapingWeightData::BoolMap& map) {
  // Flags are stored as one byte each, and any value but 0 counts as true.
  return StreamReadEntries<WString, std::uint8_t>(
      stream, [&](const WString& key, std::uint8_t value) { return InsertOrAssign(map, key, value != 0, false); });
}

Result WriteBoolMap(CIoStream& stream, const CAvatarShapingWeightData::BoolMap& map) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(map.size())));
  for (const auto& [key, value] : map) {
    QV_TRY(WriteWString(stream, key));
    QV_TRY(WriteBool8(stream, value));
  }
  return QV_OK;
}

// Takes the map out and puts every entry back with the leading "$" of its
// key (or value) removed; a key already present keeps the entry put first.
template <class Map, class Strip>
void ReinsertStripped(Map& map, Strip&& strip) {
  Map old;
  // The swap leaves map empty, so the loop can put entries back under new keys without touching
  // the container it walks.
  old.swap(map);
  for (auto& [key, value] : old) {
    auto entry = strip(key, value);
    // emplace does not replace. If "$Nose" and "Nose" are both present, "$" sorts before "N", so
    // the entry of "$Nose" goes in first and stays.
    map.emplace(std::move(entry.first), std::move(entry.second));
  }
}

// Removes one "$" only: "$$a" gives "$a". The empty test must come before s[0] is looked at.
WString WithoutDollar(const WString& s) { return !s.empty() && s[0] == u'$' ? s.substr(1) : s; }

void ReportFloatMap(IMemberVisitor& visitor, const WString& title, std::map<WString, float>& map) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  // The visitor gets the address of the value inside the map, so the loop has to bind by reference
  // and not to a copy.
  for (auto& [key, value] : map) visitor.MemberFloat(key, &value, false);
  visitor.LeaveGroup();
}

void ReportTextListMap(IMemberVisitor& visitor, const WString& title, CAvatarShapingWeightData::TextListMap& map) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  for (auto& [key, value] : map) visitor.MemberStringList(key, &value, false);
  visitor.LeaveGroup();
}

// A fixed 32 bytes plus two per character: 10 characters count as 52.
std::uint64_t TextBytes(const WString& s) { return 32 + s.size() * 2; }

}  // namespace

// Brings a control uid to one spelling, so that names differing in case or in script suffix meet
// under the same key. "Nose.LUA" becomes "nose.lua" and then "nose". Only the letters A to Z are
// lowered; other characters stay as they are.
WString NormalizeControlUid(const WString& uid) {
  WString s = uid;
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  // The search is for lower-case text, so it must follow the loop above. It removes the first
  // match wherever it stands, and 6 is the length of ".kztol". "a.lua.kztol" becomes "a.lua" here
  // and "a" in the next step.
  if (auto at = s.find(u".kztol"); at != WString::npos) s.erase(at, 6);
  if (auto at = s.find(u".lua"); at != WString::npos) s.erase(at, 4);
  return s;
}

// Order and length are kept, and uids that become equal stay as separate elements.
std::vector<WString> NormalizeControlUidList(const std::vector<WString>& uids) {
  std::vector<WString> out;
  out.reserve(uids.size());
  for (const WString& uid : uids) out.push_back(NormalizeControlUid(uid));
  return out;
}

Result SetWStringMapFloat(std::map<WString, float>& map, const WString& key, float value, bool overwrite) {
  return InsertOrAssign(map, key, value, overwrite);
}
Result SetWStringMapInt(std::map<WString, std::uint32_t>& map, const WString& key, std::uint32_t value,
                        bool overwrite) {
  return InsertOrAssign(map, key, value, overwrite);
}
Result SetWStringMapBool(std::map<WString, bool>& map, const WString& key, bool value, bool overwrite) {
  return InsertOrAssign(map, key, value, overwrite);
}
Result SetWStringMapObjects(CAvatarShapingWeightData::ObjectListMap& map, const WString& key,
                            const std::vector<CPointer<CBase>>& list, bool overwrite) {
  return InsertOrAssign(map, key, list, overwrite);
}

// ---------------------------------------------------------------- the record

CAvatarShapingWeightData::CAvatarShapingWeightData(const CAvatarShapingWeightData& other) : CCustomData(other) {
  // ObjectLists is not among these values, so a copy built here starts without object references.
  other.CopyValuesTo(*this);
}

// The one list of plain values that a copy takes over. A new value member has to be added here to
// reach both the copy constructor and CopyTo.
void CAvatarShapingWeightData::CopyValuesTo(CAvatarShapingWeightData& t) const {
  if (&t == this) return;
  t.ProjectCode = ProjectCode;
  t.CharacterType = CharacterType;
  t.SeriesName = SeriesName;
  t.SeriesVersion = SeriesVersion;
  t.MorphWeightMap = MorphWeightMap;
  t.ControlWeightMap = ControlWeightMap;
  t.IsTemplateSliderMap = IsTemplateSliderMap;
  t.ControlPartMap = ControlPartMap;
  t.SliderNameToScriptNameMap = SliderNameToScriptNameMap;
  t.SliderNameToContentIdMap = SliderNameToContentIdMap;
  t.ScriptToContentDescription = ScriptToContentDescription;
}

Result CAvatarShapingWeightData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CAvatarShapingWeightData>(out);
}

Result CAvatarShapingWeightData::SetMorphWeightMap(const FloatMap& map) {
  // The object's own map may be passed in; the copy is then skipped and the modified mark is still
  // set.
  if (&map != &MorphWeightMap) MorphWeightMap = map;
  SetModified(true);
  return QV_OK;
}

Result CAvatarShapingWeightData::SetControlWeightMap(const FloatMap& map) {
  if (&map != &ControlWeightMap) ControlWeightMap = map;
  SetModified(true);
  return QV_OK;
}

Result CAvatarShapingWeightData::SetSliderMaps(const FloatMap& controlWeights, const UIntMap& controlParts,
                                               const TextMap& sliderScripts, const TextListMap& sliderContentIds,
                                               const BoolMap& templateFlags) {
  // Each argument is compared on its own, so a caller can pass the object's own member for a map
  // that should stay and new content for the others.
  if (&controlWeights != &ControlWeightMap) ControlWeightMap = controlWeights;
  if (&controlParts != &ControlPartMap) ControlPartMap = controlParts;
  if (&sliderScripts != &SliderNameToScriptNameMap) SliderNameToScriptNameMap = sliderScripts;
  if (&sliderContentIds != &SliderNameToContentIdMap) SliderNameToContentIdMap = sliderContentIds;
  if (&templateFlags != &IsTemplateSliderMap) IsTemplateSliderMap = templateFlags;
  SetModified(true);
  return QV_OK;
}

Result CAvatarShapingWeightData::SetObjectLists(const ObjectListMap& map) {
  // This copies lists of pointers; the objects they point to are not cloned here.
  if (&map != &ObjectLists) ObjectLists = map;
  SetModified(true);
  return QV_OK;
}

Result CAvatarShapingWeightData::ValidateControlUids() {
  // Entries go back in the order of their old keys: of two keys that
  // normalise alike, the one sorted last wins.
  auto renormalise = [](auto& map, auto&& value) {
    // The walk runs over a copy because map is emptied and refilled; otherwise the old spellings
    // would remain beside the new ones.
    auto old = map;
    map.clear();
    // Plain assignment is what lets the later key win. "Nose" and "nose" both give "nose", and as
    // "N" sorts before "n", the value of the old "nose" remains.
    for (const auto& [key, v] : old) map[NormalizeControlUid(key)] = value(v);
  };
  auto same = [](const auto& v) { return v; };
  renormalise(IsTemplateSliderMap, same);
  renormalise(ControlWeightMap, same);
  // In this map and the next the values are uids as well, so they are normalised along with the
  // keys. The two maps above change only their keys.
  renormalise(SliderNameToScriptNameMap, [](const WString& v) { return NormalizeControlUid(v); });
  renormalise(SliderNameToContentIdMap, [](const std::vector<WString>& v) { return NormalizeControlUidList(v); });
  return QV_OK;
}

QV_HELD_OBJECT_WALKS(CAvatarShapingWeightData, CCustomData)

Result CAvatarShapingWeightData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAvatarShapingWeightData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  // With QV_NOTHING the object lists are not added; the result goes to the caller unchanged.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CAvatarShapingWeightData>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  for (const auto& [key, list] : ObjectLists) {
    // The copy has the same length from the start, so each clone lands at the index of its source.
    std::vector<CPointer<CBase>> copy(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) QV_TRY(held_objects::CloneHeld(list[i], copy[i], map, context));
    // emplace keeps a list already stored under the key, so this counts on a clone whose
    // ObjectLists is still empty, as the copy constructor leaves it.
    clone->ObjectLists.emplace(key, std::move(copy));
  }
  return QV_OK;
}

Result CAvatarShapingWeightData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CAvatarShapingWeightData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // The target's own ObjectLists stays as it was.
  CopyValuesTo(*t);
  return QV_OK;
}

Result CAvatarShapingWeightData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  // The base part must be read before this, as it comes first in the stream. The version passed on
  // is the one stored for this class, and it steers the steps in LoadOwnPart.
  return LoadOwnPart(stream, link, StoredClassVersion(stream, Rtti()), false);
}

Result CAvatarShapingWeightData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return CAvatarShapingWeightData::Load(stream, link, progress);
}

Result CAvatarShapingWeightData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool) {
  // Slots left from an earlier load would shift the pairing of slots and references in
  // ResolveReferences.
  m_kPending.clear();
  QV_TRY(StreamReadMap(stream, MorphWeightMap));
  QV_TRY(StreamReadMap(stream, ControlWeightMap));
  // The object lists: slots stay empty until the references resolve.
  std::uint64_t lists = 0;
  QV_TRY(detail::ReadCheckedCount(stream, 8, lists));
  for (std::uint64_t l = 0; l < lists; ++l) {
    WString key;
    QV_TRY(ReadWString(stream, key));
    std::uint64_t n = 0;
    // The count is checked before it sizes the vector below.
    QV_TRY(detail::ReadCheckedCount(stream, 8, n));
    // Looked up before the insert, since afterwards the key is there in both cases. A key met
    // again keeps its first list.
    const bool inserted = ObjectLists.find(key) == ObjectLists.end();
    if (inserted) QV_TRY(InsertOrAssign(ObjectLists, key, std::vector<CPointer<CBase>>(n), false));
    for (std::uint64_t i = 0; i < n; ++i) {
      QV_TRY(StreamReadObjectReference64(stream, link));
      // One slot is queued per reference, wanted or not. If "A" comes with two references and then
      // again with one, the slots are (A, 0), (A, 1) and (A, kNoSlot), and the third object is
      // later taken and dropped.
      m_kPending.push_back({key, inserted ? static_cast<std::size_t>(i) : kNoSlot});
    }
  }
  QV_TRY(ReadU32(stream, ProjectCode));
  if (v > 100) QV_TRY(StreamReadMap(stream, SliderNameToScriptNameMap));
  if (v > 101) {
    // Before version 107 an entry holds one string; from 107 on it holds a list.
    if (v < 107)
      QV_TRY(ReadSingleTextLists(stream, SliderNameToContentIdMap));
    else
      QV_TRY(StreamReadMap(stream, SliderNameToContentIdMap));
  }
  // Only version 103 has this map here. It is read to move the stream past it and then thrown
  // away.
  if (v == 103) {
    std::map<WString, bool> dropped;
    QV_TRY(ReadBoolMap(stream, dropped));
  }
  if (v >= 104) {
    QV_TRY(ReadU32(stream, CharacterType));
    QV_TRY(ReadWString(stream, SeriesName));
    QV_TRY(ReadU32(stream, SeriesVersion));
  }
  // Versions 104 to 106 do store these three fields, so they are read above to keep the stream in
  // step, and then replaced. Version 105, for example, always ends with the standard series,
  // whatever name was stored.
  if (v < 107) {
    CharacterType = 0x01000400;
    SeriesName = kStandardSeries;
    SeriesVersion = 0x10000;
  }
  // Version 106 has the descriptions as single strings, 107 and later as lists; older data has
  // none.
  if (v == 106) QV_TRY(ReadSingleTextLists(stream, ScriptToContentDescription));
  if (v >= 107) {
    QV_TRY(StreamReadMap(stream, ScriptToContentDescription));
    QV_TRY(StreamReadMap(stream, ControlPartMap));
  }
  if (v >= 108) QV_TRY(ReadBoolMap(stream, IsTemplateSliderMap));
  // Data older than 107 carries a leading "$" on script names and on the keys of the two list
  // maps. For script names only the value changes, so no two entries can collide there.
  if (v < 107) {
    ReinsertStripped(SliderNameToScriptNameMap,
                     [](const WString& k, const WString& value) { return std::make_pair(k, WithoutDollar(value)); });
    auto stripKey = [](const WString& k, const std::vector<WString>& value) {
      return std::make_pair(WithoutDollar(k), value);
    };
    ReinsertStripped(SliderNameToContentIdMap, stripKey);
    ReinsertStripped(ScriptToContentDescription, stripKey);
  }
  // Fills the flags when none were read: a slider with at least one content id gets true. This
  // must follow the "$" removal so that the keys match the final slider names. Lists made by
  // ReadSingleTextLists have one element, so their sliders get true.
  if (IsTemplateSliderMap.empty())
    for (const auto& [key, ids] : SliderNameToContentIdMap) IsTemplateSliderMap.emplace(key, !ids.empty());
  return QV_OK;
}

Result CAvatarShapingWeightData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  for (const PendingSlot& slot : m_kPending) {
    // Taken before the slot is looked at, because each queued slot stands for one reference in the
    // stream. Skipping the call for an unwanted slot would give the following slots the wrong
    // objects.
    CBase* object = ResolveNextReference(stream, link, nullptr);
    if (slot.Index == kNoSlot) continue;
    auto it = ObjectLists.find(slot.Key);
    // Key and index are checked again, since the lists may have changed between loading and
    // resolving.
    if (it != ObjectLists.end() && slot.Index < it->second.size()) it->second[slot.Index] = object;
  }
  // A later call then finds no slots and does not fill them twice.
  m_kPending.clear();
  return QV_OK;
}

Result CAvatarShapingWeightData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(StreamWriteMap(stream, MorphWeightMap));
  QV_TRY(StreamWriteMap(stream, ControlWeightMap));
  // The lists sit between the weight maps and ProjectCode, where LoadOwnPart looks for them in all
  // versions.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ObjectLists.size())));
  for (const auto& [key, list] : ObjectLists) {
    QV_TRY(WriteWString(stream, key));
    QV_TRY(StreamWriteObjectReferenceListB(stream, list));
  }
  QV_TRY(WriteValue(stream, ProjectCode));
  QV_TRY(StreamWriteMap(stream, SliderNameToScriptNameMap));
  QV_TRY(StreamWriteMap(stream, SliderNameToContentIdMap));
  QV_TRY(WriteValue(stream, CharacterType));
  QV_TRY(WriteWString(stream, SeriesName));
  QV_TRY(WriteValue(stream, SeriesVersion));
  QV_TRY(StreamWriteMap(stream, ScriptToContentDescription));
  QV_TRY(StreamWriteMap(stream, ControlPartMap));
  // The flags come last, matching the layout read for versions from 108 on.
  return WriteBoolMap(stream, IsTemplateSliderMap);
}

void CAvatarShapingWeightData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMurvantiProjectData Member");
  visitor.EnterGroup();
  ReportFloatMap(visitor, u"Morph Weight Map", MorphWeightMap);
  visitor.BeginGroup(u"IsTemplate Slider Map");
  visitor.EnterGroup();
  for (auto& [key, value] : IsTemplateSliderMap) visitor.MemberBool(key, &value, false);
  visitor.LeaveGroup();
  ReportFloatMap(visitor, u"Control Weight Map", ControlWeightMap);
  visitor.BeginGroup(u"Control Part Map");
  visitor.EnterGroup();
  for (auto& [key, value] : ControlPartMap) visitor.MemberUInt(key, &value, false);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Slider Name To Script Name Map");
  visitor.EnterGroup();
  for (auto& [key, value] : SliderNameToScriptNameMap) visitor.MemberString(key, &value, false);
  visitor.LeaveGroup();
  ReportTextListMap(visitor, u"Slider Name To Content ID Map", SliderNameToContentIdMap);
  ReportTextListMap(visitor, u"Script To Content Description", ScriptToContentDescription);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CAvatarShapingWeightData::GetMemorySize() const {
  std::uint64_t bytes = 8 * 48 + TextBytes(SeriesName);
  for (const auto& [k, v] : MorphWeightMap) bytes += TextBytes(k) + 4;
  for (const auto& [k, v] : ControlWeightMap) bytes += TextBytes(k) + 4;
  for (const auto& [k, v] : IsTemplateSliderMap) bytes += TextBytes(k) + 1;
  for (const auto& [k, v] : ControlPartMap) bytes += TextBytes(k) + 4;
  for (const auto& [k, v] : SliderNameToScriptNameMap) bytes += TextBytes(k) + TextBytes(v);
  // Both maps have the same type, so one loop sums them. A 4-character key with one 10-character
  // string adds 40 + 24 + 52 = 116.
  for (const auto* map : {&SliderNameToContentIdMap, &ScriptToContentDescription})
    for (const auto& [k, v] : *map) {
      bytes += TextBytes(k) + 24;
      for (const WString& s : v) bytes += TextBytes(s);
    }
  // Counts the pointers only, not the objects behind them.
  for (const auto& [k, v] : ObjectLists) bytes += TextBytes(k) + 24 + v.size() * sizeof(void*);
  return CCustomData::GetMemorySize() + bytes;
}

// A key with an empty list does not count as content. The pointers are not looked at, so a list
// holding only null pointers does count.
bool CAvatarShapingWeightData::HasCustomData() const {
  for (const auto& [key, list] : ObjectLists)
    if (!list.empty()) return true;
  return CCustomData::HasCustomData();
}

}  // namespace QV
