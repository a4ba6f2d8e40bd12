/*
 * Reads, writes, copies and reports two kinds of timed lip data: smoothing keys with settings per
 * viseme, and viseme keys with the words, text and strengths that go with them. Both data classes
 * load their base part first and then their key list, where each key reads a version of its own.
 * Those versions decide which fields follow and whether times must be converted to ticks. Save
 * writes the newest layout without a branch, so a field added there needs a version test in the
 * matching Load.
 */
#include "qv/audio/VisemeData.h"

#include "qv/control/Keys.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"

namespace QV {

namespace {

// Hands the signed value over as unsigned, which the language allows for the same integer width.
// The bits stay as they are, so -1 reaches the visitor as 18446744073709551615.
void DescribeInt64(IMemberVisitor& visitor, const char16_t* name, std::int64_t& value) {
  visitor.MemberUInt64(name, reinterpret_cast<std::uint64_t*>(&value), false);
}

// The prefix keeps the two uses apart: Strength is reported as PartStrength for one viseme's
// setting and as FullStrength for the overall one.
void DescribeSetting(IMemberVisitor& visitor, const char16_t* prefix, CVisemeSmoothKey::CSetting& s) {
  const WString p(prefix);
  DescribeInt64(visitor, (p + u"Strength").c_str(), s.Strength);
  DescribeInt64(visitor, (p + u"Interval").c_str(), s.Interval);
  DescribeInt64(visitor, (p + u"Smooth3").c_str(), s.Smooth3);
  visitor.MemberFloat(p + u"GlobalWeighting", &s.GlobalWeighting, false);
  visitor.MemberBool(p + u"DenoiseEnable", &s.DenoiseEnable, false);
  visitor.MemberBool(p + u"SmoothEnable", &s.SmoothEnable, false);
  visitor.MemberBool(p + u"WeightingEnable", &s.WeightingEnable, false);
}

Result ReadSetting(CIoStream& stream, CVisemeSmoothKey::CSetting& s, bool withFlags) {
  QV_TRY(ReadValue(stream, s.Strength));
  QV_TRY(ReadValue(stream, s.Interval));
  QV_TRY(ReadValue(stream, s.Smooth3));
  QV_TRY(ReadValue(stream, s.GlobalWeighting));
  // Without flags the stored setting ends after the float. The three switches are set to false
  // here so that they do not depend on what the caller's object held.
  if (!withFlags) {
    s.DenoiseEnable = s.SmoothEnable = s.WeightingEnable = false;
    return QV_OK;
  }
  QV_TRY(ReadBool8(stream, s.DenoiseEnable));
  QV_TRY(ReadBool8(stream, s.SmoothEnable));
  return ReadBool8(stream, s.WeightingEnable);
}

Result WriteSetting(CIoStream& stream, const CVisemeSmoothKey::CSetting& s) {
  QV_TRY(WriteValue(stream, s.Strength));
  QV_TRY(WriteValue(stream, s.Interval));
  QV_TRY(WriteValue(stream, s.Smooth3));
  QV_TRY(WriteValue(stream, s.GlobalWeighting));
  QV_TRY(WriteBool8(stream, s.DenoiseEnable));
  QV_TRY(WriteBool8(stream, s.SmoothEnable));
  return WriteBool8(stream, s.WeightingEnable);
}

}  // namespace

// ---------------------------------------------------------------- smoothing keys

Result CVisemeSmoothKey::Load(CIoStream& stream) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t v = 0;
  // The version comes after the transition part here, whereas CVisemeKey stores it before that
  // part. The two orders are fixed by the stored data and cannot be made alike.
  QV_TRY(ReadKeyVersion(stream, rtti::CVisemeSmoothDataCVisemeSmoothKey, v));
  QV_TRY(ReadBool8(stream, IsSameSetting));
  QV_TRY(ReadValue(stream, ClipID));
  QV_TRY(ReadValue(stream, Length));
  // Key versions up to 101 hold Length in the older time unit; from 102 on it is taken as ticks.
  if (v < 102) ConvertLegacyTimeToTicks(Length);
  QV_TRY(ReadValue(stream, LoopCount));
  QV_TRY(ReadValue(stream, Frequence));
  QV_TRY(ReadWString(stream, Name));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The size of one entry: 8 bytes of id, three 8-byte numbers and a 4-byte float make 36, and the
  // three flag bytes present above version 100 make 39. A change to ReadSetting must be followed
  // here.
  QV_TRY(CheckStreamCount(stream, count, v > 100 ? 39 : 36));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t stored = 0;
    QV_TRY(ReadValue(stream, stored));
    CSetting setting;
    QV_TRY(ReadSetting(stream, setting, v > 100));
    // The id's low 32 bits, signed; the first setting of an id wins.
    const std::int64_t id = static_cast<std::int32_t>(static_cast<std::uint32_t>(stored));
    try {
      // Ids that differ only in their high half meet here: stored 5 and 0x100000005 both give id
      // 5, and the second setting is dropped. A stored 0xFFFFFFFF gives -1.
      PartSettings.emplace(id, setting);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // Older keys end after the part list, and Full then keeps the value it had before the load.
  if (v > 100) QV_TRY(ReadSetting(stream, Full, true));
  return QV_OK;
}

Result CVisemeSmoothKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CVisemeSmoothDataCVisemeSmoothKey));
  QV_TRY(WriteBool8(stream, IsSameSetting));
  QV_TRY(WriteValue(stream, ClipID));
  QV_TRY(WriteValue(stream, Length));
  QV_TRY(WriteValue(stream, LoopCount));
  QV_TRY(WriteValue(stream, Frequence));
  QV_TRY(WriteWString(stream, Name));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(PartSettings.size())));
  for (const auto& [id, setting] : PartSettings) {
    // The id goes out as 64 bits, matching the 8 bytes Load reads, although Load uses just the
    // lower half.
    QV_TRY(WriteValue(stream, id));
    QV_TRY(WriteSetting(stream, setting));
  }
  return WriteSetting(stream, Full);
}

