// Character files out of the SDK state: the characterized avatar, with the
// gamma of its colour images set, and the motion-offset source with its
// offsets.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {
class CNode;
class CProgress;
}  // namespace QV

namespace QVSdk {

struct SdkGlobalState;

// Sets the "Gamma" of the image in texture channel 1 of every standard
// material under the node (when the tree holds a triangle mesh) to the
// export gamma, marking each image modified. 0, or 0x80000005 for no node.
QV::Result SetExportTextureGamma(QV::CNode* node);

// Saves the characterized avatar; on success the state lets go of it, so a
// second export answers 0x80000005. A failed save keeps it for another try.
QV::Result ExportKZAvatarImpl(SdkGlobalState& state, const QV::WString& path);

// Saves the motion-offset source inside the export's range; the source stays
// loaded. 0x80000005 without a source.
QV::Result ExportMotionOffsetResultImpl(SdkGlobalState& state, const QV::WString& path, QV::CProgress* progress);

}  // namespace QVSdk
