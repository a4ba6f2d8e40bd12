// Two records of the character-creation application about the eyes: a pair
// of eye-related materials, and an eye-shadow adjustor that watches a node
// and keeps the weight last activated. Neither owns what it points at.
#pragma once

#include <functional>

#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Handle.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Node.h"

namespace QV {

class CEyeRelatedMaterialPairData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CEyeRelatedMaterialPairData)

  CEyeRelatedMaterialPairData() = default;
  CEyeRelatedMaterialPairData(const CEyeRelatedMaterialPairData& other)
      : CCustomData(other), FirstMaterial(other.FirstMaterial), SecondMaterial(other.SecondMaterial) {}

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, Remap, CopyTo, Load, Resolve, CollectSave, Save, Describe, Memory, HasCustom)
  virtual void Reserved() {}

  // Forgotten when their objects go.
  CWatchedPointer<CBase> FirstMaterial;
  CWatchedPointer<CBase> SecondMaterial;
};

class CEyeShadowAdjustor : public CCustomData, public CNodeObserver {
 public:
  QV_DECLARE_RTTI(rtti::CEyeShadowAdjustor)

  using Handler = std::function<Result(CEyeShadowAdjustor&, CSpatial*, ENodeChangeType)>;
  // Called with every change the subject reports; the built-in one does
  // nothing and answers 1.
  static Handler NodeChangedHandler;

  CEyeShadowAdjustor() = default;
  // Copies the subject without registering with it.
  CEyeShadowAdjustor(const CEyeShadowAdjustor& other)
      : CCustomData(other), CNodeObserver(), Subject(other.Subject), LastActivatedWeight(other.LastActivatedWeight) {}
  ~CEyeShadowAdjustor() override;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, Remap, CopyTo, Load, Resolve, Save, Describe, Memory, HasCustom)
  virtual void Reserved() {}

  void OnNodeChanged(Result& result, CSpatial* child, ENodeChangeType change) override;

  // The watched node (forgotten when it goes); registered with it only
  // when the record was loaded.
  CWatchedPointer<CNode> Subject;
  float LastActivatedWeight = 0.8f;
};

}  // namespace QV