// Shown from a copy: a visitor that writes through the report changes
// nothing in the record.
void CVisemeSmoothKey::DescribeMembers(IMemberVisitor& visitor) {
  CVisemeSmoothKey key = *this;
  visitor.EnterGroup();
  // The qualified call reports the time part alone; the transition part follows at the end through
  // DescribeTransition.
  key.CTimeKey::DescribeMembers(visitor);
  visitor.MemberBool(u"IsSameSetting", &key.IsSameSetting, false);
  DescribeInt64(visitor, u"ClipID", key.ClipID);
  visitor.MemberInt(u"Length", &key.Length, false);
  DescribeInt64(visitor, u"LoopCount", key.LoopCount);
  visitor.MemberFloat(u"Frequence", &key.Frequence, false);
  visitor.MemberString(u"Name", &key.Name, false);
  for (auto& [id, stored] : key.PartSettings) {
    // The map's key is const, so the visitor, which takes writable addresses, is given a copy of
    // it.
    std::int64_t shownId = id;
    CSetting setting = stored;
    visitor.EnterGroup();
    DescribeInt64(visitor, u"PartVisemeID", shownId);
    DescribeSetting(visitor, u"Part", setting);
    visitor.LeaveGroup();
  }
  visitor.EnterGroup();
  DescribeSetting(visitor, u"Full", key.Full);
  visitor.LeaveGroup();
  key.DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- smoothing data

Result CVisemeSmoothData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVisemeSmoothData>(out); }

Result CVisemeSmoothData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CVisemeSmoothData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // A copy onto itself leaves the keys alone; otherwise the target's whole list is replaced.
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

Result CVisemeSmoothData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  // Smoothing keys vary in length, since each carries a name and a list of settings. A constant is
  // therefore passed as the size, where CVisemeData::Load can ask a default key.
  return ReadKeysUnlessNone(stream, Keys, CKey::kFewestStoredBytes);
}

