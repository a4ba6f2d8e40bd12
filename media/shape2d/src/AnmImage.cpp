/*
 * Loads, copies, walks and saves animated pictures. A stream either names a file, whose frames are
 * decoded through the codec library, or holds the frames themselves. Linked animations share a
 * process-wide cache under one lock, so a second load of a path can be answered with the living
 * first object. Embedded frames load in two steps: Load reads the fields and queues one image id
 * per frame, and ResolveReferences later fetches the images in the same order. For saving,
 * CollectForSave passes the frame images on, and Save writes references to them.
 */
#include "qv/shape2d/AnmImage.h"

#include <map>
#include <mutex>
#include <new>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Path.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/shape2d/ImageCodecLib.h"

namespace QV {

namespace {

// Resolved path -> animated image. An entry watches its animation, so one
// that has died is never handed out (the path is then linked anew).
struct LinkCache {
  // Guards Entries; hold it for every lookup and change.
  std::mutex Lock;
  std::map<WString, CWatchedPointer<CAnmImage>> Entries;
};

LinkCache& GetLinkCache() {
  // Created on first use and deliberately not deleted, so it stays usable while static objects are
  // destroyed at exit.
  static LinkCache* cache = new LinkCache();
  return *cache;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A trailing separator is stripped first, so "a/b/" and "c" give "a/b/c" without a doubled slash.
WString Join(const WString& folder, const WString& name) { return StripTrailingSeparator(folder) + u"/" + name; }

// The frame sink the codec library fills: each frame's pixels are copied
// into an image of the animation's own.
int AddCodecFrame(void* context, std::int32_t dispose, std::int32_t delay, std::int32_t x, std::int32_t y,
                  const std::uint8_t* bgra, const ImageRecord* pixels) {
  // The context is the local frame list that LoadFromFile put into the sink.
  auto* frames = static_cast<std::vector<CAnmImage::Frame>*>(context);
  CAnmImage::Frame frame;
  frame.Dispose = dispose;
  frame.Delay = delay;
  frame.PosX = x;
  frame.PosY = y;
  frame.B = bgra[0];
  frame.G = bgra[1];
  frame.R = bgra[2];
  frame.A = bgra[3];
  if (pixels != nullptr) {
    // Mode 0 keeps the pixels on the heap instead of in block storage, the constructor's default.
    // Without pixels the frame is still added, with a null image, so every walk over the frames
    // tests for one.
    frame.Image.Reset(new (std::nothrow) CImage(0));
    if (!frame.Image) return static_cast<int>(QV_E_OUT_OF_MEMORY);
    const Result r = frame.Image->CopyFromImageRecord(pixels);
    if (Failed(r)) return static_cast<int>(r);
  }
  // The codec library calls this through a function pointer, so running out of memory is turned
  // into a result code rather than thrown through the library.
  try {
    frames->push_back(std::move(frame));
  } catch (const std::bad_alloc&) {
    return static_cast<int>(QV_E_OUT_OF_MEMORY);
  }
  return 0;
}

// The frame fields as stored: Dispose, Delay, Pos.X, Pos.Y, B, G, R, A.
Result ReadFrameFields(CIoStream& stream, CAnmImage::Frame& f) {
  QV_TRY(ReadI32(stream, f.Dispose));
  QV_TRY(ReadI32(stream, f.Delay));
  QV_TRY(ReadI32(stream, f.PosX));
  QV_TRY(ReadI32(stream, f.PosY));
  QV_TRY(ReadValue(stream, f.B));
  QV_TRY(ReadValue(stream, f.G));
  QV_TRY(ReadValue(stream, f.R));
  return ReadValue(stream, f.A);
}

}  // namespace

void ClearAnmImageLinkCache() {
  LinkCache& cache = GetLinkCache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  cache.Entries.clear();
}

Result CAnmImage::GetFrame(std::size_t index, Frame& out) const {
  if (index >= Frames.size()) return QV_E_INVALID_ARG;
  out = Frames[index];
  return QV_OK;
}

Result CAnmImage::LoadFromFile(const WString& path) {
  std::vector<Frame> frames;
  AnmImageFrameSink sink{&frames, &AddCodecFrame};
  const Result r = ImageLibAnmImageLoadFile(&sink, path);
  // The new frames replace the old ones only when the whole file was decoded; after a failure the
  // partly filled list is dropped and Frames stays as it was.
  if (!Failed(r)) Frames = std::move(frames);
  return r;
}

Result CAnmImage::ResolveLinkPath(const WString& link, const WString& folder, WString& out) {
  // A colon anywhere, two leading separators or a leading slash make a name absolute. A single
  // leading backslash does not: "\a\b.gif" is relative and loses just that empty first component.
  const bool absolute = link.find(u':') != WString::npos || (link.size() >= 2 && IsSeparator(link[0]) &&
                                                             IsSeparator(link[1])) ||
                        (!link.empty() && link[0] == u'/');
  std::size_t cut = WString::npos;
  if (absolute) {
    if (FileExists(link)) {
      out = link;
      return QV_OK;
    }
    for (std::size_t i = link.size(); i-- > 0;)
      if (IsSeparator(link[i])) {
        cut = i;
        break;
      }
    // Reached by a name such as "C:cat.gif", which has a colon but no separator.
    if (cut == WString::npos) return QV_E_BAD_DATA;
  } else {
    for (std::size_t i = 0; i < link.size(); ++i)
      if (IsSeparator(link[i])) {
        cut = i;
        break;
      }
  }
  // With folder "/data/show/", a missing "C:\pics\cat.gif" becomes "/data/show/cat.gif", while the
  // relative "pics\sub\cat.gif" becomes "/data/show/sub\cat.gif". A relative name without a
  // separator is kept whole.
  out = Join(folder, cut == WString::npos ? link : link.substr(cut + 1));
  return QV_OK;
}

// ---------------------------------------------------------------- walks

CBase* CAnmImage::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CBase::FindObject(filter)) return found;
  for (const Frame& f : Frames)
    if (f.Image)
      if (CBase* found = f.Image->FindObject(filter)) return found;
  return nullptr;
}

