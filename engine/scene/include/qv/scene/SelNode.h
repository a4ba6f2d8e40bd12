// The selector node: a node that shows exactly one of its children at a
// time. Each child is filed under a 32-bit id; "SelNodeNo" names the id to
// show and "SelTime" the time at which that selection began. While the
// world is updated the node activates the selected child, deactivates the
// others and updates the selected child's subtree itself at the local time
// (update time - "SelTime"); the world update does not descend into its
// children. Filing a child that is already filed under one id under a
// second id files a reference copy of it there (a clone sharing its
// geometry data and materials), and the reference map remembers which id
// the copy came from. The layer, mask and opacity members are stored,
// copied, saved and described for the node controls that write them and
// whoever draws the node.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/scene/Node.h"

namespace QV {

class CSelNode : public CNode {
 public:
  QV_DECLARE_RTTI(rtti::CSelNode)

  enum ELayerMode : std::int32_t { LPM_PARENT = 0, LPM_CHILD = 1, LPM_CHILD_RELATED = 2 };
  enum EMaskMode : std::int32_t { MASK_MODE_NONE = 0, MASK_MODE_SINGLE = 1, MASK_MODE_UNION = 2 };

  // One entry of the run-time mask priority list.
  struct MaskPriority {
    std::int32_t Priority = 0;
    std::uint32_t Mask = 0;
    bool operator==(const MaskPriority&) const = default;
  };

  CSelNode() = default;
  // Everything but the run-time lists and the run-time layer.
  CSelNode(const CSelNode& other);
  ~CSelNode() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- child operations by id
  // The child filed under `id`, or null.
  CSpatial* GetChild(std::size_t id) const override;
  // Files the node under its position in the child list (already a child)
  // or under the present child count.
  Result AttachChild(CSpatial* child) override;
  // Detaches a filed child and forgets its entries; a child without an
  // entry stays attached.
  Result DetachChild(CSpatial* child) override;
  Result DetachAllChildren() override;
  // Files `node` under `id` (a reference copy when it is already a child
  // under another id); answers what was filed under `id` before, or `node`
  // when nothing was. Children left without an entry leave the node.
  CPointer<CSpatial> ReplaceChildAt(std::size_t id, CSpatial* node) override;

  // The id of a filed child: 0x80000003 for null, 0x80000000 when the child
  // is not filed.
  Result FindChildId(const CSpatial* child, std::uint32_t& id) const;
  // The id a reference copy came from, or the child's own id.
  Result FindSourceId(const CSpatial* child, std::uint32_t& id) const;
  // Records that `id` shows a copy of `source`; references always name a
  // source directly.
  void SetReference(std::uint32_t id, std::uint32_t source);
  void RemoveReference(std::uint32_t id) { ReferenceMap.erase(id); }
  // A clone of `source` that shares its group meshes' geometry data and
  // materials.
  Result MakeReferenceCopy(CSpatial* source, CPointer<CSpatial>& copy) const;

  const std::map<std::uint32_t, CSpatial*>& GetChildMap() const { return ChildMap; }
  const std::map<std::uint32_t, std::uint32_t>& GetReferenceMap() const { return ReferenceMap; }
  CTelra* GetReferenceObject() const { return ReferenceObject.Get(); }
  void SetReferenceObject(CTelra* object) { ReferenceObject = object; }

  // ---- object protocol
  QV_PROTOCOL(Remap, Relink, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result CollectRtsUpdate(UpdateSets& sets, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  bool HasDataUpdate() const override { return !Children.empty(); }
  Result EvaluateData(QVTime time) override;
  Result UpdateWorldBound() override;

  std::int32_t SelNodeNo = 0;
  QVTime SelTime = 0;
  std::uint32_t Mask = 0;
  std::uint32_t Layer = 0;
  std::uint32_t RtLayer = 0;
  float OpacityFactor = 1.0f;
  std::uint32_t MaskReference = 0;
  std::int32_t LayerMode = LPM_PARENT;
  std::int32_t MaskMode = MASK_MODE_NONE;
  std::vector<std::uint32_t> MaskMember;
  std::vector<std::uint32_t> RelativeLayer;
  std::vector<std::uint32_t> RtMasks;
  std::vector<MaskPriority> RtMaskPriorities;
  bool ShowAllChildren = false;

 private:
  using ChildMapType = std::map<std::uint32_t, CSpatial*>;
  Result MapChild(std::uint32_t id, CSpatial* child);
  void RemapChild(ChildMapType::iterator entry, CSpatial* child);
  void UnmapEntry(ChildMapType::iterator entry);
  // Children without an entry leave the node.
  void DetachUnfiledChildren();
  Result LoadChildMap(CIoStream& stream, CMemberLink& link);
  Result LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy);

  CWatchedPointer<CTelra> ReferenceObject;
  ChildMapType ChildMap;
  std::map<const CSpatial*, std::uint32_t> ChildIndex;
  std::map<std::uint32_t, std::uint32_t> ReferenceMap;
  // The ids of the child-map entries loaded but not yet resolved, in
  // stream order (their entries hold no child until then).
  std::vector<std::uint32_t> LoadedIds;
  bool ReferencePending = false;
};

}  // namespace QV
