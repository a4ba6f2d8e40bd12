/*
 * Keeps a small preview picture in an image record and copies, scales, saves and loads it, then
 * hands the package code functions that work on it as a JPEG. Save and LoadBody mirror each other
 * field by field, so a change to one needs the same change in the other. Load picks the route by
 * stream version, and both routes end in LoadBody. The helpers near the end take a plain CBase,
 * cast it to the class they need and answer QV_E_BAD_DATA or false for another class.
 * RegisterShape2dClasses publishes the creators and those helpers.
 */
#include "qv/shape2d/Thumbnail.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "qv/mmf/Mmf.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/StreamIo.h"
#include "qv/shape2d/AnmImage.h"
#include "qv/shape2d/Image.h"

namespace QV {

CThumbnail::CThumbnail() { Record.ResolutionX = Record.ResolutionY = 96; }

CThumbnail::~CThumbnail() { ImageRecordRelease(&Record); }

Result CThumbnail::CopyToImage(CImage* image) const {
  if (!image) return QV_E_INVALID_ARG;
  return image->CopyFromImageRecord(&Record);
}

Result CThumbnail::Scale(std::int32_t width, std::int32_t height) {
  return ImageRecordScale(&Record, width, height, nullptr);
}

Result CThumbnail::SetFromImage(const CImage* image) {
  if (!image) return QV_E_INVALID_ARG;
  // A picture taken from a single image has one frame and no key colour. These are reset before
  // the pixel copy, so they stay reset even when that copy fails.
  TotalFrame = 1;
  CurrentFrame = 0;
  EnableKeyColor = false;
  KeyColor = 0;
  SetModified(true);
  return ImageRecordCopy(&Record, &image->GetRecord());
}

Result CThumbnail::Clone(CPointer<CBase>& out) const {
  CThumbnail* copy = new (std::nothrow) CThumbnail();
  if (!copy) return QV_E_OUT_OF_MEMORY;
  CPointer<CBase> hold(copy);
  copy->SetName(NameRef());
  copy->TotalFrame = TotalFrame;
  copy->CurrentFrame = CurrentFrame;
  copy->EnableKeyColor = EnableKeyColor;
  copy->KeyColor = KeyColor;
  Result rc = QV_OK;
  // A thumbnail without a valid record still clones successfully; the copy then keeps its
  // constructor's resolution of 96.
  if (ImageRecordIsValid(&Record)) rc = ImageRecordCopy(&copy->Record, &Record);
  // The clone is handed out even when the pixel copy failed, so the caller has to look at the
  // result and not just at the pointer.
  out = hold;
  return rc;
}

Result CThumbnail::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CThumbnail>(target);
  if (!t) return QV_E_BAD_DATA;
  // Copying onto itself stops here, before the same record would be both source and destination.
  if (t == this) return QV_OK;
  t->TotalFrame = TotalFrame;
  t->CurrentFrame = CurrentFrame;
  t->EnableKeyColor = EnableKeyColor;
  t->KeyColor = KeyColor;
  if (!ImageRecordIsValid(&Record)) {
    // An empty source empties the target too; otherwise the target would go on showing its former
    // picture.
    ImageRecordRelease(&t->Record);
    return QV_OK;
  }
  return ImageRecordCopy(&t->Record, &Record);
}

Result CThumbnail::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Record.Width)));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Record.Height)));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Record.PixelKind)));
  QV_TRY(WriteValue(stream, static_cast<std::uint16_t>(Record.RowAlignment)));
  QV_TRY(WriteValue(stream, Record.ResolutionX));
  QV_TRY(WriteValue(stream, Record.ResolutionY));
  {
    // The mapping lives only for this block, so the pixel address must not be used after it.
    CQVSmartMap map(Record.BlockId);
    const void* p = map.GetMapAddress(Record.Pixels);
    const std::uint64_t bytes = ImageRecordPixelBytes(&Record);
    // LoadBody reads pixel bytes only when this flag is non-zero, so an empty record writes 0 and
    // no bytes.
    const std::uint32_t has = p && bytes ? 1 : 0;
    QV_TRY(WriteValue(stream, has));
    if (has) QV_TRY(stream.Write(p, bytes));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(TotalFrame)));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(CurrentFrame)));
  QV_TRY(WriteBool8(stream, EnableKeyColor));
  return WriteValue(stream, KeyColor);
}

