// Layered soft-body controls for tests of the soft-body clip control and of
// its users.
#pragma once

#include <cstddef>

#include "qv/physics/SoftBodyClipControl.h"

namespace soft_test {

// Every evaluation gives one position for all its vertices: x its marker, y
// the source time it was run at.
class MarkerSoftControl : public QV::CPhysicsSoftBaseControl {
 public:
  MarkerSoftControl(float marker, std::size_t count) : Marker(marker), Count(count) {}
  QV::Result EvaluateData(QV::QVTime time) override {
    RealtimeXYZ.assign(Count, QV::CVector3<float>(Marker, static_cast<float>(time), 0.0f));
    RealtimeData = true;
    return QV::QV_OK;
  }
  float Marker;
  std::size_t Count;
};

}  // namespace soft_test
