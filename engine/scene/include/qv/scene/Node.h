// The grouping node of the scene graph: an ordered list of child spatial
// objects, the object-type code CustomID, display flags and observers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qv/scene/Spatial.h"
#include "qv/object/Protocol.h"

namespace QV {

class CNode;

enum ENodeChangeType : std::int32_t { NODE_CHILD_ATTACHED = 0, NODE_CHILD_DETACHED = 1 };

// Watches a node's children.
class CNodeObserver {
 public:
  virtual ~CNodeObserver() = default;
  virtual void OnNodeChanged(Result& result, CSpatial* child, ENodeChangeType change) = 0;
  CNode* GetObservedNode() const { return ObservedNode; }

 private:
  friend class CNode;
  CNode* ObservedNode = nullptr;
};

inline constexpr std::uint32_t kCustomIdStopCategory = 0x0C000000u;

class CNode : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CNode)

  CNode();
  CNode(const CNode& other);
  ~CNode() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- child list (slot order)
  virtual Result AttachChild(CSpatial* child);
  virtual Result DetachChild(CSpatial* child);
  virtual Result DetachAllChildren();
  virtual CPointer<CSpatial> DetachChildAt(std::size_t index);
  virtual CSpatial* GetChild(std::size_t index) const;
  virtual CPointer<CSpatial> ReplaceChildAt(std::size_t index, CSpatial* node);
  virtual Result InsertChildAt(std::size_t index, CSpatial* child);
  virtual std::uint32_t IndexOfChild(const CSpatial* child) const;
  virtual Result SwapChildren(std::size_t a, std::size_t b);
  virtual Result DetachFromParent();
  virtual Result DetachFromParentIf(const std::function<bool(CNode*)>& predicate);
  virtual CSpatial* GetRoot();
  virtual Result CloneSubtree(std::map<CNode*, CNode*>& map, CPointer<CNode>& clone, const std::uint32_t* code);
  virtual Result CloneTree(CPointer<CNode>& clone, const std::uint32_t* code);

  std::size_t GetChildCount() const { return Children.size(); }
  // The child at a position of the child list, whatever GetChild looks up
  // in a node kind (a selector node looks up ids).
  CSpatial* ChildAt(std::size_t index) const { return index < Children.size() ? Children[index].Get() : nullptr; }

  // ---- searches
  CSpatial* FindChild(const WString* name, const CRtti* rtti, bool derived, bool onlyMarked) const;
  void FindChildren(std::vector<CSpatial*>& out, const WString* name, const CRtti* rtti, bool derived) const;
  CNode* FindNodeInTree(const WString* name, bool derived, bool onlyMarked) const;
  CNode* GetTopAncestor();
  CNode* GetObjectRoot(std::uint32_t mask = 0xFFFFFFFFu);
  bool IsStopCategory() const { return (CustomID & 0xFF000000u) == kCustomIdStopCategory; }
  Result AddNodeObserver(CNodeObserver* observer, bool notifyExisting);
  Result RemoveNodeObserver(CNodeObserver* observer);
  Result CollectNodesIf(std::vector<CBase*>& out, const std::function<bool(CNode*)>& predicate);
  using CSpatial::CollectNodesIf;

  // ---- CustomID accessors
  std::uint32_t GetCustomIdCategory() const { return CustomID & 0xFF000000u; }
  std::uint32_t GetCustomIdType() const { return CustomID & 0xFFFFFF00u; }
  bool IsCustomIdCategory(std::uint32_t code) const { return ((code ^ CustomID) & 0xFF000000u) == 0; }
  bool IsCustomIdType(std::uint32_t code) const { return ((code ^ CustomID) & 0xFFFFFF00u) == 0; }
  bool HasSameCustomIdType(const CNode& other) const { return IsCustomIdType(other.CustomID); }
  void SetCustomID(std::uint32_t id) {
    CustomID = id;
    SetModified(true);
  }

  // ---- protocol overrides
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  bool PrepareUpdate(QVTime time) override;
  void InvalidateUpdate() override;
  bool NeedsRtsUpdate(QVTime time) const override;
  bool NeedsDataUpdate(QVTime time) const override;
  Result CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  CBase* FindObjectIf(const ObjectFilter& filter, std::uint32_t customId,
                      const std::function<bool(std::uint32_t, std::uint32_t)>& predicate) override;
  void CollectObjectsIf(std::vector<CBase*>& out, std::uint32_t customId, const ObjectFilter& filter) override;
  void SetActive(bool active) override;
  Result UpdateWorldBound() override;
  Result ComputeBound(CBound& out, bool flag) override;
  bool IsActive() const override;

  // Forwarder that updates the subtree with the bound at the top and no data pass.
  Result UpdateSubtreeAtTime(QVTime time, QVTime lookBack, float frameRate) {
    return UpdateWorld(time, lookBack, frameRate, true, WU_NO_DATA_PASS);
  }

  bool ReceiveShadow = true;
  bool CastShadow = true;
  std::uint32_t CustomID = 0;
  bool IsBlock = false;
  bool IsDummy = false;
  bool ActiveGizmo = true;
  float GizmoSize = 5.0f;
  bool KeepDummyNodeGiIllumination = false;
  bool DummyNodeAsMatteShadow = false;
  bool DummyNodeAsGiBlocker = false;
  bool DummyNodeAsGiReceiver = false;
  bool Passive = false;
  bool SavedInAtmosphere = false;

 protected:
  // The custom id and the shadow, block and dummy flags onto another node:
  // the part of the node that copies which do not hand the children over
  // (and so do not run this node's CopyTo) still take.
  void CopyNodeFlagsTo(CNode& target) const;
  void Notify(CSpatial* child, ENodeChangeType change);
  // Whether attaching `child` under this node would close a cycle.
  bool WouldCycle(const CSpatial* child) const;

  std::vector<CPointer<CSpatial>> Children;
  std::vector<CNodeObserver*> Observers;
};

}  // namespace QV