Result CThumbnail::LoadBody(CIoStream& stream) {
  std::uint32_t w = 0, h = 0, kind = 0, has = 0;
  QV_TRY(ReadU32(stream, w));
  QV_TRY(ReadU32(stream, h));
  QV_TRY(ReadU32(stream, kind));
  QV_TRY(ReadValue(stream, Record.RowAlignment));
  QV_TRY(ReadU32(stream, Record.ResolutionX));
  QV_TRY(ReadU32(stream, Record.ResolutionY));
  QV_TRY(ReadU32(stream, has));
  if (has) {
    // The shape comes from the file: its pixel bytes must be in the stream.
    if (kind > 14 || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return QV_E_BAD_DATA;
    // The product is formed in 64 bits because a width near INT32_MAX times the pixel size would
    // not fit in 32.
    std::uint64_t stride = std::uint64_t{w} * kPixelKindBytes[kind];
    // Rounds an aligned row up to a multiple of four bytes: 15 becomes (15 + 3) & ~3 = 16, while
    // 16 stays 16.
    if (Record.RowAlignment) stride = (stride + 3) & ~std::uint64_t{3};
    // With both the row size and the height at most INT32_MAX, their product below stays under
    // 2^62 and cannot wrap.
    if (stride > INT32_MAX) return QV_E_BAD_DATA;
    // Checked before the record is created, so a bad size in the file ends in an error and not in
    // a huge allocation.
    QV_TRY(CheckStreamCount(stream, stride * h, 1));
    QV_TRY(ImageRecordCreate(&Record, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                             static_cast<std::int32_t>(kind)));
    CQVSmartMap map(Record.BlockId);
    void* p = map.GetMapAddress(Record.Pixels);
    if (!p) return QV_E_OUT_OF_MEMORY;
    QV_TRY(stream.Read(p, ImageRecordPixelBytes(&Record), ImageRecordPixelBytes(&Record)));
  }
  std::uint32_t total = 0, current = 0;
  QV_TRY(ReadU32(stream, total));
  QV_TRY(ReadU32(stream, current));
  // Save writes the signed counters as unsigned, and this cast undoes it: -1 is stored as
  // 4294967295 and comes back as -1.
  TotalFrame = static_cast<std::int32_t>(total);
  CurrentFrame = static_cast<std::int32_t>(current);
  QV_TRY(ReadBool8(stream, EnableKeyColor));
  return ReadU32(stream, KeyColor);
}

Result CThumbnail::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(CBase::Load(stream, link, progress));
  return LoadBody(stream);
}

// Streams below 200 hold no base record here, 200 to 300 hold one followed by a version pair and
// skipped fields, and 301 holds the base record alone. All of them continue with the class version
// and the common body.
Result CThumbnail::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const std::int32_t sv = StreamVersion(stream);
  if (sv >= 200) {
    QV_TRY(CBase::Load(stream, link, progress));
    if (sv < 301) {
      std::uint32_t major = 0, minor = 0;
      QV_TRY(ReadU32(stream, major));
      QV_TRY(ReadU32(stream, minor));
      // Major 1 and minor 1 give 101. From 201 on, three 64-bit values (24 bytes) are skipped; 101
      // to 200 skip three 32-bit values (12 bytes), and lower versions just one (4 bytes). A wrong
      // count would shift every later read.
      const std::uint64_t version = std::uint64_t{major} * 100 + minor;
      if (version >= 201) {
        std::uint64_t skip = 0;
        for (int i = 0; i < 3; ++i) QV_TRY(ReadU64(stream, skip));
      } else {
        std::uint32_t skip = 0;
        QV_TRY(ReadU32(stream, skip));
        if (version >= 101) {
          QV_TRY(ReadU32(stream, skip));
          QV_TRY(ReadU32(stream, skip));
        }
      }
    }
  }
  QV_TRY(ReadClassVersion(rtti::CThumbnail, stream));
  return LoadBody(stream);
}

void CThumbnail::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CThumbnail Member");
  v.EnterGroup();
  v.MemberObject(u"QVImage", nullptr);
  v.MemberInt(u"TotalFrame", &TotalFrame, false);
  v.MemberInt(u"CurrentFrame", &CurrentFrame, false);
  v.MemberBool(u"EnableKeyColor", &EnableKeyColor, false);
  v.MemberUInt(u"KeyColor", &KeyColor, false);
  v.LeaveGroup();
  CBase::DescribeMembers(v);
}

