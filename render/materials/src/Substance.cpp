/*
 * Holds a Substance material: its archive, the value and image inputs by uid, the output channels,
 * and the hooks that tell the owner of changes. New values pass through ApplyInputValues, which
 * filters out locked inputs and tiny differences and calls ChangeHook at most once per call.
 * Loading has two passes that must agree: Load branches on the stored class version and reads
 * object ids in a fixed order, and ResolveReferences takes them back in that order, using the
 * pending lists to find the right entries. HeldObjects supplies the walk order shared by
 * searching, collecting, marking and saving.
 */
#include "qv/materials/Substance.h"

#include <new>

#include "MaterialSupport.h"
#include "SubstanceSupport.h"
#include "qv/foundation/FileUtil.h"
#include "qv/persistence/ExternalFileManager.h"

namespace QV {

using namespace material_support;
using namespace substance_support;

namespace {

// Older content named its template archives under this folder; they now
// live directly under the template root "$/".
const WString kOldTemplateFolder = u"$/Morvik Template/Murvanti/";

// "$/Morvik Template/Murvanti/NAME" becomes "$/NAME". Only a name that
// begins with the old folder is changed: the same text further into a path
// is an ordinary part of it.
void MoveOldTemplatePath(WString& name) {
  // The erase keeps the leading "$" and the folder's final "/". The folder name has 27 characters,
  // so 25 are removed from position 1, and "$/Morvik Template/Murvanti/wood" becomes "$/wood".
  if (name.size() >= kOldTemplateFolder.size() && name.compare(0, kOldTemplateFolder.size(), kOldTemplateFolder) == 0)
    name.erase(1, kOldTemplateFolder.size() - 2);
}

template <std::size_t N>
Result ReadFlags(CIoStream& s, std::array<bool, N>& flags, std::size_t count) {
  // count must not exceed N. When it is smaller, the flags from count on keep the values they had,
  // which is how records with fewer channels keep the defaults for the later ones.
  for (std::size_t i = 0; i < count; ++i) QV_TRY(ReadBool8(s, flags[i]));
  return QV_OK;
}

template <std::size_t N>
Result WriteFlags(CIoStream& s, const std::array<bool, N>& flags) {
  for (bool f : flags) QV_TRY(WriteBool8(s, f));
  return QV_OK;
}

Result ReadFloat4(CIoStream& s, CSubstance::Float4& v) {
  for (float& f : v) QV_TRY(ReadF32(s, f));
  return QV_OK;
}

Result WriteFloat4(CIoStream& s, const CSubstance::Float4& v) {
  for (float f : v) QV_TRY(WriteF32(s, f));
  return QV_OK;
}

// The pixel bytes of an image (row size times height).
std::uint64_t PixelBytes(const CImage* image) {
  if (image == nullptr) return 0;
  const ImageRecord& r = image->GetRecord();
  // A negative stride or height would turn into a huge unsigned number below. Both factors are
  // widened before multiplying: 65536 times 65536 would not fit in 32 bits.
  if (r.Stride <= 0 || r.Height <= 0) return 0;
  return static_cast<std::uint64_t>(r.Stride) * static_cast<std::uint64_t>(r.Height);
}

// The least stored size of an input descriptor: uid, five text lengths,
// type, three vectors, the numbered-text count and the tag.
constexpr std::uint64_t kDescriptorBytes = 4 + 5 * 4 + 4 + 48 + 4 + 4;

// Reads the part of a descriptor after its uid, which Load reads itself. The field order must
// match WriteDescriptor.
Result ReadDescriptor(CIoStream& s, CSubstance::InputDescriptor& d, std::int32_t v) {
  for (std::string& text : d.Texts) QV_TRY(ReadNarrowString(s, text));
  QV_TRY(ReadI32(s, d.Type));
  for (CSubstance::Float4& vector : d.Vectors) QV_TRY(ReadFloat4(s, vector));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(s, count));
  // 8 bytes is the smallest numbered text: the number and the length of an empty text.
  QV_TRY(CheckStreamCount(s, count, 8));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t number = 0;
    std::string text;
    QV_TRY(ReadI32(s, number));
    QV_TRY(ReadNarrowString(s, text));
    // If a number occurs twice, the first text stays, but the second has still been read and the
    // stream position is right.
    d.NumberedTexts.try_emplace(number, std::move(text));
  }
  QV_TRY(ReadI32(s, d.Tag));
  // Only version 105 ends a descriptor with one more text. It has to be consumed although it is
  // not kept, or the next descriptor would be read from the middle of this one.
  if (v == 105) {
    std::string dropped;
    QV_TRY(ReadNarrowString(s, dropped));
  }
  return QV_OK;
}

