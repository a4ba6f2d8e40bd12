// Key lists of the talk and viseme records.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A u32 count and that many keys, each read by its own Load into a list of
// fresh keys; the first failure stops the reading and the keys keep what
// was read. A count of 0 leaves the list as it was. The count is checked
// against the bytes left (`fewestBytes` per key) before the list is made.
template <class Key>
Result ReadKeysUnlessNone(CIoStream& stream, std::vector<Key>& keys, std::uint64_t fewestBytes) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, fewestBytes));
  try {
    keys.assign(count, Key());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (Key& key : keys) QV_TRY(key.Load(stream));
  return QV_OK;
}

template <class Key>
Result WriteKeys(CIoStream& stream, const std::vector<Key>& keys) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(keys.size())));
  for (const Key& key : keys) QV_TRY(key.Save(stream));
  return QV_OK;
}

// A titled group holding one numbered entry per item, each item describing
// itself.
template <class List>
void DescribeKeyGroup(IMemberVisitor& visitor, const char16_t* title, List& items) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  DescribeListItems(visitor, items);
  visitor.LeaveGroup();
}

}  // namespace QV
