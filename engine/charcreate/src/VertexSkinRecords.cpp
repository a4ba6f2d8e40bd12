/*
 * Copies, loads, saves and sizes two custom-data records: one holds two arrays and a flag, the
 * other a single array. Copying, saving and sizing start with the CCustomData part and then add
 * the record's own fields, which loading must read in the order Save writes them. Running out of
 * memory while an array is copied becomes a result code, not an exception.
 */
#include "qv/charcreate/VertexSkinRecords.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- CVertexSkinCustomData

Result CVertexSkinCustomData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVertexSkinCustomData>(out); }

Result CVertexSkinCustomData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  // QV_NOTHING is passed on just like a failure, so the fields below are copied only after any
  // other success.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CVertexSkinCustomData>(out.Get());
  if (!clone) return QV_E_INVALID_ARG;
  try {
    clone->Values = Values;
    clone->PairedValues = PairedValues;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  clone->Flag = Flag;
  return QV_OK;
}

Result CVertexSkinCustomData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  // The base part is already copied here, so a target of another class is refused only after that
  // call.
  auto* t = ObjectCast<CVertexSkinCustomData>(target);
  if (!t) return QV_E_INVALID_ARG;
  if (t == this) return QV_OK;
  try {
    t->Values = Values;
    t->PairedValues = PairedValues;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  t->Flag = Flag;
  return QV_OK;
}

QV_LOAD_PARTS(CVertexSkinCustomData, CCustomData)

Result CVertexSkinCustomData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool) {
  QV_TRY(ReadCountedArray(stream, Values));
  try {
    // Streams below version 101 hold no paired values, so each value gets a zero: 5 values give 5
    // zeros. This must follow the read of Values, which supplies the length.
    PairedValues.assign(Values.size(), 0u);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  if (version >= 101) QV_TRY(ReadCountedArray(stream, PairedValues));
  // A version 101 stream has no flag, so Flag keeps the value it had.
  if (version >= 102) QV_TRY(ReadBool8(stream, Flag));
  return QV_OK;
}

Result CVertexSkinCustomData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteCountedArray(stream, Values));
  QV_TRY(WriteCountedArray(stream, PairedValues));
  return WriteBool8(stream, Flag);
}

std::uint64_t CVertexSkinCustomData::GetMemorySize() const {
  // Counts elements in use, not reserved capacity: 10 values and 10 paired values add 57 + 4 * 20
  // = 137.
  return CCustomData::GetMemorySize() + 57 + 4 * (Values.size() + PairedValues.size());
}

// ---------------------------------------------------------------- CPickedPathPointData

Result CPickedPathPointData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPickedPathPointData>(out); }

Result CPickedPathPointData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CPickedPathPointData>(target);
  if (!t) return QV_E_INVALID_ARG;
  if (t == this) return QV_OK;
  try {
    t->PathPoints = PathPoints;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

QV_LOAD_PARTS(CPickedPathPointData, CCustomData)

Result CPickedPathPointData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return ReadCountedArrayOrKeep(stream, PathPoints);
}

Result CPickedPathPointData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  return WriteCountedArray(stream, PathPoints);
}

// The record reports no members, not even those of its base.
void CPickedPathPointData::DescribeMembers(IMemberVisitor&) {}

std::uint64_t CPickedPathPointData::GetMemorySize() const {
  // Three path points add 24 + 8 * 3 = 48 to the base size.
  return CCustomData::GetMemorySize() + 24 + 8 * PathPoints.size();
}

}  // namespace QV
