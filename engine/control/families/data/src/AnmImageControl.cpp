/*
 * Plays a frame animation into an image that the controlled object refers to. Evaluation maps the
 * time onto the animation's length, finds the frame for it and draws that frame's picture into the
 * first CImage among the object's references. The search keeps its place in LastIndex between
 * calls, so steady playback moves only a step or so each time. The rest carries the held animation
 * through walks, copies and the stream, where loading reads only an id and ResolveReferences later
 * turns it into the object.
 */
#include "qv/datacontrols/AnmImageControl.h"

#include <algorithm>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CAnmImageControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAnmImageControl>(out); }

// ---------------------------------------------------------------- frames

QVTime CAnmImageControl::GetLastKeyTime() const {
  // The first frame's Delay is left out, since a frame starts after its own delay and frame 0
  // starts at 0. Delays of 5, 10 and 20 give 600 + 1200 = 1800, the same value FindFrameAtTime
  // computes for the last start.
  QVTime last = 0;
  if (!AnmImage) return last;
  const std::vector<CAnmImage::Frame>& frames = AnmImage->GetFrames();
  for (std::size_t i = 1; i < frames.size(); ++i) last += 60 * frames[i].Delay;
  return last;
}

bool CAnmImageControl::FindFrameAtTime(QVTime t, std::uint32_t& lower, std::uint32_t& upper, float& fraction) {
  lower = upper = 0;
  fraction = 0.0f;
  if (!AnmImage || AnmImage->GetFrameCount() == 0) return false;
  const std::vector<CAnmImage::Frame>& frames = AnmImage->GetFrames();
  const std::uint32_t n = static_cast<std::uint32_t>(frames.size());
  // Starts is rebuilt on each call, so a changed or replaced animation needs no notice. Delays of
  // 5, 10 and 20 give starts of 0, 600 and 1800.
  Starts.assign(n, 0);
  for (std::uint32_t i = 1; i < n; ++i) Starts[i] = Starts[i - 1] + 60 * frames[i].Delay;
  const std::uint32_t last = n - 1;
  // The index may stem from a longer animation; without the reset the comparisons below would read
  // past Starts.
  if (LastIndex >= n) LastIndex = 0;
  if (t <= Starts[0]) {
    LastIndex = 0;
  } else if (t >= Starts[last]) {
    lower = upper = LastIndex = last;
  } else if (t > Starts[LastIndex]) {
    while (LastIndex + 1 < n && Starts[LastIndex + 1] <= t) ++LastIndex;
    // With starts 0, 600 and 1800, t = 900 reached from frame 0 gives lower 1, upper 2 and a
    // fraction of 300 / 1200 = 0.25.
    lower = LastIndex;
    upper = std::min(lower + 1, last);
  } else if (t < Starts[LastIndex]) {
    // Reached from above, a frame start equal to t selects the frame
    // before it.
    while (LastIndex > 0 && Starts[LastIndex - 1] >= t) --LastIndex;
    // Here LastIndex ends on the upper frame, while the rising branch leaves it on the lower one.
    // Coming down from frame 2 to t = 600 gives upper 1, lower 0 and a fraction of 1.
    upper = LastIndex;
    lower = LastIndex > 0 ? LastIndex - 1 : 0;
  } else {
    lower = upper = LastIndex;
  }
  const QVTime span = Starts[upper] - Starts[lower];
  // The span is 0 at both ends, on an exact hit and between frames with equal starts; the fraction
  // then stays 0 and no division takes place.
  if (span != 0) fraction = static_cast<float>(t - Starts[lower]) / static_cast<float>(span);
  return true;
}

CImage* CAnmImageControl::GetTargetImage() const {
  CTelra* object = GetControlledObject();
  if (object == nullptr) return nullptr;
  struct FirstImage : IReferenceVisitor {
    CImage* Found = nullptr;
    void Visit(CBase* o, bool) override {
      // The enumeration cannot be stopped from here, so later images are passed over and the order
      // of the object's references decides which one is drawn to.
      if (Found == nullptr && o != nullptr) Found = ObjectCast<CImage>(o);
    }
  } finder;
  object->EnumReferences(finder);
  return finder.Found;
}

