// A lightweight hierarchy node: a world object with a parent and an
// ordered list of children, without the transforms, bounds and world update
// of a spatial node. A tree of node lites is saved, loaded, cloned and
// searched as a whole, and its data updates reach every child.
#pragma once

#include <map>
#include <vector>

#include "qv/scene/Telra.h"

namespace QV {

class CNodeLite : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CNodeLite)

  using CloneSubtreeMap = std::map<const CNodeLite*, CNodeLite*>;

  CNodeLite() = default;
  // The world-object part; the copy has no parent and no children.
  CNodeLite(const CNodeLite& other) : CTelra(other) {}
  ~CNodeLite() override;

  static Result CreateInstance(CPointer<CBase>& out);

  virtual Result CloneSubtree(CloneSubtreeMap& map, CPointer<CNodeLite>& clone);
  virtual Result CloneTree(CPointer<CNodeLite>& clone);

  // Appends a child that has no parent: 1 for null or a child listed
  // already, 0x80000003 for a child of another node lite or for one that
  // would hang under itself.
  Result AddChild(CNodeLite* child);
  // 1 for null; 0x80000003 when the child's parent is not this node lite;
  // else the child loses its parent and leaves the list (1 when it was not
  // listed).
  Result RemoveChild(CNodeLite* child);
  CNodeLite* GetParent() const { return Parent; }
  std::size_t GetChildCount() const { return Children.size(); }
  CNodeLite* GetChild(std::size_t index) const { return index < Children.size() ? Children[index].Get() : nullptr; }

  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs, Memory,
              HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;

 private:
  // Hangs a clone under this clone (0x80000003 when it has a parent).
  Result AdoptClone(CNodeLite* child);
  bool IsAncestorOrSelf(const CNodeLite* node) const;

  CNodeLite* Parent = nullptr;  // not counted
  std::vector<CPointer<CNodeLite>> Children;
};

}  // namespace QV
