// The constraint base: a scene object that describes a joint of the physics
// description, with the object it binds, its constraint type, its collision
// switch and its breaking threshold. Readers select constraints by their
// type, not by their class.
#pragma once

#include <cstdint>
#include <limits>

#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/physics/PhysicsVocabulary.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CBaseConstraint : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CBaseConstraint)
  static Result CreateInstance(CPointer<CBase>& out);

  CBase* GetConstraintTarget() const { return ConstraintTarget.Get(); }
  void SetConstraintTarget(CBase* target) { ConstraintTarget = target; }
  // A constraint has no extent of its own.
  Result UpdateWorldBound() override { return QV_OK; }

  QV_PROTOCOL(Remap, Relink, CopyClone, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, Memory, HasCustom)

  std::int32_t ConstraintType = RCT_None;
  bool ConstraintCollision = false;
  float BreakingThreshold = std::numeric_limits<float>::max();

 private:
  CWatchedPointer<CBase> ConstraintTarget;  // not counted; forgets a destroyed object
};

}  // namespace QV
