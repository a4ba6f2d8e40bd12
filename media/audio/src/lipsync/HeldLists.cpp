/*
 * Saves lists of held objects as a count and references, and restores them in two passes: reading
 * queues the ids in entry order, and ResolveHeldList later takes one per entry, so both counts
 * must agree.
 */
#include "qv/audio/HeldLists.h"

namespace QV {

Result WriteHeldList(CIoStream& stream, const HeldList& list) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
  for (const CPointer<CBase>& entry : list) QV_TRY(WriteObjectReference(stream, entry.Get()));
  return QV_OK;
}

Result ReadNarrowHeldList(CIoStream& stream, CMemberLink& link, HeldList& list) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<std::uint32_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  list.clear();
  list.resize(count);
  for (std::uint32_t id : ids) link.AppendReference(id);
  return QV_OK;
}

void ResolveHeldList(CIoStream& stream, CMemberLink& link, HeldList& list, const CBase& holder) {
  for (CPointer<CBase>& entry : list) {
    CBase* found = ResolveNextReference(stream, link, nullptr);
    // An object that leads back to the holder is dropped, since holding it would close a cycle;
    // its entry stays, empty.
    if (found != nullptr && (CustomDataChainReaches(found, &holder) || LeadsBackTo(found, &holder)))
      found = nullptr;
    entry.Reset(found);
  }
}

}  // namespace QV
