/*
 * Keeps video clips and the track that plays them. A CVideo holds playback settings and looks for
 * its file on loading and on being copied to; when the search fails it flags itself lost instead
 * of failing the operation. A CVideoTrack holds counted references to videos and plays the one
 * PlayIndex selects, in time counted from StartTime; CVideoTrackControl writes both from its clip
 * keys. The track passes object walks, marking and save collection on to its videos. Loading a
 * track is two steps: the ids are read first, and the entries become usable once ResolveReferences
 * has bound them.
 */
#include "qv/effects/Video.h"

#include <algorithm>
#include <new>

#include "qv/foundation/FileUtil.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/ExternalFileManager.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// Records of video version 1.04 were never readable.
constexpr Result kUnreadableVideoRecord = static_cast<Result>(0x80000008u);

// A PlayState value is the index into this list. DescribeMembers passes the count 4 by hand, so
// the two must change together.
const WString kPlayStateNames[] = {u"PS_Playing", u"PS_Paused", u"PS_Stopped", u"PS_Quantity"};
// Indexed by PlayFrame in the same way, with the count 3 given in the track's DescribeMembers.
const WString kPlayFrameNames[] = {u"PF_FirstFrame", u"PF_UpdateFrame", u"PF_LastFrame"};

}  // namespace

// ================================================================ video

Result CVideo::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVideo>(out); }

// Tries the places in a fixed order and stops at the first hit: the chosen path, the path found
// earlier, a search for the relative path, then a lookup that also uses the folder of the content.
// When nothing is found, VideoSearchPath keeps its old text and only LostVideo tells that it leads
// nowhere.
void CVideo::ResolveVideoPath(WString folder) {
  // Cleared first because the early returns below count as found; a flag left from an earlier
  // search would otherwise survive them.
  LostVideo = false;
  if (!VideoPath.empty() && FileExists(VideoPath)) {
    VideoSearchPath = VideoPath;
    return;
  }
  if (!VideoSearchPath.empty() && FileExists(VideoSearchPath)) return;
  WString found = CExternalFileManager::SearchAbsolutePath(ApRelativePath);
  if (found.empty())
    found = CExternalFileManager::GetActivePath(VideoPath, ApRelativePath, VideoPath, CArrayList<WString>(), folder);
  if (found.empty())
    LostVideo = true;
  else
    VideoSearchPath = found;
}

// The folder of the content being read (empty for a stream without one).
Result CVideo::ResolveFromStream(CIoStream& stream) {
  WString folder;
  // A stream without a folder is no error here. The search goes on without one, and this method
  // answers QV_OK even if the video ends up lost, so content with a missing video still loads.
  if (Failed(stream.GetFolder(folder))) folder.clear();
  ResolveVideoPath(folder);
  return QV_OK;
}

Result CVideo::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CVideo::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CVideo>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Only the strings are guarded against copying an object to itself; the plain values below can
  // be assigned to themselves without effect.
  if (t != this) {
    t->VideoPath = VideoPath;
    t->VideoSearchPath = VideoSearchPath;
    t->ApRelativePath = ApRelativePath;
  }
  t->PlayState = PlayState;
  t->Volume = Volume;
  t->Mute = Mute;
  t->Still = Still;
  t->Loop = Loop;
  t->Length = Length;
  t->ResolutionIndex = ResolutionIndex;
  t->Gamma = Gamma;
  t->SourceLength = SourceLength;
  // LostVideo is not copied: the target searches for itself, after the three paths are in place
  // because the search reads them. Its VideoSearchPath can therefore end up different from the
  // source's.
  t->ResolveVideoPath(WString());
  return QV_OK;
}

// The stored members of the current form, in stored order.
const TFieldTable<CVideo>& CVideo::StoredFields() {
  // Load and Save both go through this table, so the order of its entries is the stored layout.
  // LostVideo, Length and SourceLength are not in it and so are not saved. A record of class
  // version 107 holds ResolutionIndex but no Gamma, which then keeps the value the object had. The
  // table is built once, on the first call.
  static const TFieldTable<CVideo> table(nullptr, {
      Field<&CVideo::VideoPath>(u"VideoPath"),
      Field<&CVideo::PlayState>(u"PlayState"),
      Field<&CVideo::Volume>(u"Volume"),
      Field<&CVideo::Mute>(u"Mute"),
      Field<&CVideo::Still>(u"Still"),
      Field<&CVideo::Loop>(u"Loop"),
      Field<&CVideo::VideoSearchPath>(u"VideoSearchPath"),
      Field<&CVideo::ApRelativePath>(u"ApRelativePath"),
      Field<&CVideo::ResolutionIndex>(u"ResolutionIndex").Since(107),
      Field<&CVideo::Gamma>(u"Gamma").Since(108),
  });
  return table;
}