Result WriteDescriptor(CIoStream& s, const CSubstance::InputDescriptor& d) {
  for (const std::string& text : d.Texts) QV_TRY(WriteNarrowString(s, text));
  QV_TRY(WriteValue(s, d.Type));
  for (const CSubstance::Float4& vector : d.Vectors) QV_TRY(WriteFloat4(s, vector));
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(d.NumberedTexts.size())));
  for (const auto& [number, text] : d.NumberedTexts) {
    QV_TRY(WriteValue(s, number));
    QV_TRY(WriteNarrowString(s, text));
  }
  return WriteValue(s, d.Tag);
}

// The clone of a held image through the clone map (null stays null).
Result CloneImage(const CPointer<CImage>& from, CPointer<CImage>& to, CloneMap& map, void* context) {
  // The target slot still holds the source's own image, because the clone began as a copy. It is
  // emptied so that the slot does not go on sharing that image.
  to.Reset();
  return CloneRefMember(from, to, map, context);
}

}  // namespace

// ================================================================ construction

CSubstance::CSubstance()
    : DestroyHook([](CSubstance*) {}), UidHook([](CSubstance*, std::uint32_t) {}), CloneHook([](CSubstanceBase*) {}) {
  // A new object wants every output but reports none as produced, so HasResolvedOutput is false
  // until OutputAvailable is filled in. The weight 1 is also what GetChannelWeight answers for an
  // invalid channel.
  OutputEnabled.fill(true);
  OutputAvailable.fill(false);
  ChannelWeights.fill(1.0f);
}

// Held objects are shared with the source through copied pointers, and the hooks are copied too,
// so the copy reports to the same owner code. The pending lists of a load and the scratch record
// ImageInputValue are left out.
CSubstance::CSubstance(const CSubstance& other)
    : CSubstanceBase(other),
      ISubstanceTarget(other),
      Archive(other.Archive),
      ArchiveBytes(other.ArchiveBytes),
      ArchiveText(other.ArchiveText),
      GraphIndex(other.GraphIndex),
      InputValues(other.InputValues),
      ImageInputs(other.ImageInputs),
      Active(other.Active),
      OutputEnabled(other.OutputEnabled),
      ExternalFileName(other.ExternalFileName),
      LastLoadedFileName(other.LastLoadedFileName),
      RelativeFileName(other.RelativeFileName),
      External(other.External),
      OutputSizeInputUid(other.OutputSizeInputUid),
      LockedInputUid1(other.LockedInputUid1),
      TextList(other.TextList),
      OutputAvailable(other.OutputAvailable),
      InputDescriptors(other.InputDescriptors),
      ChannelWeights(other.ChannelWeights),
      LockedInputUid2(other.LockedInputUid2),
      InvertY(other.InvertY),
      StoredImages(other.StoredImages),
      LinkedInputParams(other.LinkedInputParams),
      DestroyHook(other.DestroyHook),
      ChangeHook(other.ChangeHook),
      UidHook(other.UidHook),
      CloneHook(other.CloneHook) {}

CSubstance::~CSubstance() {
  // The linked record is left and the hook is called while the images, inputs and archive are
  // still in place, so the hook can look at them. The members are released only afterwards.
  LeaveLinkedRecord(this, LinkedInputParams);
  if (DestroyHook) DestroyHook(this);
  ImageInputs.clear();
  StoredImages.clear();
  Archive.Reset();
  ArchiveBytes.Clear();
}

// ================================================================ the Substance object interface

void CSubstance::SetActive(bool active) {
  Active = active;
  SetModified(true);
}

void CSubstance::SetInvertY(bool invert) {
  InvertY = invert;
  SetModified(true);
}