void CAnmImage::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CBase::CollectObjects(out, filter);
  for (const Frame& f : Frames)
    if (f.Image) f.Image->CollectObjects(out, filter);
}

bool CAnmImage::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CBase::MarkByIdSet(ids);
  // The |= form calls every image even after a hit, so each gets its own mark. The animation
  // itself ends up marked when any of its images is.
  for (const Frame& f : Frames)
    if (f.Image) marked |= f.Image->MarkByIdSet(ids);
  SetMarked(marked);
  return marked;
}

void CAnmImage::ClearMarks() {
  CBase::ClearMarks();
  for (const Frame& f : Frames)
    if (f.Image) f.Image->ClearMarks();
}

void CAnmImage::EnumReferences(IReferenceVisitor& visitor) {
  // Frames without an image are reported too, as null, so a visitor must accept that.
  for (const Frame& f : Frames) visitor.Visit(f.Image.Get(), true);
  CBase::EnumReferences(visitor);
}

bool CAnmImage::HasCustomData() const {
  for (const Frame& f : Frames)
    if (f.Image) return true;
  return CBase::HasCustomData();
}

// ---------------------------------------------------------------- copies

Result CAnmImage::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CBase::CloneWithMap(clone, map, context);
  // QV_NOTHING is handed on like a failure, before the clone is touched.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CAnmImage>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // No frames are added here: the clone must already have them from the base step, and the loop
  // stops at the shorter list. It then gives each frame image to CloneRefMember with the shared
  // map.
  for (std::size_t i = 0; i < Frames.size() && i < target->Frames.size(); ++i)
    if (Frames[i].Image) QV_TRY(CloneRefMember(Frames[i].Image, target->Frames[i].Image, map, context));
  return QV_OK;
}

Result CAnmImage::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CAnmImage>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->LinkName = LinkName;
  // The target's old images are put on the caller's list before Frames is overwritten. The list's
  // references keep them alive until the caller lets go. The new frames share their images with
  // this object, and the link name is copied as well, unlike in the copy constructor.
  for (const Frame& f : t->Frames)
    if (f.Image) displaced.emplace_back(f.Image.Get());
  if (t != this) t->Frames = Frames;
  return QV_OK;
}

// ---------------------------------------------------------------- stream

Result CAnmImage::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(ReadWString(stream, LinkName));
  return LoadLinkedOrFrames(stream, link, false);
}

Result CAnmImage::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  // Versions below 101 carry one unused 32-bit number before the link name, and versions 101 to
  // 199 carry three: 4 or 12 bytes to step over.
  if (v < 200) {
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(stream, dropped));
    if (v >= 101) {
      QV_TRY(ReadU32(stream, dropped));
      QV_TRY(ReadU32(stream, dropped));
    }
  }
  QV_TRY(ReadWString(stream, LinkName));
  return LoadLinkedOrFrames(stream, link, v <= 200);
}