std::uint64_t CThumbnail::GetMemorySize() const {
  return CBase::GetMemorySize() + ImageRecordPixelBytes(&Record) + 72;
}

namespace {

Result EncodeThumbnailJpeg(CBase& object, std::vector<std::uint8_t>& jpeg) {
  auto* thumbnail = ObjectCast<CThumbnail>(&object);
  if (!thumbnail) return QV_E_BAD_DATA;
  CPointer<CImage> image(new (std::nothrow) CImage(1));
  if (!image) return QV_E_OUT_OF_MEMORY;
  QV_TRY(thumbnail->CopyToImage(image.Get()));
  // The same format number that RestoreThumbnailJpeg passes when decoding, so the two must change
  // together.
  image->SetEmbedFormat(2);
  std::uint8_t* bytes = nullptr;
  std::uint64_t count = 0;
  QV_TRY(image->EncodeToMemory(&bytes, &count, 100, 0));
  jpeg.assign(bytes, bytes + count);
  // The encoder's buffer belongs to this function and is freed once its bytes are in the vector.
  std::free(bytes);
  return QV_OK;
}

Result GetThumbnailSize(CBase& object, std::int32_t& width, std::int32_t& height) {
  auto* thumbnail = ObjectCast<CThumbnail>(&object);
  if (!thumbnail) return QV_E_BAD_DATA;
  width = thumbnail->GetRecord().Width;
  height = thumbnail->GetRecord().Height;
  return QV_OK;
}

Result ScaleThumbnail(CBase& object, std::int32_t width, std::int32_t height) {
  auto* thumbnail = ObjectCast<CThumbnail>(&object);
  if (!thumbnail) return QV_E_BAD_DATA;
  return thumbnail->Scale(width, height);
}

Result RestoreThumbnailJpeg(CBase& object, const std::uint8_t* jpeg, std::size_t size) {
  auto* thumbnail = ObjectCast<CThumbnail>(&object);
  if (!thumbnail) return QV_E_BAD_DATA;
  CPointer<CImage> image(new (std::nothrow) CImage(1));
  if (!image) return QV_E_OUT_OF_MEMORY;
  // Decoding goes into a temporary image first, so data that fails to decode leaves the thumbnail
  // as it was.
  QV_TRY(image->LoadFromMemory(2, jpeg, size, nullptr));
  return thumbnail->SetFromImage(image.Get());
}

bool ImageHasFileName(CBase& object) {
  auto* image = ObjectCast<CImage>(&object);
  return image && !image->GetLinkName().empty();
}

Result GetImageSize(CBase& object, std::int32_t& width, std::int32_t& height) {
  auto* image = ObjectCast<CImage>(&object);
  if (!image) return QV_E_BAD_DATA;
  width = image->GetWidth();
  height = image->GetHeight();
  return QV_OK;
}

}  // namespace

void RegisterShape2dClasses() {
  static std::once_flag once;
  // Repeated calls do nothing, and a thread that calls during the first run waits until it has
  // finished.
  std::call_once(once, [] {
    ProvideClassCreator("CImage", &CImage::CreateInstance);
    RegisterClassCreator("CImage", &CImage::CreateInstance);
    ProvideClassCreator("CAnmImage", &CreateObjectOf<CAnmImage>);
    RegisterClassCreator("CAnmImage", &CreateObjectOf<CAnmImage>);
    ProvideClassCreator("CThumbnail", &CreateObjectOf<CThumbnail>);
    RegisterClassCreator("CThumbnail", &CreateObjectOf<CThumbnail>);
    SPackageImageServices services;
    services.EncodeThumbnailJpeg = EncodeThumbnailJpeg;
    services.GetThumbnailSize = GetThumbnailSize;
    services.ScaleThumbnail = ScaleThumbnail;
    services.RestoreThumbnailJpeg = RestoreThumbnailJpeg;
    services.ImageHasFileName = ImageHasFileName;
    services.GetImageSize = GetImageSize;
    // Handed over last, when every entry set here is filled in.
    SetPackageImageServices(services);
  });
}

}  // namespace QV
