// The motion kit's load of a layered motion file: the loader builds the
// motion into the stream, then the motion's IK settings become an IK manager
// on its roots and its layer records the layer data of its first clip
// source. The kernel's motion load reaches it through its services.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CStream;
class CProtobufMotionCore;

// 0 when the load and both steps answer 0 or 1; otherwise the first failure.
// The two values go to the loader unchanged.
Result LoadProtobufMotionFile(const WString& path, CStream& stream, std::int32_t reserved, std::int32_t postLoad);

// 0 done (or no IK for this motion); 1 when the second root carries no
// effector control to move.
Result LoadMotionWithIk(const CProtobufMotionCore& core, CStream& stream);
// 0 done; 1 when there is nothing to do.
Result LoadLayeredMotion(const CProtobufMotionCore& core, CStream& stream);

}  // namespace QV