bool CSubstance::HasOutput(std::int32_t channel) const {
  // The range test comes first because the channel is used as an array index. This asks only
  // whether the output is produced; Active and OutputEnabled are not considered.
  return IsSubstanceChannel(channel) && OutputAvailable[static_cast<std::size_t>(channel)];
}

bool CSubstance::HasResolvedOutput(std::int32_t channel) const {
  if (!IsSubstanceChannel(channel) || !Active) return false;
  // The resolved channel is tested again before it becomes an index, since resolving may give
  // something that is not a Substance channel. The output must then be both produced and wanted.
  const std::int32_t resolved = ResolveChannel(channel);
  if (!IsSubstanceChannel(resolved)) return false;
  const auto r = static_cast<std::size_t>(resolved);
  return OutputAvailable[r] && OutputEnabled[r];
}

float CSubstance::GetChannelWeight(std::int32_t channel) const {
  return IsSubstanceChannel(channel) ? ChannelWeights[static_cast<std::size_t>(channel)] : 1.0f;
}

// The size input stores an exponent of two: 10 gives 1024 and 8.9 gives 256. Without a size input
// the answer is 256.
std::uint32_t CSubstance::GetOutputSize() const {
  if (OutputSizeInputUid == 0) return 256;
  if (!HasInput(OutputSizeInputUid)) {
    // The uid names an input that no longer exists. It is forgotten here, in a const method, so
    // reading the size can change what Save writes for it.
    OutputSizeInputUid = 0;
    return 256;
  }
  // An image input reads as a zero value.
  const auto it = InputValues.find(OutputSizeInputUid);
  const float value = ImageInputs.count(OutputSizeInputUid) || it == InputValues.end() ? 0.0f : it->second.Value[0];
  // Truncated toward zero; the powers of 0 to 31 fit the answer.
  if (!(value > -1.0f && value < 32.0f)) return 0;
  return std::uint32_t{1} << static_cast<std::int32_t>(value);
}

void CSubstance::SetLinkedInputParams(CSubstanceLinkedInputParams* params) {
  LinkedInputParams.Reset(params);
  SetModified(true);
}

// ================================================================ inputs

bool CSubstance::HasInput(std::uint32_t uid) const { return InputValues.count(uid) || ImageInputs.count(uid); }

