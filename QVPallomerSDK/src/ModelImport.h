// Model import and placement: an OBJ file becomes the imported model of the
// SDK state; the imported model's vertices are moved and turned in place.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {
class CProgress;
}

namespace QVSdk {

struct SdkGlobalState;

// 0 on success; 0x80000000 for an extension other than ".obj" or ".fbx" and
// for a model without triangle meshes; 2 when cancelled; else the reader's
// failure. The previous imported model stays unless the new one is usable.
QV::Result ImportModelImpl(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress);

// Every vertex v of every mesh becomes (v + t) M, M the rotation of the
// quaternion; with yUp the host's Y-up values are turned into the engine's
// Z-up frame first. 0x80000005 without an imported model.
QV::Result MoveAndRotateModelImpl(SdkGlobalState& state, double tx, double ty, double tz, double qx, double qy,
                                  double qz, double qw, bool yUp, QV::CProgress* progress);

}  // namespace QVSdk
