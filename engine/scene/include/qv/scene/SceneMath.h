// The foundation's math value types as the scene graph uses them.
#pragma once

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"

namespace QV {

// The stretch matrix of a transform record: the scale times the sign along
// the axes of the stretch orientation (R^T diag(f s) R with R the matrix of
// the stretch quaternion); the rotation and translation do not enter.
// Fills `out` and answers it.
CMatrix3<float>& GetMatrix3x3(const CTransform<float>& t, CMatrix3<float>& out);

}  // namespace QV