Result CAnmImageControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  std::uint32_t lower = 0, upper = 0;
  float fraction = 0.0f;
  // Without an animation or frames there is nothing to draw.
  if (!FindFrameAtTime(local, lower, upper, fraction)) return QV_OK;
  CAnmImage::Frame frame;
  // Only the lower frame is drawn; upper and fraction are not used, so pictures switch without
  // blending.
  QV_TRY(AnmImage->GetFrame(lower, frame));
  CImage* target = GetTargetImage();
  if (target == nullptr || !frame.Image) return QV_OK;
  return target->DrawImageRegion(frame.PosX, frame.PosY, frame.Image.Get(), 0, 0, frame.Image->GetWidth(),
                                 frame.Image->GetHeight(), 255);
}

// ---------------------------------------------------------------- walks

CBase* CAnmImageControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CDataControl::FindObject(filter)) return found;
  return AnmImage ? AnmImage->FindObject(filter) : nullptr;
}

void CAnmImageControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CDataControl::CollectObjects(out, filter);
  if (AnmImage) AnmImage->CollectObjects(out, filter);
}

bool CAnmImageControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CDataControl::MarkByIdSet(ids);
  // The animation is walked even if the control is already marked, because |= does not
  // short-circuit. A hit in the animation alone marks the control too.
  if (AnmImage) marked |= AnmImage->MarkByIdSet(ids);
  SetMarked(marked);
  return marked;
}

void CAnmImageControl::ClearMarks() {
  CDataControl::ClearMarks();
  if (AnmImage) AnmImage->ClearMarks();
}

void CAnmImageControl::EnumReferences(IReferenceVisitor& visitor) {
  CDataControl::EnumReferences(visitor);
  if (AnmImage) visitor.Visit(AnmImage.Get(), true);
}

bool CAnmImageControl::HasCustomData() const { return AnmImage || CDataControl::HasCustomData(); }

// ---------------------------------------------------------------- copies

Result CAnmImageControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAnmImageControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CDataControl::CloneWithMap(clone, map, context);
  // QV_NOTHING from the base ends the clone here as well, before the animation is touched.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CAnmImageControl>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  return CloneRefMember(AnmImage, target->AnmImage, map, context);
}

Result CAnmImageControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CAnmImageControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The target's old animation goes into displaced before the assignment, as the target no longer
  // holds it afterwards. An animation that both already share is not listed.
  if (t->AnmImage && t->AnmImage != AnmImage) displaced.emplace_back(t->AnmImage.Get());
  t->AnmImage = AnmImage;
  return QV_OK;
}

// ---------------------------------------------------------------- stream
// The record is the control's part (not the data control's) and the
// animation's id.

Result CAnmImageControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(CControl::Load(stream, link, progress));
  return LoadOwn(stream, link, false);
}

Result CAnmImageControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::LoadLegacy(stream, link, progress));
  return LoadOwn(stream, link, true);
}

Result CAnmImageControl::LoadOwn(CIoStream& stream, CMemberLink& link, bool legacy) {
  if (!legacy) return StreamReadObjectReference64(stream, link);
  // The class version has to be read before StoredClassVersion is asked for it. Version 200 then
  // takes the older reference form, 201 the 64-bit one.
  QV_TRY(ReadClassVersion(Rtti(), stream));
  if (StoredClassVersion(stream, Rtti()) <= 200) return StreamReadObjectReference(stream, link);
  return StreamReadObjectReference64(stream, link);
}

Result CAnmImageControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  ResolveHeldObject(stream, link, AnmImage, this);
  return QV_OK;
}

Result CAnmImageControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataControl::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (AnmImage) QV_TRY(AnmImage->CollectForSave(stream, context));
  return QV_OK;
}

Result CAnmImageControl::Save(CIoStream& stream, CProgress* progress) const {
  // Has to mirror Load: the control's part first, then the reference, with null passed on when
  // there is no animation.
  QV_TRY(CControl::Save(stream, progress));
  return WriteObjectReference(stream, AnmImage.Get());
}

void CAnmImageControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CAnmImageControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

std::uint64_t CAnmImageControl::GetMemorySize() const { return CControl::GetMemorySize() + 152; }

}  // namespace QV
