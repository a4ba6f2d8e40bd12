// The foundation's math value types as the scene graph uses them.
#pragma once

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
