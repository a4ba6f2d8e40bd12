/*
 * Implements two custom data records that refer to morpher controls: one pairs each control with
 * one of its morphs, the other keeps slider entries with a morph index and one extra value.
 * Loading has two stages: Load reads the references from the stream, and ResolveReferences later
 * turns them into pointers. Both stages and Save must go through the references in the same order.
 * Copies keep pointing at the same controls until a remap moves them.
 */
#include "qv/charcreate/CombinedMorph.h"

#include <new>

#include "RecordParts.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using namespace charcreate;

namespace {

// Each call uses up the next pending reference, whatever its type turns out to be. An object of
// another class gives null, and the following references still line up.
template <class T>
T* ResolveAs(CIoStream& stream, CMemberLink& link) {
  return ObjectCast<T>(ResolveNextReference(stream, link, nullptr));
}

}  // namespace

// Compares addresses, not contents, so an equal morph in another control is not found. The result
// is then 0xFFFFFFFF, which callers must test before using it as an index.
std::uint32_t IndexOfMorphTarget(const CMorpherControl& control, const CMorphData* morph) {
  for (std::size_t i = 0; i < control.GetMorphTargetCount(); ++i)
    if (control.GetMorphTarget(i).Get() == morph) return static_cast<std::uint32_t>(i);
  return 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- combined morphs

Result CCombineMorphCustomData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CCombineMorphCustomData>(out);
}

// After a clone, moves each pair from the source control to its copy. The morph is found by
// position: if it was target 2 of the source, the entry gets target 2 of the copy, which relies on
// the copy keeping the order of its targets. An entry whose control is not in the map, or whose
// morph is not found, keeps its old pair.
Result CCombineMorphCustomData::RemapReferences(const CloneMap& map) {
  for (CMorph& entry : Morphs) {
    CMorpherControl* source = entry.MorpherControl.Get();
    if (source == nullptr) continue;
    auto it = map.find(source);
    if (it == map.end() || source->GetMorphTargetCount() == 0) continue;
    auto* mapped = ObjectCast<CMorpherControl>(it->second);
    if (mapped == nullptr) continue;
    // The index must be taken before the entry is changed, as it is looked up in the source
    // control.
    const std::uint32_t k = IndexOfMorphTarget(*source, entry.Morph.Get());
    if (k == 0xFFFFFFFFu) continue;
    entry.MorpherControl = mapped;
    entry.Morph = mapped->GetMorphTarget(k).Get();
  }
  return QV_OK;
}

Result CCombineMorphCustomData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CCombineMorphCustomData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CCombineMorphCustomData>(target);
  // Only the pointers are copied, so both records share the same controls and morphs. A target of
  // another class is passed over without an error.
  if (t != nullptr && t != this) t->Morphs = Morphs;
  return QV_OK;
}

Result CCombineMorphCustomData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n == 0) return QV_OK;
  // One entry takes 24 bytes: 8 for its version and 8 for each of two references.
  QV_TRY(CheckStreamCount(stream, n, 24));
  Morphs.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    QV_TRY(ReadRecordVersion(stream, rtti::CCombineMorphCustomDataCMorph));
    // The first reference is the control, the second the morph. The entries themselves stay unset
    // until ResolveReferences.
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(StreamReadObjectReference64(stream, link));
  }
  return QV_OK;
}

Result CCombineMorphCustomData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  // Load has already given Morphs its final length, so this loop takes exactly two references per
  // entry.
  for (CMorph& entry : Morphs) {
    entry.MorpherControl = ResolveAs<CMorpherControl>(stream, link);
    entry.Morph = ResolveAs<CMorphData>(stream, link);
  }
  return QV_OK;
}

Result CCombineMorphCustomData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Morphs.size())));
  for (const CMorph& entry : Morphs) {
    QV_TRY(WriteRecordVersion(stream, rtti::CCombineMorphCustomDataCMorph));
    QV_TRY(WriteObjectReference(stream, entry.MorpherControl.Get()));
    QV_TRY(WriteObjectReference(stream, entry.Morph.Get()));
  }
  return QV_OK;
}

void CCombineMorphCustomData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CComnineMorphCustomData Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CCombineMorphCustomData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 24 + Morphs.size() * sizeof(CMorph);
}

// ---------------------------------------------------------------- slider record

Result CEditCombinedMorphRecordData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CEditCombinedMorphRecordData>(out);
}

Result CEditCombinedMorphRecordData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CEditCombinedMorphRecordData::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(clone, map, context);
  // On QV_NOTHING, as on failure, the base result is passed on and the record's own fields are not
  // copied.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (auto* t = ObjectCast<CEditCombinedMorphRecordData>(clone.Get())) {
    t->Sliders = Sliders;
    t->RecordValue = RecordValue;
  }
  return QV_OK;
}

Result CEditCombinedMorphRecordData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CEditCombinedMorphRecordData>(target);
  if (t == nullptr) return QV_OK;
  if (t != this) t->Sliders = Sliders;
  t->RecordValue = RecordValue;
  return QV_OK;
}

Result CEditCombinedMorphRecordData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n != 0) {
    // One slider takes 20 bytes: 8 for its version, 8 for the reference and 4 for the index.
    QV_TRY(CheckStreamCount(stream, n, 20));
    Sliders.resize(n);
    for (CMorphSliderData& slider : Sliders) {
      QV_TRY(ReadRecordVersion(stream, rtti::CEditCombinedMorphRecordDataCMorphSliderData));
      QV_TRY(StreamReadObjectReference64(stream, link));
      QV_TRY(ReadI32(stream, slider.MorphIndex));
    }
  }
  // RecordValue follows the sliders even when there are none, so a count of 0 must not end the
  // function early.
  return ReadU32(stream, RecordValue);
}

Result CEditCombinedMorphRecordData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  // Takes one reference per slider, matching the single one that Load reads for each.
  for (CMorphSliderData& slider : Sliders) slider.MorpherControl = ResolveAs<CMorpherControl>(stream, link);
  return QV_OK;
}

Result CEditCombinedMorphRecordData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Sliders.size())));
  for (const CMorphSliderData& slider : Sliders) {
    QV_TRY(WriteRecordVersion(stream, rtti::CEditCombinedMorphRecordDataCMorphSliderData));
    QV_TRY(WriteObjectReference(stream, slider.MorpherControl.Get()));
    QV_TRY(WriteValue(stream, slider.MorphIndex));
  }
  return WriteValue(stream, RecordValue);
}

void CEditCombinedMorphRecordData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CEditCombinedMorphRecordData Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// Counts the sliders in use, not spare capacity, and leaves out the controls they point to.
std::uint64_t CEditCombinedMorphRecordData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 28 + Sliders.size() * sizeof(CMorphSliderData);
}

}  // namespace QV