Result CVideo::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call skips virtual dispatch, so a derived class that loads its base part through
  // here gets this class's older layout and not its own override.
  if (StreamVersion(stream) <= 301) return CVideo::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(StoredFields().Read(stream, *this, StoredClassVersion(stream, rtti::CVideo)));
  return ResolveFromStream(stream);
}

// Older streams: a percentage volume before 1.03, the found path from 1.01
// and the relative path from 1.02 (the chosen path stands in for both
// before), an extra int in 1.05.
Result CVideo::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  // In these streams the class version stands in front of the class's own members, so it has to be
  // read before StoredClassVersion can be used to choose the layout.
  QV_TRY(ReadClassVersion(rtti::CVideo, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CVideo);
  if (v == 104) return kUnreadableVideoRecord;
  if (v == 105) {
    // Read only to move the stream past it; without this the path's length would be taken from the
    // wrong bytes.
    std::int32_t dropped = 0;
    QV_TRY(ReadI32(stream, dropped));
  }
  QV_TRY(ReadWString(stream, VideoPath));
  QV_TRY(ReadI32(stream, PlayState));
  if (v < 103) {
    std::uint32_t percent = 0;
    QV_TRY(ReadU32(stream, percent));
    // A stored 75 becomes 0.75, the scale that later versions store directly as a float.
    Volume = static_cast<float>(percent) * 0.01f;
  } else {
    QV_TRY(ReadValue(stream, Volume));
  }
  QV_TRY(ReadBool8(stream, Mute));
  QV_TRY(ReadBool8(stream, Still));
  QV_TRY(ReadBool8(stream, Loop));
  if (v >= 101)
    QV_TRY(ReadWString(stream, VideoSearchPath));
  else
    VideoSearchPath = VideoPath;
  if (v >= 102)
    QV_TRY(ReadWString(stream, ApRelativePath));
  else
    ApRelativePath = VideoPath;
  // Runs last because the search needs all three paths, including those just filled in from
  // VideoPath for old versions.
  return ResolveFromStream(stream);
}

Result CVideo::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  return StoredFields().Write(stream, *this);
}

void CVideo::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVideo Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Gamma", &Gamma, false);
  visitor.MemberInt(u"ResolutionIndex", &ResolutionIndex, false);
  visitor.MemberBool(u"Mute", &Mute, false);
  visitor.MemberBool(u"Still", &Still, false);
  visitor.MemberBool(u"Loop", &Loop, false);
  visitor.MemberFloat(u"Volume", &Volume, false);
  visitor.MemberString(u"VideoPath", &VideoPath, false);
  visitor.MemberString(u"VideoSearchPath", &VideoSearchPath, false);
  visitor.MemberString(u"ApRelativePath", &ApRelativePath, false);
  // The final true makes a member read-only. LostVideo is the outcome of the file search, so it is
  // shown but not edited.
  visitor.MemberBool(u"LostVideo", &LostVideo, true);
  visitor.MemberInt(u"Length", &Length, true);
  visitor.MemberInt(u"SourceLength", &SourceLength, true);
  visitor.MemberEnum(u"PlayState", &PlayState, kPlayStateNames, 4, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// Adds just the bytes this class has beyond CTelra. Text that the path strings keep on the heap is
// not counted.
std::uint64_t CVideo::GetMemorySize() const { return CTelra::GetMemorySize() + (sizeof(CVideo) - sizeof(CTelra)); }

// ================================================================ track

CVideoTrack::CVideoTrack(const CVideoTrack& other)
    : CTelra(other),
      CRenderResHolder(other),
      StartTime(other.StartTime),
      PlayIndex(other.PlayIndex),
      PlayFrame(other.PlayFrame),
      Volume(other.Volume),
      Mute(other.Mute),
      Loop(other.Loop),
      TrackMute(other.TrackMute),
      Still(other.Still) {}

Result CVideoTrack::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVideoTrack>(out); }

