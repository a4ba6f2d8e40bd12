// Pieces the character-creation records share: vector buffers in their
// stored form, member reports of matrices and buffers, and the walks over
// objects a record holds by counted reference.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/character/CustomDataIo.h"
#include "qv/control/Keys.h"
#include "qv/facial/HeldObjects.h"
#include "qv/foundation/Buffer.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Base.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV::charcreate {

// A u32 count, then that many 12-byte vectors. A count of 0 leaves the
// buffer as it is; a count the record cannot hold is refused before the
// buffer is sized.
inline Result ReadVectorBuffer(CIoStream& stream, CBuffer<CVector3<float>>& buffer) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, n, 12));
  QV_TRY(buffer.Assign(n, nullptr));
  return stream.Read(buffer.GetData(), std::uint64_t(n) * 12, std::uint64_t(n) * 12);
}

inline Result WriteVectorBuffer(CIoStream& stream, const CBuffer<CVector3<float>>& buffer) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(buffer.GetCount())));
  if (buffer.GetCount() == 0) return QV_OK;
  return stream.Write(buffer.GetData(), buffer.GetCount() * 12);
}

// The target takes the source's elements (or is emptied) unless both share
// their storage.
inline Result CopyVectorBuffer(const CBuffer<CVector3<float>>& from, CBuffer<CVector3<float>>& to) {
  if (from.GetData() == to.GetData()) return QV_OK;
  if (from.GetCount() == 0) {
    to.Clear();
    return QV_OK;
  }
  return to.Assign(from.GetCount(), from.GetData());
}

// The version head of a record's small entry: two u32, refused when newer
// than the entry's class; written as the class's own.
inline Result ReadRecordVersion(CIoStream& stream, const CRtti& record) {
  std::int32_t version = 0;
  return ReadKeyVersion(stream, record, version);
}
inline Result WriteRecordVersion(CIoStream& stream, const CRtti& record) { return WriteKeyVersion(stream, record); }

// A counted list sized to the stored count (0 empties it), then read
// element by element; texts through the stream's text reader.
template <class T>
Result ReadSizedList(CIoStream& stream, std::vector<T>& list) {
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(stream, TStreamCodec<T>::kMinBytes, n));
  QV_TRY(detail::Resize(list, n, T{}));
  for (T& element : list) QV_TRY(TStreamCodec<T>::Read(stream, element));
  return QV_OK;
}

// A counted list of counted lists.
template <class T>
Result ReadNestedList(CIoStream& stream, std::vector<std::vector<T>>& lists) {
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(stream, 4, n));
  QV_TRY(detail::Resize(lists, n, std::vector<T>{}));
  for (std::vector<T>& list : lists) QV_TRY(ReadSizedList(stream, list));
  return QV_OK;
}

template <class T>
Result WriteNestedList(CIoStream& stream, const std::vector<std::vector<T>>& lists) {
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(lists.size())));
  for (const std::vector<T>& list : lists) QV_TRY(detail::WriteFixedList(stream, list));
  return QV_OK;
}

template <class T>
void ReportNestedList(IMemberVisitor& v, const WString& name, std::vector<std::vector<T>>& lists) {
  v.BeginList(name, static_cast<std::int32_t>(lists.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < lists.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    ReportNumberList(v, u"", lists[i]);
  }
  v.LeaveGroup();
}

inline void ReportVectorBuffer(IMemberVisitor& v, const WString& name, CBuffer<CVector3<float>>& buffer) {
  v.BeginList(name, static_cast<std::int32_t>(buffer.GetCount()));
  v.EnterGroup();
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.MemberVector3(u"", &buffer[i].x, false);
  }
  v.LeaveGroup();
}

}  // namespace QV::charcreate