// The frames of the oldest layout are raw 32-byte records whose last eight
// bytes stood for the writer's image pointer: they come back without images.
Result CAnmImage::LoadLinkedOrFrames(CIoStream& stream, CMemberLink& link, bool rawFrames) {
  if (!LinkName.empty()) {
    WString folder;
    QV_TRY(stream.GetFolder(folder));
    WString path;
    QV_TRY(ResolveLinkPath(LinkName, folder, path));
    LinkCache& cache = GetLinkCache();
    {
      std::lock_guard<std::mutex> guard(cache.Lock);
      auto it = cache.Entries.find(path);
      // A living animation for the same path takes this object's place in the link, and this
      // object is left without frames. The test against this lets an object load again without
      // being linked to itself.
      if (it != cache.Entries.end() && it->second.Get() != nullptr && it->second.Get() != this) {
        link.SetObject(it->second.Get());
        return QV_OK;
      }
      cache.Entries[path] = this;
    }
    // The resolved path replaces the stored name, so a later Save writes the path that was used.
    LinkName = path;
    return LoadFromFile(path);
  }
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The frame fields take 20 bytes. An 8-byte image reference makes 28, and the raw record's 12
  // further bytes make 32.
  QV_TRY(CheckStreamCount(stream, count, rawFrames ? 32 : 28));
  try {
    Frames.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (Frame& f : Frames) {
    // Resize keeps frames that were there before; the reset drops their old images.
    f = Frame{};
    QV_TRY(ReadFrameFields(stream, f));
    if (rawFrames) {
      std::uint8_t rest[12];
      QV_TRY(stream.Read(rest, sizeof rest, sizeof rest));
    } else {
      QV_TRY(StreamReadObjectReference64(stream, link));
    }
  }
  // Raw frames queue no ids, so the resolve step must not ask for any.
  PendingFrameIds = !rawFrames;
  return QV_OK;
}

Result CAnmImage::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CBase::ResolveReferences(stream, link));
  if (!LinkName.empty() || !PendingFrameIds) return QV_OK;
  // Cleared before the images are fetched, so a second resolve does not ask for ids that were
  // already used.
  PendingFrameIds = false;
  for (Frame& f : Frames) ResolveHeldObject(stream, link, f.Image, this);
  return QV_OK;
}

Result CAnmImage::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CBase::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // A linked animation saves its name alone, so its images must not be collected.
  if (!LinkName.empty()) return QV_OK;
  for (const Frame& f : Frames)
    if (f.Image) QV_TRY(f.Image->CollectForSave(stream, nullptr));
  return QV_OK;
}

Result CAnmImage::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  QV_TRY(WriteWString(stream, LinkName));
  if (!LinkName.empty()) return QV_OK;
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Frames.size())));
  for (const Frame& f : Frames) {
    for (std::int32_t v : {f.Dispose, f.Delay, f.PosX, f.PosY}) QV_TRY(WriteValue(stream, v));
    for (std::uint8_t c : {f.B, f.G, f.R, f.A}) QV_TRY(WriteValue(stream, c));
    // Written for a null image too, because Load reads exactly one reference per frame.
    QV_TRY(WriteObjectReference(stream, f.Image.Get()));
  }
  return QV_OK;
}

void CAnmImage::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CAnmImage Members");
  visitor.EnterGroup();
  visitor.MemberString(u"Link Name", &LinkName, false);
  visitor.BeginGroup(u"Frames");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Frames.size(); ++i) {
    Frame& f = Frames[i];
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberInt(u"Dispose", &f.Dispose, false);
    visitor.MemberInt(u"Delay", &f.Delay, false);
    visitor.MemberInt(u"Pos.X", &f.PosX, false);
    visitor.MemberInt(u"Pos.Y", &f.PosY, false);
    visitor.MemberByte(u"B", &f.B, false);
    visitor.MemberByte(u"G", &f.G, false);
    visitor.MemberByte(u"R", &f.R, false);
    visitor.MemberByte(u"A", &f.A, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CBase::DescribeMembers(visitor);
}

std::uint64_t CAnmImage::GetMemorySize() const { return CBase::GetMemorySize() + 56; }

}  // namespace QV
