/*
 * Implements an image-based light: a spatial object with a strength, two image pointers and two
 * held objects, a video track and a light source. Loading takes two passes: the record reader
 * takes plain values at once and passes references to the link, then the resolve pass takes them
 * back in the same order under the same version tests. Saving writes only the newest layout, so
 * the version branches concern reading alone. Copying, cloning, walking and update gathering run
 * the spatial base first and then handle the held objects.
 */
#include "qv/cameralight/ImageLight.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "HeldObjects.h"

namespace QV {

// The copy takes the pointers as they are, so it refers to the same track and light source as the
// original. CloneWithMap is the path that duplicates those two.
CImageLight::CImageLight(const CImageLight& other)
    : CSpatial(other),
      FirstImage(other.FirstImage),
      LightSourceObject(other.LightSourceObject),
      LightSourceEnable(other.LightSourceEnable),
      GiActive(other.GiActive),
      VideoTrack(other.VideoTrack),
      Strength(other.Strength),
      SecondImage(other.SecondImage) {}

Result CImageLight::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CImageLight>(out); }

Result CImageLight::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The images are plain pointers that may refer to objects cloned elsewhere. An image found in the
// map is swapped for its copy; one that is null or not in the map stays as it is, so a clone can
// go on pointing at an image outside the cloned set.
Result CImageLight::RemapReferences(const CloneMap& map) {
  for (CBase** image : {&FirstImage, &SecondImage})
    if (*image != nullptr)
      if (auto it = map.find(*image); it != map.end()) *image = it->second;
  return QV_OK;
}

// The track comes before the light source, so a filter that matches both finds the track. The two
// images are not walked.
QV_HELD_OBJECT_WALKS(CImageLight, CSpatial, {VideoTrack.Get(), LightSourceObject.Get()})

Result CImageLight::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  return CSpatial::RelinkByName(root);
}

Result CImageLight::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CImageLight>(out.Get());
  if (clone == nullptr) return QV_OK;
  if (VideoTrack) {
    CPointer<CBase> track;
    QV_TRY(VideoTrack->CloneWithMap(track, map, context));
    // The cast yields null if the cloned object is not a CTelra, and the clone then has no track.
    clone->VideoTrack.Reset(ObjectCast<CTelra>(track.Get()));
  }
  if (LightSourceObject) {
    CPointer<CBase> source;
    QV_TRY(LightSourceObject->CloneWithMap(source, map, context));
    clone->LightSourceObject = source;
  }
  return QV_OK;
}

Result CImageLight::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  const Result r = CSpatial::CopyTo(target, displaced);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* t = ObjectCast<CImageLight>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Strength = Strength;
  t->LightSourceEnable = LightSourceEnable;
  t->GiActive = GiActive;
  t->FirstImage = FirstImage;
  t->SecondImage = SecondImage;
  // The old track goes into the displaced list before the assignment below replaces it, so the
  // caller still has it afterwards. The light source follows the same order.
  if (t->VideoTrack) displaced.emplace_back(t->VideoTrack.Get());
  t->VideoTrack = VideoTrack;
  if (t->LightSourceObject) displaced.emplace_back(t->LightSourceObject.Get());
  t->LightSourceObject = LightSourceObject;
  return QV_OK;
}

// After the spatial part: the object older records named first (before
// 2.05), the strength, the track (a video in 2.01), the light source and its
// switch (from 2.03), a dropped byte (2.04 and 2.05) and the
// global-illumination flag (from 2.07). The older stream form ends after
// the track.
Result CImageLight::ReadRecord(CIoStream& stream, CMemberLink& link, bool legacy) {
  // A current-form record of version 204, for example, holds the obsolete reference, strength,
  // track, light source, switch and one dropped byte, but no global-illumination flag. One of
  // version 206 starts at the strength and ends at the switch.
  const std::int32_t v = StoredClassVersion(stream, rtti::CImageLight);
  if (v < 205) QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadValue(stream, Strength));
  if (legacy) return v >= 201 ? StreamReadObjectReference64(stream, link) : QV_OK;
  QV_TRY(StreamReadObjectReference64(stream, link));
  if (v >= 203) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(ReadBool8(stream, LightSourceEnable));
  }
  if (v == 204 || v == 205) {
    std::uint8_t dropped = 0;
    QV_TRY(ReadValue(stream, dropped));
  }
  if (v >= 207) QV_TRY(ReadBool8(stream, GiActive));
  return QV_OK;
}

