// Two node kinds that add almost nothing to the node: the billboard node,
// whose class is the only mark of a billboard the engine keeps, and the
// share node, which may hang under several parents at once and follows
// whichever of them is active.
#pragma once

#include <vector>

#include "qv/scene/Node.h"

namespace QV {

class CBillboardNode : public CNode {
 public:
  QV_DECLARE_RTTI(rtti::CBillboardNode)

  CBillboardNode() = default;
  CBillboardNode(const CBillboardNode& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, Load, LoadLegacy, Save)
};

class CShareNode : public CNode {
 public:
  QV_DECLARE_RTTI(rtti::CShareNode)

  CShareNode() = default;
  // The node part; the copy has no parents.
  CShareNode(const CShareNode& other) : CNode(other) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // The first active parent in list order, else the first; null without
  // parents.
  CSpatial* GetParent() const override;
  bool IsRoot() const override { return true; }
  bool IsParent(const CSpatial* object) const override;
  void SetParent(CSpatial* parent) override;
  // Removes the parent from the list and takes the current parent again at
  // once, so that it never names a parent that is gone.
  void ForgetParent(const CSpatial* parent) override;
  const std::vector<CSpatial*>& GetParents() const { return Parents; }

  QV_PROTOCOL(Clone, CloneMap, CopyTo, Load, LoadLegacy, Save, Describe, EnumRefs, Memory)
  Result ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) override;
  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;

 private:
  // The node's own parent pointer becomes GetParent's answer.
  void RefreshParent() { Parent = GetParent(); }

  std::vector<CSpatial*> Parents;  // not counted
};

}  // namespace QV
