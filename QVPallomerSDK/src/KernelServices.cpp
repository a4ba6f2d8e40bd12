// The services that the kernel's loads call on libraries above it.
#include "qv/capture/AnmStream.h"
#include "qv/charcreate/AutoHide.h"
#include "qv/kernel/KZKernel.h"
#include "qv/protobufmotion/LayeredMotionLoad.h"
#include "qv/retarget/MotionBinding.h"
#include "qv/scripts/ConversionScripts.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

void InstallKernelServices(QV::CKZKernel& kernel) {
  // The motion-bone binding and the default motion's record in the
  // character data.
  QV::InstallMotionBindingServices(kernel.Services);
  // The conversion scripts of series characters.
  kernel.Services.RunCharacterScripts = [](QV::CNode& character) { return QV::RunConversionScripts(&character); };
  // The four passes that hide body faces under the clothes, in the order
  // the kernel calls its slots.
  kernel.Services.PrepareAutoHideData = [](QV::CNode& character) { return QV::AutoHide::ResetAutoHideMeshes(&character); };
  kernel.Services.LoadCollisionOrder = [](QV::CNode& character, const QV::WString& path) {
    return QV::AutoHide::ApplyLayeredAutoHide(&character, path);
  };
  kernel.Services.CalculateAutoHideMeshData = [](QV::CNode& character, std::int32_t) {
    return QV::AutoHide::ApplyStoredAutoHideData(&character);
  };
  kernel.Services.ApplyAutoHideMeshData = [](QV::CNode& character, std::int32_t) {
    return QV::AutoHide::ApplyCustomHideShowGroups(&character);
  };
  kernel.Services.ReadMotionCapture = [](const QV::WString& path, QV::CPointer<QV::CNode>& root) -> QV::Result {
    QV::CAnmStream capture;
    if (!capture.Load(path)) return QV::QV_E_BAD_DATA;
    root = capture.MotionRoot;
    return QV::QV_OK;
  };
  // Layered motion files, with their IK set-up and layer data; the kernel's
  // two load values go to the loader unchanged.
  kernel.Services.LoadProtobufMotionFile = [](const QV::WString& path, QV::CStream& stream, float frameRate,
                                              bool apply) {
    return QV::LoadProtobufMotionFile(path, stream, static_cast<std::int32_t>(frameRate), apply ? 1 : 0);
  };
}

}  // namespace QVSdk
