// An object's own record as Save writes it, for the record tests: the disk
// size the object reports must equal the bytes written.
#pragma once

#include <gtest/gtest.h>

#include "ByteStream.h"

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

}  // namespace qvtest
