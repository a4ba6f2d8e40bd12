// The soft-body recording control: frames of vertex positions recorded from
// a soft-body simulation outside this engine (key times and a position list
// per key) and the current simulated positions. In the transform pass it
// tells its geometry that soft-body data drives it; in the data pass it
// hands the geometry an updater that writes the current positions into its
// world positions, except in record mode.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CGeometry;

// The update types the control names; no stored field holds one.
enum ESoftControlUpdateType : std::int32_t { UT_All = 0, UT_ListOnly = 1 };

class CPhysicsSoftControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsSoftControl)

  CPhysicsSoftControl() = default;
  // The data-control part, the mode and the current positions; no keys.
  CPhysicsSoftControl(const CPhysicsSoftControl& other);
  static Result CreateInstance(CPointer<CBase>& out);

  QVTime GetLastKeyTime() const override;
  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;
  bool IsChangingAt(QVTime time) override;
  QV_PROTOCOL(Relink, CopyClone, CopyTo, LoadParts, Resolve, Save, Describe, Memory)

  bool RecordMode = false;
  std::vector<QVTime> Time;                           // key times, ascending
  std::vector<std::vector<CVector3<float>>> LocalXYZ;  // one list per key, counted apart from the times
  std::vector<CVector3<float>> RealtimeLocalXYZ;      // not stored
  std::int32_t LastIndex = 0;                         // not stored

 private:
  CGeometry* Geometry() const;
};

}  // namespace QV