// Lists value inputs only; image inputs are not included. The one allocation is the reserve, so on
// QV_E_OUT_OF_MEMORY the list is empty rather than half filled.
Result CSubstance::GetInputUids(std::vector<std::uint32_t>& out) const {
  out.clear();
  try {
    out.reserve(InputValues.size());
    for (const auto& entry : InputValues) out.push_back(entry.first);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

void CSubstance::GetInputValues(std::map<std::uint32_t, Float4>& out) const {
  out.clear();
  for (const auto& [uid, record] : InputValues) out.emplace(uid, record.Value);
}

// The reference has two meanings. For an image input it is a scratch record that the next such
// call overwrites, and writing to it does not reach the image input. For any other uid it is the
// stored record, which is created if missing, so merely asking for an unknown uid adds an input
// that Save will write.
CSubstance::InputValue& CSubstance::GetInputValue(std::uint32_t uid) {
  if (ImageInputs.count(uid)) {
    ImageInputValue = InputValue{kImageInputType, uid, {}};
    return ImageInputValue;
  }
  auto [it, added] = InputValues.try_emplace(uid);
  if (added) it->second.Uid = uid;
  return it->second;
}

// An unknown uid gets an empty descriptor, which from then on is part of the object and is saved
// with it.
CSubstance::InputDescriptor& CSubstance::GetInputDescriptor(std::uint32_t uid) { return InputDescriptors[uid]; }

void CSubstance::ApplyInputValues(const std::map<std::uint32_t, Float4>& values) {
  // Without a hook nothing is stored at all, not even for unknown uids.
  if (!ChangeHook) return;
  bool changed = false;
  for (const auto& [uid, v] : values) {
    auto [it, added] = InputValues.try_emplace(uid);
    if (added) it->second.Uid = uid;
    // The size input and the two locked inputs keep their value and do not count as a change.
    // Because the entry was made above, a locked uid can still gain a record here.
    if (uid == OutputSizeInputUid || uid == LockedInputUid1 || uid == LockedInputUid2) continue;
    Float4& stored = it->second.Value;
    float d = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) d += (stored[i] - v[i]) * (stored[i] - v[i]);
    // d is a squared distance: moving one component by 0.003 gives 0.000009 and is ignored, while
    // 0.004 gives 0.000016 and is stored. An ignored value is not written, so small steps add up
    // against the old value: a second step of 0.003 makes the distance 0.000036 and goes through.
    if (d < 1e-5f) continue;  // a NaN distance is a change
    stored = v;
    changed = true;
  }
  // One call after the whole map is applied, so the hook sees all the new values together.
  if (changed) ChangeHook(this);
}

// The converted map is complete before anything is applied, so running out of memory while
// building it leaves the inputs untouched. The cast to the unsigned uid is undone by
// GetSubstanceValues.
Result CSubstance::ApplySubstanceValues(const SubstanceValueMap& values) {
  std::map<std::uint32_t, Float4> byUid;
  try {
    for (const auto& [id, v] : values) byUid.emplace(static_cast<std::uint32_t>(id), v);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  ApplyInputValues(byUid);
  return QV_OK;
}

SubstanceValueMap CSubstance::GetSubstanceValues() const {
  SubstanceValueMap out;
  for (const auto& [uid, record] : InputValues) out.emplace(static_cast<SubstanceValueMap::key_type>(uid), record.Value);
  return out;
}

// ================================================================ protocol

// The held objects after the base's parameter record, in walk order.
std::vector<CBase*> CSubstance::HeldObjects() const {
  // Entries may be null, and the pointers are not owned. The 2 in the reserve stands for the
  // archive and the linked record. ComponentParams is missing on purpose: the walks that use this
  // list run the base part first, and adding it would visit it twice.
  std::vector<CBase*> held;
  held.reserve(ImageInputs.size() + 2 + StoredImages.size());
  for (const auto& entry : ImageInputs) held.push_back(entry.second.Image.Get());
  held.push_back(Archive.Get());
  for (const auto& entry : StoredImages) held.push_back(entry.second.Get());
  held.push_back(LinkedInputParams.Get());
  return held;
}

// The base's answer is passed in first, so the base part is searched before the held objects.
CBase* CSubstance::FindObject(const ObjectFilter& filter) {
  return FindInHeld(CSubstanceBase::FindObject(filter), HeldObjects(), filter);
}

void CSubstance::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSubstanceBase::CollectObjects(out, filter);
  CollectHeld(HeldObjects(), out, filter);
}

bool CSubstance::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CSubstanceBase::MarkByIdSet(ids), HeldObjects(), ids);
}

void CSubstance::ClearMarks() {
  CSubstanceBase::ClearMarks();
  ClearIn(HeldObjects());
}

Result CSubstance::Clone(CPointer<CBase>& out) const {
  CPointer<CBase> copy;
  QV_TRY(CloneByCopy(*this, copy));
  // The copy constructor cannot answer; a copy that lost the bytes had no
  // block for them.
  if (ObjectCast<CSubstance>(copy.Get())->ArchiveBytes.GetCount() != ArchiveBytes.GetCount())
    return QV_E_OUT_OF_MEMORY;
  // Assigned only after the byte count has been checked, so a failed clone leaves the caller's
  // pointer as it was.
  out = copy;
  return QV_OK;
}

// The clone (made by Clone, so sharing every held object) gets clones of
// the images of its image inputs and stored images and of the linked
// record; the archive stays shared.
Result CSubstance::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSubstanceBase::CloneWithMap(out, map, context);
  // On failure or QV_NOTHING the held objects are left alone and the hook is not called.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CSubstance>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // An input of another type keeps the image it shares with the source.
  for (const auto& [uid, input] : ImageInputs)
    if (input.Type == kImageInputType) QV_TRY(CloneImage(input.Image, clone->ImageInputs[uid].Image, map, context));
  for (const auto& [key, image] : StoredImages) QV_TRY(CloneImage(image, clone->StoredImages[key], map, context));
  if (LinkedInputParams) QV_TRY(CloneRefMember(LinkedInputParams, clone->LinkedInputParams, map, context));
  // Called last, so the hook sees the clone with its own images and linked record.
  if (clone->CloneHook) clone->CloneHook(clone);
  return QV_OK;
}