// Compares by address, so the same object is refused with QV_E_FAIL while two equal but separate
// videos can both be added. The track is marked modified only after the entry is in the list.
Result CVideoTrack::AddVideo(CVideo* video) {
  if (std::any_of(Videos.begin(), Videos.end(), [&](const CPointer<CVideo>& v) { return v.Get() == video; }))
    return QV_E_FAIL;
  try {
    Videos.emplace_back(video);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

CVideo* CVideoTrack::GetVideo(std::int32_t index) const {
  // The negative test must come before the cast, which would turn -1 into a huge unsigned number.
  // With two videos, 0 and 1 are valid. The answer can also be null for a valid index whose
  // reference was not resolved.
  if (index < 0 || static_cast<std::size_t>(index) >= Videos.size()) return nullptr;
  return Videos[static_cast<std::size_t>(index)].Get();
}

Result CVideoTrack::GetVideoLength(std::int32_t index, QVTime& length) const {
  // Zeroed first because CVideoTrackControl ignores the result and uses the length as it is. A
  // clip at 1000 with 3 loops of a 500 long video ends at 2500; if the video is lost, the length
  // stays 0 and the clip ends at 1000.
  length = 0;
  const CVideo* video = GetVideo(index);
  if (video == nullptr || video->LostVideo) return QV_NOTHING;
  length = video->Length;
  return QV_OK;
}

Result CVideoTrack::EvaluateData(QVTime time) {
  QV_TRY(CTelra::EvaluateData(time));
  // PlayIndex is -1 when the control has no clip keys, which gives null here and the answer
  // QV_NOTHING. With StartTime 3000, a track time of 5000 reaches the video as 2000; the
  // subtraction is done in 64 bits and then narrowed.
  CVideo* video = GetVideo(PlayIndex);
  if (video == nullptr) return QV_NOTHING;
  // The video's own controls run in the clip's time; what they answer does
  // not change the track's answer.
  static_cast<void>(video->UpdateData(static_cast<QVTime>(static_cast<std::int64_t>(time) - StartTime)));
  return QV_OK;
}

// ---------------------------------------------------------------- walks

CBase* CVideoTrack::FindObject(const ObjectFilter& filter) {
  // The base part is asked first, so a match there wins over one inside a video; among videos,
  // list order decides.
  if (CBase* found = CTelra::FindObject(filter)) return found;
  for (const CPointer<CVideo>& v : Videos)
    if (v)
      if (CBase* found = v->FindObject(filter)) return found;
  return nullptr;
}

void CVideoTrack::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  for (const CPointer<CVideo>& v : Videos)
    if (v) v->CollectObjects(out, filter);
}

// The call stands on the left of the || so that it runs even when found is already true; the other
// way round, videos after the first hit would keep stale marks. The track itself ends up marked if
// it or one of its videos is.
bool CVideoTrack::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CTelra::MarkByIdSet(ids);
  for (const CPointer<CVideo>& v : Videos)
    if (v) found = v->MarkByIdSet(ids) || found;
  SetMarked(found);
  return found;
}

void CVideoTrack::ClearMarks() {
  CTelra::ClearMarks();
  for (const CPointer<CVideo>& v : Videos)
    if (v) v->ClearMarks();
}

Result CVideoTrack::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  // QV_NOTHING is not a failure but ends the walk too: the videos are visited only when the base
  // wants this track collected.
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const CPointer<CVideo>& v : Videos)
    if (v) QV_TRY(v->CollectForSave(stream, context));
  return QV_OK;
}

void CVideoTrack::EnumReferences(IReferenceVisitor& visitor) {
  for (const CPointer<CVideo>& v : Videos)
    if (v) visitor.Visit(v.Get(), true);
  CTelra::EnumReferences(visitor);
}

// Counts list entries, so one whose reference is empty still makes this true.
bool CVideoTrack::HasCustomData() const { return !Videos.empty() || CTelra::HasCustomData(); }

// ---------------------------------------------------------------- clone and copy

