// An object's own record as Save writes it, for the record tests: the disk
// size the object reports must equal the bytes written.
#pragma once

#include <gtest/gtest.h>

#include "ByteStream.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/MemberLink.h"

namespace qvtest {

inline Bytes Saved(const QV::CBase& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV::QV_OK);
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return out.Data;
}

// What Load reads of a saved record: all but its head (class id, size and
// object id, 20 bytes).
inline Bytes AfterId(const Bytes& saved) { return Bytes(saved.begin() + 20, saved.end()); }

// The custom-data part of a record without name and chained records.
inline constexpr std::size_t kCustomDataPart = 8 + 4 + 8 + 4 + 8 + 8;

// What a record of a custom-data class writes after its custom-data part.
inline Bytes ClassPart(const QV::CBase& record) {
  const Bytes saved = Saved(record);
  return Bytes(saved.begin() + kCustomDataPart, saved.end());
}

// Loads a class part stored at class version `version`, after the
// custom-data part of an empty record of the class; a load that succeeds
// must read every byte.
template <class T>
QV::Result LoadClassPart(T& record, std::int32_t version, const Bytes& classPart) {
  T empty;
  ByteStream base;
  EXPECT_EQ(empty.QV::CCustomData::Save(base, nullptr), QV::QV_OK);
  Bytes all(base.Data.begin() + 12, base.Data.end());
  all.insert(all.end(), classPart.begin(), classPart.end());
  ByteStream in(all);
  in.SetClassVersion(&T::Rtti(), version);
  QV::CLoadContext link;
  const QV::Result r = record.Load(in, link, nullptr);
  if (QV::Succeeded(r)) {
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
  return r;
}

}  // namespace qvtest