Result CImageLight::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CImageLight::LoadLegacy(stream, link, progress);
  QV_TRY(CSpatial::Load(stream, link, progress));
  return ReadRecord(stream, link, false);
}

Result CImageLight::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpatial::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CImageLight, stream));
  return ReadRecord(stream, link, true);
}

// The references in the order they were read. A track must be a video
// track; the video that records of 2.01 named is not turned into a track.
Result CImageLight::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  const bool legacy = StreamVersion(stream) <= 301;
  const std::int32_t v = StoredClassVersion(stream, rtti::CImageLight);
  // References carry no names, so each one read must be taken here even when its object is no
  // longer used. Skipping one would hand its object to the next field.
  if (v < 205) ResolveNextReference(stream, link, ObsoleteObject);
  if (v == 201) {
    ::QV::ResolveNextReference(stream, link, nullptr);
  } else if (v >= 202) {
    CBase* track = ::QV::ResolveNextReference(stream, link, nullptr);
    // The type test has to come before the static cast. An object of another type leaves the track
    // null and the load still succeeds.
    VideoTrack.Reset(track != nullptr && track->GetRtti().IsA(rtti::CVideoTrack) ? static_cast<CTelra*>(track)
                                                                                 : nullptr);
  }
  if (!legacy && v >= 203) ResolveNextReference(stream, link, LightSourceObject);
  return QV_OK;
}

// The spatial answer is an argument, so it is worked out before either held object is visited, and
// a failure or QV_NOTHING there skips both.
Result CImageLight::CollectForSave(CIoStream& stream, void* context) {
  return held_objects::CollectForSave({VideoTrack.Get(), LightSourceObject.Get()}, stream, context,
                                      CSpatial::CollectForSave(stream, context));
}

Result CImageLight::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteValue(stream, Strength));
  QV_TRY(WriteObjectReference(stream, VideoTrack.Get()));
  QV_TRY(WriteObjectReference(stream, LightSourceObject.Get()));
  QV_TRY(WriteBool8(stream, LightSourceEnable));
  return WriteBool8(stream, GiActive);
}

void CImageLight::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CImageLight Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Strength", &Strength, false);
  visitor.MemberBool(u"LightSourceEnable", &LightSourceEnable, false);
  visitor.MemberBool(u"GiActive", &GiActive, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

void CImageLight::EnumReferences(IReferenceVisitor& visitor) {
  if (VideoTrack) visitor.Visit(VideoTrack.Get(), true);
  if (LightSourceObject) visitor.Visit(LightSourceObject.Get(), true);
  CSpatial::EnumReferences(visitor);
}

std::uint64_t CImageLight::GetMemorySize() const {
  return CSpatial::GetMemorySize() + (sizeof(CImageLight) - sizeof(CSpatial));
}

bool CImageLight::HasCustomData() const { return VideoTrack || LightSourceObject || CSpatial::HasCustomData(); }

// The track's data may change with time, so it is scheduled along with the light's own update.
// Success codes from the track are folded into QV_OK; only its failures are passed on.
Result CImageLight::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                     bool onlyMarked) {
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  if (!VideoTrack) return QV_OK;
  const Result r = ScheduleDependentDataUpdate(VideoTrack.Get(), set, time, force, clearDepthDirty, onlyMarked);
  return Failed(r) ? r : QV_OK;
}

}  // namespace QV
