// The services that the kernel's loads call on libraries above it.
#include "qv/capture/AnmStream.h"
#include "qv/kernel/KZKernel.h"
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
  kernel.Services.ReadMotionCapture = [](const QV::WString& path, QV::CPointer<QV::CNode>& root) -> QV::Result {
    QV::CAnmStream capture;
    if (!capture.Load(path)) return QV::QV_E_BAD_DATA;
    root = capture.MotionRoot;
    return QV::QV_OK;
  };
}

}  // namespace QVSdk
