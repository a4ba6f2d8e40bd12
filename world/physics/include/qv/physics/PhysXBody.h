// The physics body of the PhysX-shaped data model: a control in the chain of
// the object it makes physical, holding the object's kind, its own switch,
// one rigid data (which holds the collision shape), the cloth data of a
// cloth mesh and the weight-map images of its materials. It simulates
// nothing; it takes part in the object protocol for what it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Control.h"
#include "qv/object/Handle.h"
#include "qv/object/Protocol.h"
#include "qv/physics/HoldingWalks.h"
#include "qv/physics/PhysXClothData.h"
#include "qv/physics/PhysXRigidData.h"

namespace QV {

// The kinds of a PhysX-model body, single bits.
enum EPhysXObjectType : std::int32_t {
  PXOT_RIGID = 1,
  PXOT_SOFT = 2,
  PXOT_CLOTH = 4,
  PXOT_COLLISION_SHAPE = 8,
  PXOT_TERRAIN = 16,
  PXOT_APEX_CLOTH = 1024,
};

// The name of a kind; empty for any other value (combinations included).
WString PhysXObjectTypeName(std::int32_t type);

class CPhysXBody : public THoldingWalks<CControl> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysXBody)

  // A material and the weight-map image of it.
  struct WeightImageEntry {
    CWatchedPointer<CBase> Material;  // not counted; forgets a destroyed material
    CPointer<CBase> WeightImage;
  };

  CPhysXBody() = default;
  // The control part, the switch, the kind, and the materials of the
  // weight-image list without their images; no rigid data and no cloth.
  CPhysXBody(const CPhysXBody& other);
  static Result CreateInstance(CPointer<CBase>& out);

  CPhysXRigidData* GetRigidData() const { return RigidData.Get(); }
  // The image of the first entry of the material; null when none is.
  CBase* GetWeightImage(const CBase* material) const;
  // Appends to out, in list order, each cloth data whose standard material
  // is the material; out is not cleared. A null material answers
  // 0x80000003.
  Result CollectClothDataByMaterial(const CBase* material, std::vector<CPhysXClothData*>& out) const;

  QVTime GetLastKeyTime() const override { return 0; }
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(Remap, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, Save, Describe, Memory, HasCustom)

  bool BodyActive = false;  // the body's own switch, stored and shown as "Active"
  std::int32_t ObjectType = PXOT_RIGID;
  CPointer<CPhysXRigidData> RigidData;
  std::vector<CPointer<CPhysXClothData>> ClothDataList;  // entries may be null
  std::vector<WeightImageEntry> WeightImageList;

 protected:
  std::vector<CBase*> Holdings() const override;
};

}  // namespace QV
