/*
 * Implements a texture map whose picture comes from a video track, held as one reference beside a
 * UVW channel number. Searching, marking, cloning, update scheduling and saving each combine the
 * CTexture part with that reference. Loading takes two steps: Load or LoadLegacy reads the channel
 * and queues the track's id, then ResolveReferences turns the id into an object. Both ways of
 * filling the reference, the setter and the resolve step, keep out objects that are not video
 * tracks.
 */
#include "qv/materials/VideoMap.h"

#include <array>

#include "qv/control/VideoTrackVideos.h"
#include "qv/object/ClassCreator.h"

#include "MaterialSupport.h"

namespace QV {

using namespace material_support;

namespace {

bool IsVideoTrack(const CBase* object) { return object != nullptr && object->IsKindOf(rtti::CVideoTrack); }

// A new video track, made by class name, holding the video.
Result MakeTrackHolding(CBase* video, CPointer<CTelra>& track) {
  // Creation goes through the class name, so the result arrives as a plain CBase; its class and
  // its video interface are both checked before use. The caller's pointer is set last, so a
  // failure on the way leaves it as it was.
  const ClassCreator create = FindClassCreator("CVideoTrack");
  if (create == nullptr) return QV_E_UNKNOWN_CLASS;
  CPointer<CBase> made;
  QV_TRY(create(made));
  auto* videos = dynamic_cast<IVideoTrackVideos*>(made.Get());
  if (!IsVideoTrack(made.Get()) || videos == nullptr) return QV_E_UNKNOWN_CLASS;
  QV_TRY(videos->AddVideoObject(video));
  track.Reset(ObjectCast<CTelra>(made.Get()));
  return QV_OK;
}

}  // namespace

Result CVideoMap::SetVideoTrack(CBase* track) {
  // Null passes this check, so a caller can unset the track; an object of another class is refused
  // before anything changes.
  if (track != nullptr && !IsVideoTrack(track)) return QV_E_BAD_DATA;
  VideoTrack.Reset(ObjectCast<CTelra>(track));
  SetModified(true);
  return QV_OK;
}

Result CVideoMap::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

CBase* CVideoMap::FindObject(const ObjectFilter& filter) { return FindIn(*this, std::array{VideoTrack}, filter); }

void CVideoMap::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, std::array{VideoTrack}, out, filter);
}

bool CVideoMap::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CTexture::MarkByIdSet(ids), std::array{VideoTrack}, ids);
}

void CVideoMap::ClearMarks() {
  CTexture::ClearMarks();
  ClearIn(std::array{VideoTrack});
}

// The track is scheduled whatever its kind; an unset one schedules nothing.
Result CVideoMap::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                   bool onlyMarked) {
  QV_TRY(CTexture::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  const Result r = ScheduleDependentDataUpdate(VideoTrack.Get(), set, time, force, clearDepthDirty, onlyMarked);
  // Success codes other than QV_OK are folded into QV_OK, so callers see either a failure or plain
  // success.
  return Failed(r) ? r : QV_OK;
}

Result CVideoMap::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTexture::CloneWithMap(clone, map, context);
  // QV_NOTHING also ends the work here, before the clone is touched; the caller receives that code
  // unchanged.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CVideoMap>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneRefMember(VideoTrack, target->VideoTrack, map, context);
}

Result CVideoMap::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTexture::CopyTo(target, displaced));
  auto* t = ObjectCast<CVideoMap>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->UvwChannel = UvwChannel;
  CopyRefMember(VideoTrack, t->VideoTrack, displaced);
  return QV_OK;
}

// Both layouts: the UVW channel (u32) and the track's object id (u64).
Result CVideoMap::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call bypasses virtual dispatch, so a derived class's LoadLegacy is not entered
  // from here.
  if (IsLegacyStream(stream)) return CVideoMap::LoadLegacy(stream, link, progress);
  QV_TRY(CTexture::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CVideoMap));
  QV_TRY(ReadU32(stream, UvwChannel));
  return StreamReadObjectReference64(stream, link);
}

Result CVideoMap::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTexture::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CVideoMap, stream));
  QV_TRY(ReadU32(stream, UvwChannel));
  return StreamReadObjectReference64(stream, link);
}

// Records of class version 1.0 name the video itself: it goes into a new
// track. Later ones name the track. An object of another class is not taken.
Result CVideoMap::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTexture::ResolveReferences(stream, link));
  // A stored version of 100 fails this test and takes the video path below; 101 takes the track
  // path.
  if (StoredClassVersion(stream, rtti::CVideoMap) > 100) {
    ResolveHeld(stream, link, VideoTrack, this);
    if (!IsVideoTrack(VideoTrack.Get())) VideoTrack.Reset();
    return QV_OK;
  }
  // The reference is fetched before its class is judged, so it is consumed even if rejected. A
  // missing or unsuitable video still counts as success and leaves the track unchanged, whereas
  // failing to build the new track fails the resolve.
  CBase* video = ::QV::ResolveNextReference(stream, link, nullptr);
  if (video == nullptr || !video->IsKindOf(rtti::CVideo)) return QV_OK;
  return MakeTrackHolding(video, VideoTrack);
}

Result CVideoMap::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTexture::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (VideoTrack) QV_TRY(VideoTrack->CollectForSave(stream, context));
  return QV_OK;
}

Result CVideoMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTexture::Save(stream, progress));
  // The channel must precede the reference, because both load paths read them in this order after
  // the base part.
  QV_TRY(WriteValue(stream, UvwChannel));
  return WriteObjectReference(stream, VideoTrack.Get());
}

void CVideoMap::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVideoMap Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"UvwChannel", &UvwChannel, false);
  visitor.LeaveGroup();
  CTexture::DescribeMembers(visitor);
}

void CVideoMap::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(VideoTrack.Get(), true);
  CTexture::EnumReferences(visitor);
}

}  // namespace QV
