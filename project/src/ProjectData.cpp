/*
 * Ties the project record to its stored form, its member view and a table of start and end times
 * per prop. The field table in Fields() drives the stored form: plain members are rows, members
 * with a layout of their own go through the codecs, and values from older class versions are
 * brought up to date by conversion rows. Those conversions build on values read by earlier rows,
 * so the row order matters beyond the byte layout. DescribeMembers walks the members by hand,
 * apart from that table. The prop table registers itself as a watcher on the objects it holds, so
 * that no entry outlives its object.
 */
#include "qv/project/ProjectData.h"

#include <array>
#include <mutex>
#include <new>

#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/project/MoGraphInfo.h"

namespace QV {
namespace {

using P = CProjectData;
constexpr EStreamForm kLegacy = EStreamForm::Legacy;
constexpr EStreamForm kCurrent = EStreamForm::Current;

const WString* PhysicsEngineTypeNames() {
  // A function-local static is built on the first call, so the names are ready even if they are
  // asked for while other static objects are still being set up.
  static const WString names[] = {u"PET_BULLET", u"PET_PHYSX"};
  return names;
}
const WString* HumanIkVersionNames() {
  static const WString names[] = {u"2013", u"2014", u"2016"};
  return names;
}

// ---- codecs of the members stored in a form of their own

// An export block: versioned, or in the fixed layout before class version
// 2.11.
template <class S, Result (*Load)(S&, CIoStream&, bool), Result (*Save)(const S&, CIoStream&)>
struct TExportBlockCodec {
  // The version here is the project's class version, not the block's own: 210 loads the fixed
  // layout, 211 and later a block with a version of its own.
  static Result Read(CIoStream& s, S& v, std::int32_t version) { return Load(v, s, version < 211); }
  static Result Write(CIoStream& s, const S& v) { return Save(v, s); }
  // Left empty because DescribeMembers shows these blocks itself, through the Describe functions
  // of the setting blocks.
  static void Describe(IMemberVisitor&, const WString&, S*, bool) {}
  static std::uint64_t Memory(const S&) { return sizeof(S); }
};
using TImgCodec = TExportBlockCodec<P::CImgExportSetting, &LoadImgExportSetting, &SaveImgExportSetting>;
using TVideoCodec = TExportBlockCodec<P::CVideoExportSetting, &LoadVideoExportSetting, &SaveVideoExportSetting>;
using TImgSeqCodec = TExportBlockCodec<P::CImgSeqExportSetting, &LoadImgSeqExportSetting, &SaveImgSeqExportSetting>;
using TWidgetCodec = TExportBlockCodec<P::CWidgetExportSetting, &LoadWidgetExportSetting, &SaveWidgetExportSetting>;

struct TGlenrithCodec {
  // No version is passed on: the older form gained this block at class version 2.18, after the
  // change at 2.11, so it has no fixed layout to tell apart.
  static Result Read(CIoStream& s, P::CGlenrithSetting& v) { return LoadGlenrithSetting(v, s); }
  static Result Write(CIoStream& s, const P::CGlenrithSetting& v) { return SaveGlenrithSetting(v, s); }
  static void Describe(IMemberVisitor&, const WString&, P::CGlenrithSetting*, bool) {}
  static std::uint64_t Memory(const P::CGlenrithSetting&) { return sizeof(P::CGlenrithSetting); }
};

// A physics settings object: its own block.
template <class S>
struct TSceneSettingCodec {
  // In the older form the whole block is stored from class version 2.23 on. Before that, single
  // rows of the field table write a few values straight into the Bullet settings.
  static Result Read(CIoStream& s, S& v) { return v.Load(s); }
  static Result Write(CIoStream& s, const S& v) { return v.Save(s); }
  static void Describe(IMemberVisitor&, const WString&, S*, bool) {}
  static std::uint64_t Memory(const S&) { return sizeof(S); }
};

// The time-line tracks: a 32-bit count, then per track its object's id,
// its name and GroupVisible. The objects are bound by the resolve step and
// re-pointed through a clone map when the map holds them.
struct TTracksCodec {
  using List = std::vector<P::CTimeLineTrack>;
  // The least a track can take: 8 bytes of object id, 4 for the length of an empty name and 1 for
  // the flag. A count of 3 thus needs at least 39 bytes.
  static constexpr std::uint64_t kMinTrackBytes = 8 + 4 + 1;
  static Result Read(CIoStream& s, CMemberLink& link, List& v) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    QV_TRY(CheckStreamCount(s, count, kMinTrackBytes));
    List tracks;  // grown as read: a stream may not know its size
    for (std::uint32_t i = 0; i < count; ++i) {
      P::CTimeLineTrack track;
      // Only the reference is noted in the link here; track.Object stays unset until Resolve runs.
      QV_TRY(StreamReadObjectReference64(s, link));
      QV_TRY(ReadWString(s, track.TrackName));
      QV_TRY(ReadBool8(s, track.GroupVisible));
      try {
        tracks.push_back(std::move(track));
      } catch (const std::bad_alloc&) {
        return QV_E_OUT_OF_MEMORY;
      }
    }
    // The target list is replaced only after every track was read, so a stream that fails halfway
    // leaves the old tracks in place.
    v = std::move(tracks);
    return QV_OK;
  }
  static void Resolve(CIoStream& s, CMemberLink& link, List& v) {
    // References come back in the order they were read, one per track. The list must therefore
    // keep its order and length between Read and Resolve, or tracks would be bound to each other's
    // objects, and so would the members that resolve after them.
    for (P::CTimeLineTrack& track : v) track.Object = ResolveNextReference(s, link, nullptr);
  }
  static Result Write(CIoStream& s, const List& v) {
    // Count, id, name and flag must go out in exactly the order and widths that Read takes them
    // in.
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
    for (const P::CTimeLineTrack& track : v) {
      QV_TRY(WriteObjectReference(s, track.Object.Get()));
      QV_TRY(WriteWString(s, track.TrackName));
      QV_TRY(WriteBool8(s, track.GroupVisible));
    }
    return QV_OK;
  }
  static Result Remap(List& v, const CloneMap& map) {
    for (P::CTimeLineTrack& track : v)
      if (track.Object)
        if (auto it = map.find(track.Object.Get()); it != map.end()) track.Object = it->second;
    return QV_OK;
  }
  static void Describe(IMemberVisitor&, const WString&, List*, bool) {}
  static std::uint64_t Memory(const List& v) {
    // A name counts two bytes per character: names of 5 and 3 characters add 16 bytes to the 24
    // and the two track sizes. The objects the tracks point at are not counted.
    std::uint64_t n = 24;
    for (const P::CTimeLineTrack& track : v) n += sizeof(P::CTimeLineTrack) + 2 * track.TrackName.size();
    return n;
  }
};

// ---- the older layouts

// Before class version 2.13 the older form stored the length as float
// seconds; it becomes milliseconds here and ticks below.
Result ReadSecondsLength(CIoStream& s, P& p, std::int32_t) {
  float seconds = 0.0f;
  QV_TRY(ReadValue(s, seconds));
  // 12.5 seconds become 12500 here. The value stays in milliseconds until the MillisecondsToTicks
  // row, which also runs for these versions.
  p.Time = RoundTicks(seconds * 1000.0f);
  return QV_OK;
}

// Before 2.15 the older form stored the output range as two fractions of
// the length.
Result ReadOutputFractions(CIoStream& s, P& p, std::int32_t) {
  float start = 0.0f, end = 0.0f;
  QV_TRY(ReadValue(s, start));
  QV_TRY(ReadValue(s, end));
  // Needs Time to be read already and still in milliseconds: with a Time of 10000, fractions of
  // 0.25 and 0.5 give 2500 and 5000. The double product is narrowed to float before rounding,
  // which can shift results above 16777216, so dropping the cast could change what old projects
  // load as.
  p.TimeStart = RoundTicks(static_cast<float>(static_cast<double>(p.Time) * start));
  p.TimeEnd = RoundTicks(static_cast<float>(static_cast<double>(p.Time) * end));
  return QV_OK;
}

// Before 2.31 the times were milliseconds.
Result MillisecondsToTicks(CIoStream&, P& p, std::int32_t) {
  // Converts in place, so it must run once per load. Its row stands after the rows that fill the
  // three times and before those that copy them into the preview loop and the current time; moved
  // later, it would leave those copies in milliseconds.
  ConvertLegacyTimeToTicks(p.Time);
  ConvertLegacyTimeToTicks(p.TimeStart);
  ConvertLegacyTimeToTicks(p.TimeEnd);
  return QV_OK;
}

// Before 2.30 the preview loop was the output range.
Result PreviewFromOutput(CIoStream&, P& p, std::int32_t) {
  // Both sources are in ticks by now, as the millisecond conversion covers every class version
  // that reaches this row.
  p.TimePreviewStart = p.TimeStart;
  p.TimePreviewEnd = p.TimeEnd;
  return QV_OK;
}

// Before 2.33 the current time was the output start.
Result CurrentTimeFromStart(CIoStream&, P& p, std::int32_t) {
  // Runs for the current form up to class version 2.32; from 2.33 on the value is read from the
  // stream instead.
  p.CurrentTime = p.TimeStart;
  return QV_OK;
}

// ---- the member description

void Group(IMemberVisitor& v, const char16_t* title) {
  // Opens a group and steps into it, so each call needs one matching LeaveGroup.
  v.BeginGroup(title);
  v.EnterGroup();
}

template <class T>
void ReportPair(IMemberVisitor& v, const WString& name, T& x, T& y) {
  v.BeginList(name, 2);
  v.EnterGroup();
  // The visitor gets the addresses of the members themselves, so a value it writes lands in the
  // record. Items are told apart by their index: 0 is x, 1 is y.
  T* items[] = {&x, &y};
  for (std::int32_t i = 0; i < 2; ++i) {
    v.BeginListItem(i);
    if constexpr (std::is_same_v<T, float>) v.MemberFloat(u"", items[i], false);
    else v.MemberInt(u"", items[i], false);
  }
  v.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- prop table

bool P::CPropStartEndTable::ObjectIdLess::operator()(const CBase* a, const CBase* b) const {
  // Ids decide the order, with null counting as 0. Objects that share an id are ordered by address
  // and so keep separate entries. An object's id must not change while it is a key, or lookups
  // could miss it.
  const std::uint64_t ia = a ? a->GetNorqID() : 0, ib = b ? b->GetNorqID() : 0;
  return ia != ib ? ia < ib : std::less<const CBase*>()(a, b);
}

P::CPropStartEndTable& P::CPropStartEndTable::operator=(const CPropStartEndTable& other) {
  // Without this check, clear() would empty the very table that is about to be copied.
  if (this == &other) return *this;
  clear();
  // Goes through Insert rather than copying the map, because this table must be registered as a
  // watcher on each prop itself. Props already being destroyed are left out.
  for (const auto& [prop, times] : other.Entries) Insert(prop, times, false);
  return *this;
}

Result P::CPropStartEndTable::Insert(CBase* prop, const CPropTimes& times, bool assign) {
  // Turning away null and dying objects lets the other methods use the keys without checking them.
  if (!prop || prop->IsDestroying()) return QV_NOTHING;
  if (auto it = Entries.find(prop); it != Entries.end()) {
    // With assign false an existing entry wins and the caller gets QV_NOTHING; with assign true
    // the times are replaced. Neither path adds a watcher, as the entry already has one.
    if (!assign) return QV_NOTHING;
    it->second = times;
    return QV_OK;
  }
  try {
    Entries.emplace(prop, times);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Registered only once the entry exists, so a failed allocation leaves no watcher behind.
  // Entries and registrations stay paired one to one.
  prop->AddWatcher(this);
  return QV_OK;
}

void P::CPropStartEndTable::erase(CBase* prop) {
  // A null prop is never a key, so it is simply not found here and nothing happens.
  auto it = Entries.find(prop);
  if (it == Entries.end()) return;
  Entries.erase(it);
  prop->RemoveWatcher(this);
}

void P::CPropStartEndTable::clear() {
  // Unregisters while the keys are still at hand; after Entries.clear() the props could no longer
  // be reached.
  for (const auto& entry : Entries) entry.first->RemoveWatcher(this);
  Entries.clear();
}

void P::CPropStartEndTable::Forget(const CDestoryWatchableObject* dying) {
  // Compares addresses over the whole map instead of calling find, whose ordering would ask the
  // dying object for its id. It does not remove the watcher either.
  for (auto it = Entries.begin(); it != Entries.end();)
    it = static_cast<const CDestoryWatchableObject*>(it->first) == dying ? Entries.erase(it) : std::next(it);
}

// ---------------------------------------------------------------- record

Result P::Create(CPointer<CBase>& out) { return CreateObjectOf<CProjectData>(out); }

// Rows in stored order. Both stream forms hold the same rows in the same
// order; the older form gained them class version by class version
// (LegacySince) and held a few Bullet values at the top level, while rows
// from AutoLoadHDRI on belong to the current form alone. CopyTo leaves the
// tracks, the scroll ratios and the prop table of the target as they are.
const TFieldTable<P>& P::Fields() {
  // Until is inclusive, so paired rows meet without a gap: Until(212) is followed by
  // LegacySince(213). An older-form project of version 2.10 reads its length in seconds, then the
  // output fractions, then has all three times turned into ticks. One of 2.22 gets PET_BULLET as
  // its engine and its Bullet values from single rows; at 2.23 whole blocks take over. A Dropped
  // row consumes bytes that have no member any more; leaving it out would shift everything read
  // after it. New members belong at the end, under a new class version.
  static const TFieldTable<P> table(nullptr, {
      OlderBlock<&ReadSecondsLength>().OnlyIn(kLegacy).Until(212),
      Field<&P::Time>(u"Time").LegacySince(213),
      Field<&P::ShadowEffect>(u"ShadowEffect"),
      Field<&P::WallShadowOffset>(u"WallShadowOffset"),
      Field<&P::ShadowMapSize>(u"ShadowMapSize"),
      Field<&P::ShadowOpacity>(u"ShadowOpacity"),
      Field<&P::ShadowBlur>(u"ShadowBlur"),
      Field<&P::ShadowBias>(u"ShadowBias"),
      Field<&P::Description>(u"Description").LegacySince(201),
      OlderBlock<&ReadOutputFractions>().OnlyIn(kLegacy).Since(202).Until(214),
      Field<&P::TimeStart>(u"Time.Start").LegacySince(215),
      Field<&P::TimeEnd>(u"Time.End").LegacySince(215),
      OlderBlock<&MillisecondsToTicks>().Until(230),
      Field<&P::ImageLDirModeOnly>(u"ImageLDirModeOnly").LegacySince(203),
      Field<&P::FirstCamMoveSpeed>(u"1stCamMoveSpeed").LegacySince(204),
      Field<&P::Voice>(u"Voice").LegacySince(205),
      Field<&P::Music>(u"Music").LegacySince(205),
      Field<&P::TreeWindStrength>(u"Tree Wind Strength").LegacySince(206),
      Field<&P::TActive>(u"TActive").LegacySince(207),
      Field<&P::ImgExport, TImgCodec>(u"Img").LegacySince(207),
      Field<&P::VideoExport, TVideoCodec>(u"Video").LegacySince(207),
      Field<&P::ImgSeqExport, TImgSeqCodec>(u"ImgSeq").LegacySince(207),
      Field<&P::WidgetExport, TWidgetCodec>(u"Widget").LegacySince(207),
      Field<&P::Tracks, TTracksCodec>(u"Time Line Track Data").LegacySince(208).NotCopied(),
      Field<&P::ScrollRatioStart>(u"ScrollRatio.Start").LegacySince(208).NotCopied(),
      Field<&P::ScrollRatioEnd>(u"ScrollRatio.End").LegacySince(208).NotCopied(),
      Field<&P::ShadowMapRatio>(u"ShadowMapRatio").LegacySince(209),
      Field<&P::ShadowThreshold>(u"ShadowThreshold").LegacySince(210),
      Field<Nested<&P::BulletSetting, &CPhysicsSceneSetting::Gravity>>(u"").OnlyIn(kLegacy).Since(212).Until(222),
      Field<&P::SoftSimulation>(u"SoftSimulation").LegacySince(212),
      Field<Nested<&P::BulletSetting, &CPhysicsSceneSetting::UpdateRate>>(u"").OnlyIn(kLegacy).Since(212).Until(222),
      Field<Nested<&P::BulletSetting, &CBulletSceneSetting::WorldScale>>(u"").OnlyIn(kLegacy).Since(214).Until(222),
      Field<&P::RigidSimulation>(u"RigidSimulation").LegacySince(214),
      Field<&P::ShadowMapThreshold>(u"ShadowMapThreshold").LegacySince(216),
      Field<&P::FixedFpsSyncMode>(u"FixedFpsSyncMode").LegacySince(217),
      Field<&P::GlenrithSetting, TGlenrithCodec>(u"Glenrith").LegacySince(218),
      Field<&P::StabilizedShadowMap>(u"StabilizedShadowMap").LegacySince(219),
      Field<Nested<&P::BulletSetting, &CBulletSceneSetting::ConstraintIteration>>(u"")
          .OnlyIn(kLegacy).Since(220).Until(222),
      Field<&P::ScriptHotKeyMode>(u"ScriptHotKeyMode").LegacySince(221),
      Field<&P::BoneOpacity>(u"BoneOpacity").LegacySince(222),
      Field<&P::BoneColor>(u"kBoneColor").LegacySince(222),
      OlderValue<&P::PhysicsEngineType, P::PET_BULLET>().OnlyIn(kLegacy).Until(222),
      Field<&P::PhysicsEngineType>(u"Physics Engine Type").LegacySince(223),
      Field<&P::BulletSetting, TSceneSettingCodec<CBulletSceneSetting>>(u"Bullet").LegacySince(223),
      Field<&P::PhysXSetting, TSceneSettingCodec<CPhysXSceneSetting>>(u"PhysX").LegacySince(223),
      // The current form alone from here on.
      Field<&P::AutoLoadHDRI>(u"AutoLoadHDRI").CurrentSince(224),
      Dropped<P, std::uint8_t>().OnlyIn(kCurrent).Since(224).Until(227),
      Dropped<P, std::array<std::uint32_t, 5>>().OnlyIn(kCurrent).Since(225).Until(225),
      Field<&P::EnableDefaultLight>(u"EnableDefaultLight").CurrentSince(227),
      Field<&P::ShowDummyObjects>(u"bShowDummyObjects").CurrentSince(229),
      OlderBlock<&PreviewFromOutput>().OnlyIn(kCurrent).Until(229),
      Field<&P::TimePreviewStart>(u"Time.PreviewStart").CurrentSince(230),
      Field<&P::TimePreviewEnd>(u"Time.PreviewEnd").CurrentSince(230),
      OlderValue<&P::HumanIkVersion, P::HIK_2013>().OnlyIn(kCurrent).Until(231),
      Field<&P::HumanIkVersion>(u"HumanIk Version").CurrentSince(232),
      OlderBlock<&CurrentTimeFromStart>().OnlyIn(kCurrent).Until(232),
      Field<&P::CurrentTime>(u"CurrentTime").CurrentSince(233),
      KeyedField<&P::PropStartEnd, &P::PendingPropTimes>(u"Prop Start End Setting ")
          .CurrentSince(234).NotWalked().NotCopied(),
  });
  return table;
}

void P::OnWatchedDestroyed(CDestoryWatchableObject* object) { PropStartEnd.Forget(object); }

Result P::InsertPropStartEnd(CBase* prop, QVTime start, QVTime end, bool assign) {
  const Result r = PropStartEnd.Insert(prop, CPropTimes{start, end}, assign);
  // Marks the project modified only when an entry was added or overwritten; a refused insert
  // leaves the flag as it was.
  if (r == QV_OK) SetModified(true);
  return r;
}

void P::DescribeMembers(IMemberVisitor& v) {
  // This outer group stays open down to the last LeaveGroup, so the base class members that follow
  // appear beside it, not inside. Members are passed by address, which lets a visitor edit them in
  // place.
  Group(v, u"CProjectData Member");

  Group(v, u"Project Setting");
  v.MemberInt(u"Time", &Time, false);
  v.MemberString(u"Description", &Description, false);
  v.LeaveGroup();

  Group(v, u"Render Setting");
  v.MemberInt(u"ShadowEffect", &ShadowEffect, false);
  ReportPair(v, u"WallShadowOffset", WallShadowOffset.X, WallShadowOffset.Y);
  ReportPair(v, u"ShadowMapSize", ShadowMapSize.X, ShadowMapSize.Y);
  v.MemberFloat(u"ShadowMapRatio", &ShadowMapRatio, false);
  v.MemberFloat(u"ShadowOpacity", &ShadowOpacity, false);
  v.MemberFloat(u"ShadowThreshold", &ShadowThreshold, false);
  v.MemberFloat(u"ShadowBlur", &ShadowBlur, false);
  v.MemberFloat(u"ShadowBias", &ShadowBias, false);
  v.MemberBool(u"StabilizedShadowMap", &StabilizedShadowMap, false);
  v.MemberBool(u"EnableDefaultLight", &EnableDefaultLight, false);
  v.MemberBool(u"bShowDummyObjects", &ShowDummyObjects, false);
  v.LeaveGroup();

  Group(v, u"Output Setting");
  v.MemberInt(u"Time.Start", &TimeStart, false);
  v.MemberInt(u"Time.End", &TimeEnd, false);
  v.MemberFloat(u"1stCamMoveSpeed", &FirstCamMoveSpeed, false);
  v.MemberBool(u"ImageLDirModeOnly", &ImageLDirModeOnly, false);
  v.LeaveGroup();

  Group(v, u"Preview Loop Setting");
  v.MemberInt(u"Time.PreviewStart", &TimePreviewStart, false);
  v.MemberInt(u"Time.PreviewEnd", &TimePreviewEnd, false);
  v.LeaveGroup();

  // The 3 is the length of the name array and has to grow with it, since the pointer carries no
  // length.
  v.MemberEnum(u"HumanIk Version", &HumanIkVersion, HumanIkVersionNames(), 3, false);

  Group(v, u"Volumn Setting");
  v.MemberFloat(u"Voice", &Voice, false);
  v.MemberFloat(u"Music", &Music, false);
  v.LeaveGroup();

  v.MemberInt(u"Tree Wind Strength", &TreeWindStrength, false);

  Group(v, u"Export Setting");
  v.MemberInt(u"TActive", &TActive, false);
  DescribeImgExportSetting(ImgExport, v, u"Img");
  DescribeVideoExportSetting(VideoExport, v, u"Video");
  DescribeImgSeqExportSetting(ImgSeqExport, v, u"ImgSeq");
  DescribeWidgetExportSetting(WidgetExport, v, u"Widget");
  v.LeaveGroup();

  Group(v, u"TimeLine");
  Group(v, u"Time Line Track Data");
  for (CTimeLineTrack& track : Tracks) {
    v.MemberString(u"Track Name", &track.TrackName, false);
    v.EnterGroup();
    v.MemberObject(u"Object", track.Object.Get());
    v.MemberBool(u"GroupVisible", &track.GroupVisible, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.MemberFloat(u"ScrollRatio.Start", &ScrollRatioStart, false);
  v.MemberFloat(u"ScrollRatio.End", &ScrollRatioEnd, false);
  v.LeaveGroup();

  Group(v, u"Physics");
  v.MemberEnum(u"Physics Engine Type", &PhysicsEngineType, PhysicsEngineTypeNames(), 2, false);
  v.MemberBool(u"RigidSimulation", &RigidSimulation, false);
  v.MemberBool(u"SoftSimulation", &SoftSimulation, false);
  DescribeBulletSetting(BulletSetting, v, u"Bullet");
  DescribePhysXSetting(PhysXSetting, v, u"PhysX");
  v.LeaveGroup();

  v.MemberFloat(u"ShadowMapThreshold", &ShadowMapThreshold, false);
  v.MemberBool(u"FixedFpsSyncMode", &FixedFpsSyncMode, false);

  Group(v, u"Glenrith Setting");
  DescribeGlenrithSetting(GlenrithSetting, v, u"Glenrith");
  v.MemberBool(u"ScriptHotKeyMode", &ScriptHotKeyMode, false);
  v.MemberFloat(u"BoneOpacity", &BoneOpacity, false);
  // Passes the address of the first component only, so the three colour components must lie next
  // to each other in memory.
  v.MemberVector3(u"kBoneColor", &BoneColor.R, false);
  v.MemberBool(u"AutoLoadHDRI", &AutoLoadHDRI, false);
  v.LeaveGroup();

  v.MemberInt(u"CurrentTime", &CurrentTime, false);

  // A prop's name is shown as a copy: editing it does not rename the prop.
  Group(v, u"Prop Start End Setting ");
  // The times are bound by reference, so edits to them reach the table, unlike edits to the name.
  // They bypass InsertPropStartEnd and its modified flag.
  for (auto& [prop, times] : PropStartEnd) {
    WString name = prop->NameRef();
    v.MemberString(u"Prop Name", &name, false);
    v.EnterGroup();
    v.MemberInt(u"Start Time", &times.Start, false);
    v.MemberInt(u"End Time", &times.End, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t P::GetMemorySize() const {
  // Adds a flat amount per entry of the prop table; the props themselves are not counted.
  return TFieldRecord<CProjectData>::GetMemorySize() + PropStartEnd.size() * (48 + sizeof(CPropTimes));
}

void RegisterProjectClasses() {
  static std::once_flag once;
  // Repeated or simultaneous calls register the classes once, and a caller that arrives during the
  // first run waits until it is done.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CProjectData", &CProjectData::Create},
        {"CMoGraphInfo", &CMoGraphInfo::Create},
    });
  });
}

}  // namespace QV