Result CSubstance::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSubstanceBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstance>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t != this) {
    // The bytes go first because this copy can fail with a result. At that point none of the
    // members below has been changed in the target.
    QV_TRY(CopyBytes(ArchiveBytes, t->ArchiveBytes));
    try {
      t->ArchiveText = ArchiveText;
      t->GraphIndex = GraphIndex;
      t->InputValues = InputValues;
      t->InputDescriptors = InputDescriptors;
      t->ImageInputs = ImageInputs;
      t->Active = Active;
      t->OutputEnabled = OutputEnabled;
      t->OutputAvailable = OutputAvailable;
      t->ExternalFileName = ExternalFileName;
      t->LastLoadedFileName = LastLoadedFileName;
      t->RelativeFileName = RelativeFileName;
      t->External = External;
      t->OutputSizeInputUid = OutputSizeInputUid;
      t->LockedInputUid1 = LockedInputUid1;
      t->LockedInputUid2 = LockedInputUid2;
      t->InvertY = InvertY;
      t->ChannelWeights = ChannelWeights;
      for (const auto& [key, image] : StoredImages) CopyRefMember(image, t->StoredImages[key], displaced);
      // CopyRefMember gets the displaced list, unlike the plain assignments above, so that a
      // reference the target gives up can be handed to the caller.
      CopyRefMember(Archive, t->Archive, displaced);
      CopyRefMember(LinkedInputParams, t->LinkedInputParams, displaced);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // The target's own hook is called, since hooks are not copied here. It also runs when the object
  // is copied onto itself.
  if (t->ChangeHook) t->ChangeHook(t);
  return QV_OK;
}

// The layout of class version v; see the field notes of Save. Records
// before 1.09 hold no base part beyond the world object.
Result CSubstance::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The version is needed before anything is read, because it decides which base part the record
  // begins with.
  const std::int32_t v = StoredClassVersion(stream, rtti::CSubstance);
  if (v >= 109)
    QV_TRY(CSubstanceBase::Load(stream, link, progress));
  else
    QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CSubstance));
  // Leftovers of an earlier load would pair the new ids with the wrong entries.
  PendingImageUids.clear();
  PendingStoredKeys.clear();
  QV_TRY(ReadBytes(stream, ArchiveBytes));
  try {
    QV_TRY(ReadNarrowString(stream, ArchiveText));
    QV_TRY(ReadI32(stream, GraphIndex));

    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    // 24 bytes is one value input: type, uid and four floats.
    QV_TRY(CheckStreamCount(stream, count, 24));
    for (std::uint32_t i = 0; i < count; ++i) {
      InputValue value;
      QV_TRY(ReadI32(stream, value.Type));
      QV_TRY(ReadU32(stream, value.Uid));
      QV_TRY(ReadFloat4(stream, value.Value));
      // The first record of a uid wins; a repeated one is read and ignored.
      InputValues.try_emplace(value.Uid, value);
    }

    QV_TRY(ReadU32(stream, count));
    // 20 bytes is one image input: type, uid, tag and a 64-bit object id.
    QV_TRY(CheckStreamCount(stream, count, 20));
    PendingImageUids.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      ImageInput input;
      QV_TRY(ReadI32(stream, input.Type));
      QV_TRY(ReadU32(stream, input.Uid));
      QV_TRY(ReadI32(stream, input.Tag));
      QV_TRY(StreamReadObjectReference64(stream, link));
      // Copied out because input is moved from in the next statement.
      const std::uint32_t uid = input.Uid;
      const bool added = ImageInputs.try_emplace(uid, std::move(input)).second;
      // A repeated uid keeps its first entry, but its object id is already queued in the link. The
      // marker makes ResolveReferences take that id and drop it; without it each later reference
      // would land one entry too early.
      PendingImageUids.push_back(added ? uid : kDroppedId);
    }

    QV_TRY(ReadBool8(stream, Active));
    // Records before 104 store 8 flags; the channels after those keep the value they had, which is
    // true in a new object.
    QV_TRY(ReadFlags(stream, OutputEnabled, v < 104 ? 8 : kSubstanceChannelCount));
    QV_TRY(ReadWString(stream, ExternalFileName));
    MoveOldTemplatePath(ExternalFileName);
    if (v < 112) {
      // Before 112 there was one file name, so the other two are derived from it. This comes after
      // the folder was moved, so all three refer to the new place.
      LastLoadedFileName = ExternalFileName;
      RelativeFileName = CExternalFileManager::AbsolutePathToRelativePath(ExternalFileName);
    } else {
      QV_TRY(ReadWString(stream, LastLoadedFileName));
      QV_TRY(ReadWString(stream, RelativeFileName));
    }
    QV_TRY(ReadBool8(stream, External));
    if (v >= 101) {
      QV_TRY(ReadU32(stream, OutputSizeInputUid));
      QV_TRY(ReadU32(stream, LockedInputUid1));
    }
    // From 102 on the archive's id follows the ids of the image inputs; ResolveReferences takes it
    // at the same place.
    if (v >= 102) QV_TRY(StreamReadObjectReference64(stream, link));
    if (v >= 103) {
      QV_TRY(ReadU32(stream, count));
      QV_TRY(CheckStreamCount(stream, count, 4));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        QV_TRY(ReadNarrowString(stream, text));
        TextList.push_back(std::move(text));
      }
      QV_TRY(ReadFlags(stream, OutputAvailable, v < 104 ? 8 : kSubstanceChannelCount));
      QV_TRY(ReadU32(stream, count));
      // The smallest descriptor is 84 bytes with its uid, so a count the stream cannot hold is
      // caught before the loop.
      QV_TRY(CheckStreamCount(stream, count, kDescriptorBytes));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t uid = 0;
        InputDescriptor descriptor;
        QV_TRY(ReadU32(stream, uid));
        QV_TRY(ReadDescriptor(stream, descriptor, v));
        InputDescriptors.try_emplace(uid, std::move(descriptor));
      }
    }
    if (v >= 104) QV_TRY(ReadFloats(stream, ChannelWeights));
    if (v >= 107) QV_TRY(ReadU32(stream, LockedInputUid2));
    if (v >= 108)
      QV_TRY(ReadBool8(stream, InvertY));
    else
      InvertY = false;
    if (v >= 109) {
      QV_TRY(ReadU32(stream, count));
      // 12 bytes is a key and a 64-bit object id.
      QV_TRY(CheckStreamCount(stream, count, 12));
      PendingStoredKeys.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t key = 0;
        QV_TRY(ReadI32(stream, key));
        // Creates the empty entry for the key. Unlike the image inputs, a repeated key needs no
        // marker: both ids are resolved into the same slot and the later one stays.
        StoredImages[key];
        QV_TRY(StreamReadObjectReference64(stream, link));
        PendingStoredKeys.push_back(key);
      }
    }
    if (v == 110) {
      // The parameters were once stored inline: visibility, opacity and
      // the metallic channel's word, then an attached object's id.
      bool visible = true;
      float opacity = 1.0f;
      std::uint32_t metallic = 0;
      QV_TRY(ReadBool8(stream, visible));
      QV_TRY(ReadF32(stream, opacity));
      QV_TRY(ReadU32(stream, metallic));
      QV_TRY(StreamReadObjectReference64(stream, link));
      // Allocated without throwing, so failure shows as null and is answered here. The object is
      // assigned to ComponentParams only when all its values are set.
      CPointer<CSubstanceComponentParams> params(new (std::nothrow) CSubstanceComponentParams);
      if (!params) return QV_E_OUT_OF_MEMORY;
      params->Visible = visible;
      params->SetModified(true);
      params->Opacity = opacity;
      params->SetModified(true);
      params->ChannelValues[SUBSTANCE_METALLIC] = metallic;
      params->SetModified(true);
      // The attached object's id was read above to keep the order of ids, but it is not used;
      // ResolveReferences discards it.
      params->AttachedObject.Reset();
      params->SetModified(true);
      ComponentParams = params;
    }
    // Versions 111 and 112 have an id here that is no longer used, and 110 read its own in the
    // block above. Version 113 has neither this id nor the linked record's, which begins with 114.
    if (v == 111 || v == 112) QV_TRY(StreamReadObjectReference64(stream, link));
    if (v >= 114) QV_TRY(StreamReadObjectReference64(stream, link));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The ids come back in reading order, each to the entry it was read for.
