// The stored and shown key list of the scene-setting key controls: a u32
// count and each key's record, and a titled group with one item per key.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV::scene_keys {

template <class Key>
Result Write(CIoStream& stream, const std::vector<Key>& keys) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(keys.size())));
  for (const Key& k : keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

// A u32 count and the keys, each read by read(key); a count of 0 keeps the
// keys there are. The count is checked against the bytes left first.
template <class Key, class Read>
Result ReadOrKeep(CIoStream& stream, std::vector<Key>& keys, Read&& read) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, Key().GetDiskSize()));
  keys.resize(count);
  for (Key& k : keys) QV_TRY(read(k));
  return QV_OK;
}

template <class Key>
void Describe(IMemberVisitor& visitor, const char16_t* title, std::vector<Key>& keys) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  DescribeListItems(visitor, keys);
  visitor.LeaveGroup();
}

}  // namespace QV::scene_keys