Result CVisemeSmoothData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CVisemeSmoothData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVisemeSmoothData Member");
  visitor.EnterGroup();
  DescribeKeyGroup(visitor, u"Keys", Keys);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CVisemeSmoothData::GetMemorySize() const {
  std::uint64_t n = CCustomData::GetMemorySize() + 40;
  // Counts two bytes per name character and a flat 64 per part setting. A key with a 5-character
  // name and 2 settings adds 10 + 128 bytes to sizeof(CKey).
  for (const CKey& key : Keys) n += sizeof(CKey) + 2 * key.Name.size() + 64 * key.PartSettings.size();
  return n;
}

// ---------------------------------------------------------------- viseme keys

Result CVisemeKey::Load(CIoStream& stream) {
  std::int32_t v = 0;
  // The version is read to move the stream past it; no field of this key depends on its value. It
  // has to be read before the transition part, in the order Save writes them.
  QV_TRY(ReadKeyVersion(stream, rtti::CVisemeDataCVisemeKey, v));
  QV_TRY(CTransitionKey::Load(stream));
  QV_TRY(ReadValue(stream, VisemeID));
  return ReadValue(stream, Weight);
}

Result CVisemeKey::Save(CIoStream& stream) const {
  QV_TRY(WriteKeyVersion(stream, rtti::CVisemeDataCVisemeKey));
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteValue(stream, VisemeID));
  return WriteValue(stream, Weight);
}

// Passes the addresses of the live members, so unlike the smoothing key's report, a visitor that
// writes through them changes this key.
void CVisemeKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberUInt(u"VisemeID", &VisemeID, false);
  visitor.MemberFloat(u"Weight", &Weight, false);
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- viseme data

void CVisemeData::CWord::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  visitor.MemberInt(u"Start", &Start, false);
  visitor.MemberInt(u"End", &End, false);
  visitor.MemberString(u"Word", &Word, false);
  visitor.LeaveGroup();
}

void CVisemeData::CWordIndex::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  visitor.MemberUShort(u"WordIndex", &WordIndex, false);
  visitor.MemberUShort(u"Length", &Length, false);
  visitor.LeaveGroup();
}

Result CVisemeData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVisemeData>(out); }

Result CVisemeData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CVisemeData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->AuxIndex = AuxIndex;
  // The guard covers the containers and strings; the plain values around it can be assigned to
  // themselves without effect.
  if (t != this) {
    t->Keys = Keys;
    t->Words = Words;
    t->Text = Text;
    t->WordIndexes = WordIndexes;
    t->ClipVisemeStrength = ClipVisemeStrength;
    t->VisemeStrengthPresetName = VisemeStrengthPresetName;
  }
  t->ShowWord = ShowWord;
  t->AuxValue = AuxValue;
  return QV_OK;
}

// Each version adds fields behind those of the one before, so the tests must stay in rising order.
// A version 103 record, for example, ends after the strengths: ShowWord and
// VisemeStrengthPresetName then keep their former values, while AuxValue is set to 0.
Result CVisemeData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, rtti::CVisemeData);
  QV_TRY(ReadKeysUnlessNone(stream, Keys, CKey().GetDiskSize()));
  QV_TRY(ReadValue(stream, AuxIndex));
  if (v >= 101) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    // Two 4-byte times leave 4 of the 12 bytes for the word string at its shortest. The check
    // stands before the assign, so a count it refuses costs no memory.
    QV_TRY(CheckStreamCount(stream, count, 12));
    Words.assign(count, CWord());
    for (CWord& w : Words) {
      QV_TRY(ReadValue(stream, w.Start));
      QV_TRY(ReadValue(stream, w.End));
      QV_TRY(ReadWString(stream, w.Word));
    }
    // Word times stored by versions 101 to 106 are converted; from 107 on they are ticks already.
    // This limit belongs to the data class and is separate from the key versions.
    if (v <= 106)
      for (CWord& w : Words) {
        ConvertLegacyTimeToTicks(w.Start);
        ConvertLegacyTimeToTicks(w.End);
      }
    QV_TRY(ReadWString(stream, Text));
  }
  if (v >= 102) QV_TRY(ReadCountedArray(stream, WordIndexes));
  if (v >= 103) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    // The number of strengths is fixed. Any other count ends the load, as the fields behind the
    // array could not be relied on.
    if (count != kStrengthCount) return QV_E_FAIL;
    // Read into a local list first, so a failed read leaves ClipVisemeStrength as it was.
    std::vector<float> strengths;
    QV_TRY(ReadArray(stream, strengths, count));
    ClipVisemeStrength = std::move(strengths);
  }
  if (v >= 104) QV_TRY(ReadBool8(stream, ShowWord));
  if (v >= 105) QV_TRY(ReadWString(stream, VisemeStrengthPresetName));
  AuxValue = 0;
  if (v >= 106) QV_TRY(ReadValue(stream, AuxValue));
  return QV_OK;
}