// The parameter record of a 1.10 record that also names a stored record
// is that record; when the id names nothing the inline values stay.
Result CSubstance::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const std::int32_t v = StoredClassVersion(stream, rtti::CSubstance);
  // CTelra is called directly, past CSubstanceBase, because the parameter record's reference is
  // handled just below with a special case for version 110.
  QV_TRY(CTelra::ResolveReferences(stream, link));
  if (v >= 109 && StoredClassVersion(stream, rtti::CSubstanceBase) > 100) {
    CPointer<CSubstanceComponentParams> stored;
    ResolveHeldObject(stream, link, stored, this);
    // For version 110 with an id that names nothing, stored is null and the inline parameters
    // built by Load remain. In any other version a null result does replace ComponentParams.
    if (stored || v != 110) ComponentParams = stored;
  }
  for (std::uint64_t uid : PendingImageUids) {
    if (uid == kDroppedId) {
      CPointer<CImage> dropped;
      // The reference is resolved into a temporary so that the next id goes to the next entry.
      ResolveHeldObject(stream, link, dropped, this);
      continue;
    }
    ResolveHeldObject(stream, link, ImageInputs[static_cast<std::uint32_t>(uid)].Image, this);
  }
  PendingImageUids.clear();
  if (v >= 102) ResolveHeldObject(stream, link, Archive, this);
  for (std::int32_t key : PendingStoredKeys) ResolveHeldObject(stream, link, StoredImages[key], this);
  PendingStoredKeys.clear();
  // Takes the unused id of these versions out of the queue. It stands between the stored images
  // and the linked record because Load read it there.
  if (v == 110 || v == 111 || v == 112) (void)::QV::ResolveNextReference(stream, link, nullptr);
  if (v >= 114) ResolveHeldObject(stream, link, LinkedInputParams, this);
  return QV_OK;
}

