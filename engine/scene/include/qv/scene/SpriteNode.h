// A node that chains sprites. Each sprite owns a small chain of nodes (a
// pivot node, a frame node under it and a selection node under that), a
// table of numbered sub-pivots hung under its frame node, and a list of
// attached objects hung under the sprite itself. Child sprites attach to
// one of its sub-pivots: they are listed among the sprite's children, but
// their spatial parent is the sub-pivot, and they record the sprite they
// hang from and the number of the sub-pivot. All these objects take part
// in the sprite's update, bounds, search, save and clone.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/scene/Node.h"

namespace QV {

class CSpriteNode : public CNode {
 public:
  QV_DECLARE_RTTI(rtti::CSpriteNode)

  CSpriteNode() = default;
  // The node part and the sub-pivot number; no previous sprite, chain
  // nodes, sub-pivots or attached objects.
  CSpriteNode(const CSpriteNode& other) : CNode(other), AttachingSubPivotID(other.AttachingSubPivotID) {}
  ~CSpriteNode() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- sprite operations (slot order)
  // New pivot and frame nodes and a new selection node, chained under the
  // sprite.
  virtual Result CreatePivots();
  virtual Result SetAttachment(CSpatial* subPivot, CSpriteNode* previous, std::uint32_t number);
  virtual Result ReservedSpriteHook() { return QV_NOTHING; }
  // Puts a free sprite in the place of the child at the index, on the same
  // sub-pivot number; answers the replaced sprite, detached (null and
  // nothing changed when the index or the sprite does not qualify).
  virtual CPointer<CSpatial> ReplaceSpriteAt(std::size_t index, CSpatial* sprite);
  virtual Result AttachSprite(CSpatial* sprite, std::uint32_t number);
  virtual Result InsertSpriteAt(std::size_t index, CSpatial* sprite, std::uint32_t number);
  virtual Result AttachObject(CSpatial* object);
  virtual Result DetachObject(CSpatial* object);
  virtual std::size_t GetAttachedObjectCount() const { return AttachedObjects.size(); }
  virtual CSpatial* GetAttachedObject(std::size_t index) const {
    return index < AttachedObjects.size() ? AttachedObjects[index].Get() : nullptr;
  }

  // Enters a spatial object under a sub-pivot number, hung under the frame
  // node (replacing what was there): 0x80000003 for null, for an object
  // that has a parent, or without a frame node.
  Result SetSubPivot(std::uint32_t number, CSpatial* subPivot);
  CSpatial* GetSubPivot(std::uint32_t number) const;
  CNode* GetPivotNode() const { return PivotNode.Get(); }
  CNode* GetFrameNode() const { return FrameNode.Get(); }
  CNode* GetSelectionNode() const { return SelectionNode.Get(); }
  CSpriteNode* GetPreviousSprite() const { return PreviousSprite; }
  std::uint32_t GetAttachingSubPivotID() const { return AttachingSubPivotID; }

  // ---- node overrides
  Result AttachChild(CSpatial* child) override { return QV_NOTHING; }
  Result DetachChild(CSpatial* child) override;
  Result DetachAllChildren() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  bool PrepareUpdate(QVTime time) override;
  Result CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result UpdateWorldBound() override;
  Result ComputeBound(CBound& out, bool flag) override;

 private:
  // The objects that take part with the sprite, in the order the walks
  // visit them: attached objects, the three chain nodes, the sub-pivots.
  std::vector<CSpatial*> Parts(bool attachedFirst) const;
  // Whether a child hangs from this sprite as the invariant says.
  bool HangsHere(const CSpriteNode* child) const;
  void ChainPivots();

  CSpriteNode* PreviousSprite = nullptr;  // not counted
  std::uint32_t AttachingSubPivotID = 0;
  CPointer<CNode> PivotNode;
  CPointer<CNode> FrameNode;
  CPointer<CNode> SelectionNode;
  std::map<std::uint32_t, CPointer<CSpatial>> SubPivots;
  std::vector<CPointer<CSpatial>> AttachedObjects;
  // Between load and resolution: one number per child, and the sub-pivot
  // numbers in the order their ids were queued.
  std::vector<std::uint32_t> PendingSubPivotIds;
  std::vector<std::uint32_t> PendingSubPivotNumbers;
  std::int32_t LoadedVersion = 101;
};

}  // namespace QV