Result CVisemeData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CDataControl::ResolveReferences(stream, link);
  // Failures pass unchanged, while every other code of the base, such as one meaning there was
  // nothing to do, becomes QV_OK.
  return Failed(r) ? r : QV_OK;
}

Result CVisemeData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataControl::CollectForSave(stream, context);
  // Callers therefore cannot tell from the answer whether the base found nothing to collect;
  // CAnmImage, by contrast, hands QV_NOTHING on.
  return Failed(r) ? r : QV_OK;
}

Result CVisemeData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteKeys(stream, Keys));
  QV_TRY(WriteValue(stream, AuxIndex));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Words.size())));
  for (const CWord& w : Words) {
    QV_TRY(WriteValue(stream, w.Start));
    QV_TRY(WriteValue(stream, w.End));
    QV_TRY(WriteWString(stream, w.Word));
  }
  QV_TRY(WriteWString(stream, Text));
  QV_TRY(WriteCountedArray(stream, WordIndexes));
  // Load accepts exactly this count, so a list of another length is refused here. The fields
  // before it are already written by then, and the caller must treat the stream as incomplete.
  if (ClipVisemeStrength.size() != kStrengthCount) return QV_E_FAIL;
  QV_TRY(WriteCountedArray(stream, ClipVisemeStrength));
  QV_TRY(WriteBool8(stream, ShowWord));
  QV_TRY(WriteWString(stream, VisemeStrengthPresetName));
  return WriteValue(stream, AuxValue);
}

void CVisemeData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVisemeData Member");
  visitor.EnterGroup();
  DescribeKeyGroup(visitor, u"Keys", Keys);
  DescribeKeyGroup(visitor, u"Words", Words);
  visitor.MemberString(u"Text", &Text, false);
  DescribeKeyGroup(visitor, u"WordIndexes", WordIndexes);
  visitor.BeginGroup(u"ClipVisemeStrength");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < ClipVisemeStrength.size(); ++i) {
    // The entries share one name, so the list index is what tells them apart.
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberFloat(u"ClipVisemeStrength", &ClipVisemeStrength[i], false);
  }
  visitor.LeaveGroup();
  visitor.MemberBool(u"ShowWord", &ShowWord, false);
  visitor.MemberString(u"VisemeStrengthPresetName", &VisemeStrengthPresetName, false);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CVisemeData::GetMemorySize() const {
  // Characters count two bytes each and a word index four, for its two 16-bit fields. A text of 10
  // characters adds 20.
  std::uint64_t n = CDataControl::GetMemorySize() + 200 + Keys.size() * sizeof(CKey) + 2 * Text.size() +
                    4 * WordIndexes.size() + 4 * ClipVisemeStrength.size() + 2 * VisemeStrengthPresetName.size();
  // Words are counted one by one because each owns a string of its own length.
  for (const CWord& w : Words) n += sizeof(CWord) + 2 * w.Word.size();
  return n;
}

}  // namespace QV
