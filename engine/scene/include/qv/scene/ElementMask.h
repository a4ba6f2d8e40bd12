// A node that carries a table of numbered elements, each naming another
// object of the scene. The table is data only: the mask neither owns nor
// updates the objects it names, but its references survive saving (as
// object ids), cloning (through the old-to-new map) and re-rooting (found
// again by name).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/scene/Node.h"

namespace QV {

class CElementMask : public CNode {
 public:
  QV_DECLARE_RTTI(rtti::CElementMask)

  CElementMask() = default;
  CElementMask(const CElementMask& other) : CNode(other), Elements(other.Elements) {}
  ~CElementMask() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // A reserved hook.
  virtual void ReservedMaskHook() {}

  QV_PROTOCOL(Remap, Relink, Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, Memory,
              HasCustom)

  // Key to object, in increasing key order; a value may be null. Not
  // counted, but watched: a value turns null when its object dies.
  std::map<std::uint32_t, CWatchedPointer<CBase>> Elements;

 private:
  // The keys in the order their ids were queued, between load and
  // resolution.
  std::vector<std::uint32_t> PendingKeys;
};

}  // namespace QV