Result CSubstance::CollectForSave(CIoStream& stream, void* context) {
  // The base's result is passed along with the held objects, so the base part is collected first
  // and its answer is known before they are.
  return CollectHeldForSave(CSubstanceBase::CollectForSave(stream, context), HeldObjects(), stream, context);
}

// After the base part (the world object and the parameter record's id):
// the archive bytes and text, the graph, the value inputs (type, uid, four
// floats) and image inputs (type, uid, tag, image id) in uid order, Active,
// the wanted channels, the three file names, External, the size and first
// locked uid, the archive id, the text list, the produced channels, the
// descriptors in uid order, the weights, the second locked uid, Invert Y,
// the stored images in key order and the linked record's id.
Result CSubstance::Save(CIoStream& stream, CProgress* progress) const {
  // The sequence must stay the one Load follows for its newest version. A field added, removed or
  // moved here needs a new class version and a matching branch there.
  QV_TRY(CSubstanceBase::Save(stream, progress));
  QV_TRY(WriteBytes(stream, ArchiveBytes));
  QV_TRY(WriteNarrowString(stream, ArchiveText));
  QV_TRY(WriteValue(stream, GraphIndex));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(InputValues.size())));
  for (const auto& [uid, value] : InputValues) {
    QV_TRY(WriteValue(stream, value.Type));
    // The map key is written, not the uid inside the record, so the entry is found under the same
    // key after loading.
    QV_TRY(WriteValue(stream, uid));
    QV_TRY(WriteFloat4(stream, value.Value));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ImageInputs.size())));
  for (const auto& [uid, input] : ImageInputs) {
    QV_TRY(WriteValue(stream, input.Type));
    QV_TRY(WriteValue(stream, uid));
    QV_TRY(WriteValue(stream, input.Tag));
    QV_TRY(WriteObjectReference(stream, input.Image.Get()));
  }
  QV_TRY(WriteBool8(stream, Active));
  // Every flag of the array is written, with no count, so the number of channels is part of the
  // layout; Load handles the earlier 8 through the version.
  QV_TRY(WriteFlags(stream, OutputEnabled));
  QV_TRY(WriteWString(stream, ExternalFileName));
  QV_TRY(WriteWString(stream, LastLoadedFileName));
  QV_TRY(WriteWString(stream, RelativeFileName));
  QV_TRY(WriteBool8(stream, External));
  QV_TRY(WriteValue(stream, OutputSizeInputUid));
  QV_TRY(WriteValue(stream, LockedInputUid1));
  QV_TRY(WriteObjectReference(stream, Archive.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(TextList.size())));
  for (const std::string& text : TextList) QV_TRY(WriteNarrowString(stream, text));
  QV_TRY(WriteFlags(stream, OutputAvailable));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(InputDescriptors.size())));
  for (const auto& [uid, descriptor] : InputDescriptors) {
    QV_TRY(WriteValue(stream, uid));
    QV_TRY(WriteDescriptor(stream, descriptor));
  }
  QV_TRY(WriteFloats(stream, ChannelWeights));
  QV_TRY(WriteValue(stream, LockedInputUid2));
  QV_TRY(WriteBool8(stream, InvertY));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(StoredImages.size())));
  for (const auto& [key, image] : StoredImages) {
    QV_TRY(WriteValue(stream, key));
    QV_TRY(WriteObjectReference(stream, image.Get()));
  }
  return WriteObjectReference(stream, LinkedInputParams.Get());
}

