// A transform control that stacks its layers (other transform controls
// bound to the same object) as a chain of parents: each layer's transform
// is applied in the space of the layers before it, under the control's own
// inheritance flags, and the accumulated transform becomes Local.
#pragma once

#include <vector>

#include "qv/control/RTSControl.h"

namespace QV {

class CRTSInheritLayerControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CRTSInheritLayerControl)

  CRTSInheritLayerControl() = default;
  ~CRTSInheritLayerControl() override;

  // ---- layers
  Result InsertLayer(CRTSControl* control);
  Result RemoveLayer(CRTSControl* control);
  Result SetLayerAt(std::size_t index, CRTSControl* control);
  Result RemoveAllLayers(bool validRelateToBody);
  std::size_t GetLayerCount() const { return Layers.size(); }
  CRTSControl* GetLayer(std::size_t index) const { return index < Layers.size() ? Layers[index].Get() : nullptr; }

  // ---- control protocol
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override;
  Result EvaluateRts(QVTime time) override;

  // ---- object protocol
  CBase* FindObject(const ObjectFilter& filter) override;
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override;
  bool MarkByIdSet(const ObjectIdSet& ids) override;
  void ClearMarks() override;
  Result RelinkByName(CBase* root) override;
  Result Clone(CPointer<CBase>& out) const override;
  Result CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override;
  Result CollectForSave(CIoStream& stream, void* context) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  void EnumReferences(IReferenceVisitor& visitor) override;
  std::uint64_t GetMemorySize() const override;
  bool HasCustomData() const override { return !Layers.empty() || CRTSControl::HasCustomData(); }

  std::int32_t LastIndex = 0;
  std::int32_t Inherited = 0;
  // Per layer, the accumulated records of the last evaluation.
  std::vector<CMatrix4<float>> LayerWorldMatrices;
  std::vector<CMatrix3<float>> LayerWorldScales;
  std::vector<CMatrix3<float>> LayerWorldRotates;

 private:
  // The transform-control part of another control; no layers.
  explicit CRTSInheritLayerControl(const CRTSControl& base) : CRTSControl(base) {}
  Result CheckInsertable(CRTSControl* control) const;
  Result LoadLayerList(CIoStream& stream, CMemberLink& link);

  std::vector<CPointer<CRTSControl>> Layers;
};

}  // namespace QV