Result CVideoTrack::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Unlike CopyTo, which shares the videos, this gives the clone its own copies. The same map goes
// down to each video's clone call. The copy constructor leaves Videos out, and the list is filled
// here through AddVideo.
Result CVideoTrack::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CVideoTrack>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  for (const CPointer<CVideo>& v : Videos) {
    if (!v) continue;
    CPointer<CBase> copy;
    QV_TRY(v->CloneWithMap(copy, map, context));
    auto* video = ObjectCast<CVideo>(copy.Get());
    if (video == nullptr) return QV_E_BAD_DATA;
    QV_TRY(clone->AddVideo(video));
  }
  return QV_OK;
}

Result CVideoTrack::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CVideoTrack>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->PlayIndex = PlayIndex;
  t->PlayFrame = PlayFrame;
  t->Volume = Volume;
  t->Mute = Mute;
  t->TrackMute = TrackMute;
  t->Still = Still;
  t->Loop = Loop;
  t->StartTime = StartTime;
  // The target's old videos get a second counted reference in displaced before the list is
  // replaced, so the assignment below cannot destroy them; they live until the caller lets go of
  // that list.
  for (const CPointer<CVideo>& v : t->Videos)
    if (v) displaced.emplace_back(v.Get());
  if (t != this) t->Videos = Videos;
  return QV_OK;
}

// ---------------------------------------------------------------- stored form

// The playback members and the video ids, as both stream forms hold them.
Result CVideoTrack::ReadPlayback(CIoStream& stream, CMemberLink& link) {
  // This order must match Save. The last step reads ids only, and the entries of Videos stay
  // unbound until ResolveReferences runs.
  QV_TRY(ReadI32(stream, PlayIndex));
  QV_TRY(ReadI32(stream, PlayFrame));
  QV_TRY(ReadValue(stream, Volume));
  QV_TRY(ReadBool8(stream, Mute));
  QV_TRY(ReadBool8(stream, Still));
  QV_TRY(ReadBool8(stream, Loop));
  return StreamReadObjectReferenceList(stream, link, Videos);
}

Result CVideoTrack::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CVideoTrack::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadPlayback(stream, link));
  // TrackMute was added at the end of the record in class version 1.01, so it follows the id list
  // instead of standing with Mute. For older records the member keeps its value.
  if (StoredClassVersion(stream, rtti::CVideoTrack) >= 101) QV_TRY(ReadBool8(stream, TrackMute));
  return QV_OK;
}

Result CVideoTrack::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CVideoTrack, stream));
  return ReadPlayback(stream, link);
}

// An id that names no video leaves its entry empty.
Result CVideoTrack::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // Ids are bound in the order they were read. CTelra::Load queued its own before the videos', so
  // the base has to take its share first or ids would go to the wrong members.
  QV_TRY(CTelra::ResolveReferences(stream, link));
  for (CPointer<CVideo>& v : Videos) ResolveNextReference(stream, link, v);
  return QV_OK;
}

Result CVideoTrack::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, PlayIndex));
  QV_TRY(WriteValue(stream, PlayFrame));
  QV_TRY(WriteValue(stream, Volume));
  QV_TRY(WriteBool8(stream, Mute));
  QV_TRY(WriteBool8(stream, Still));
  QV_TRY(WriteBool8(stream, Loop));
  // The count goes out as 32 bits ahead of the ids, and empty entries are written as well, so the
  // count matches and PlayIndex still points at the same video after loading.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Videos.size())));
  for (const CPointer<CVideo>& v : Videos) QV_TRY(WriteObjectReference(stream, v.Get()));
  return WriteBool8(stream, TrackMute);
}

void CVideoTrack::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVideoTrack Member");
  visitor.EnterGroup();
  // Read-only and absent from the stored form: the track control works it out again from its clip
  // keys on evaluation.
  visitor.MemberInt(u"StartTime", &StartTime, true);
  visitor.MemberInt(u"PlayIndex", &PlayIndex, false);
  visitor.MemberEnum(u"PlayFrame", &PlayFrame, kPlayFrameNames, 3, false);
  visitor.MemberFloat(u"Volume", &Volume, false);
  visitor.MemberBool(u"Mute", &Mute, false);
  visitor.MemberBool(u"Loop", &Loop, false);
  visitor.MemberBool(u"Still", &Still, false);
  visitor.MemberBool(u"TrackMute", &TrackMute, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

std::uint64_t CVideoTrack::GetMemorySize() const {
  return CTelra::GetMemorySize() + (sizeof(CVideoTrack) - sizeof(CTelra));
}

}  // namespace QV