// The world object's members, the object's own, then where its archive
// would be found: the archive counts as external when no archive object
// holds bytes, and then the path found for the file and whether a file is
// there are shown too.
void CSubstance::DescribeMembers(IMemberVisitor& visitor) {
  CTelra::DescribeMembers(visitor);
  visitor.BeginGroup(u"CSubstance Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"GraphIndex", &GraphIndex, false);
  visitor.MemberBool(u"Active", &Active, false);
  visitor.MemberBool(u"External", &External, false);
  visitor.MemberBool(u"InvertY", &InvertY, false);
  visitor.MemberString(u"External file name", &ExternalFileName, false);
  visitor.MemberString(u"Last Loaded file name", &LastLoadedFileName, false);
  visitor.MemberString(u"Relative file name", &RelativeFileName, false);
  visitor.LeaveGroup();

  visitor.BeginGroup(u"debug info");
  visitor.EnterGroup();
  // external, active and exists are locals whose addresses go to the visitor, so it must use them
  // during the call and not keep them.
  bool external = !Archive || Archive->ArchiveBytes.IsEmpty();
  visitor.MemberBool(u"external", &external, false);
  if (external) {
    WString active = CExternalFileManager::GetActivePath(ExternalFileName, RelativeFileName, LastLoadedFileName,
                                                         CArrayList<WString>(), WString());
    // An empty path means no file was found, and FileExists is not asked about it.
    bool exists = !active.empty() && FileExists(active);
    visitor.MemberString(u"active path", &active, false);
    visitor.MemberBool(u"exist", &exists, true);
  }
  visitor.LeaveGroup();
}

void CSubstance::EnumReferences(IReferenceVisitor& visitor) {
  // Empty image slots are skipped, while the archive and the linked record are passed even when
  // null. The parameter record is visited here because the call at the end goes straight to
  // CTelra.
  for (const auto& entry : ImageInputs)
    if (entry.second.Image) visitor.Visit(entry.second.Image.Get(), true);
  for (const auto& entry : StoredImages)
    if (entry.second) visitor.Visit(entry.second.Get(), true);
  visitor.Visit(Archive.Get(), true);
  visitor.Visit(LinkedInputParams.Get(), true);
  if (ComponentParams) visitor.Visit(ComponentParams.Get(), true);
  CTelra::EnumReferences(visitor);
}

std::uint64_t CSubstance::GetMemorySize() const {
  // An estimate: two image inputs and three value inputs add 28 * 5 = 140 bytes, and an image with
  // stride 4096 and height 1024 adds 4194304. An image held in two places is counted twice.
  std::uint64_t size = CTelra::GetMemorySize() + 848 + ArchiveText.size() +
                       28 * (ImageInputs.size() + InputValues.size()) + 244 * InputDescriptors.size();
  for (const auto& entry : ImageInputs) size += PixelBytes(entry.second.Image.Get());
  for (const auto& entry : StoredImages) size += PixelBytes(entry.second.Get());
  return size;
}

bool CSubstance::HasCustomData() const {
  // The parameter record is tested separately because HeldObjects does not list it.
  return ComponentParams || AnyHeld(HeldObjects()) || CTelra::HasCustomData();
}

}  // namespace QV
