// The one record of the SDK's state: folders, the models on the road, the
// auto-rig module, the kernel, the folder dictionary, the model height offset
// and the offset road's objects.
#pragma once

#include <memory>

#include "autorig/AutoRig.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"
#include "qv/scene/Node.h"
#include "qv/sdk/Engine.h"
#include "qv/foundation/PathDictionary.h"
#include "qv/sdk/RiggingOperations.h"

namespace QVSdk {

struct SdkGlobalState {
  // Runs the initialisation work once, as Initialize does.
  SdkGlobalState();
  ~SdkGlobalState();
  SdkGlobalState(const SdkGlobalState&) = delete;
  SdkGlobalState& operator=(const SdkGlobalState&) = delete;

  // The engine objects made by the initialisation work; declared first so
  // that they outlive everything that may refer to them.
  std::unique_ptr<QV::CKZKernel> kernel;
  std::unique_ptr<CPoseOffsetManager> poseOffsets;

  // Members below are released at unload in the reverse of this order:
  // offset source, folder dictionary, module, avatar, rigged copy, imported
  // model, temp folder, data folder.
  QV::WString dataFolder;
  QV::WString tempFolder;
  // The road's models; each slot holds one reference.
  QV::CPointer<QV::CNode> importedModel;
  QV::CPointer<QV::CNode> riggedCopy;
  QV::CPointer<QV::CNode> characterizedAvatar;
  AutoRig::CAutoRig autoRig;
  std::shared_ptr<QV::CPathDictionary> folders;
  double modelHeightOffset = 0.0;
  QV::CPointer<QV::CNode> motionOffsetSource;

  // The module and the work the exports drive. Tests put recording doubles in
  // place of the library's own; null restores the library's own.
  AutoRig::CAutoRig& Module() { return m_moduleOverride ? *m_moduleOverride : autoRig; }
  IRiggingOperations& Operations() { return m_operationsOverride ? *m_operationsOverride : m_operations; }
  void UseModule(AutoRig::CAutoRig* module) { m_moduleOverride = module; }
  void UseOperations(IRiggingOperations* operations) { m_operationsOverride = operations; }

  // Back to the state right after load (folders empty, no dictionary, own
  // module and work), with the initialisation work run again.
  void ResetToLoadState();

 private:
  CPendingRiggingOperations m_operations;
  AutoRig::CAutoRig* m_moduleOverride = nullptr;
  IRiggingOperations* m_operationsOverride = nullptr;
};

// The initialisation work: creators by class name, the curve plug-in's
// classes, a new kernel and a new pose-offset manager.
QV::Result InitializeImpl(SdkGlobalState& state);
QV::Result SetDataFolderImpl(SdkGlobalState& state, const QV::WString& folder);
QV::Result BuildPathDictionary(SdkGlobalState& state);
// Fills the kernel's service slots that the SDK's libraries provide (the
// motion-capture reader and the layered motion load).
void InstallKernelServices(QV::CKZKernel& kernel);
QV::Result SetTempFolderImpl(SdkGlobalState& state, const QV::WString& folder);

}  // namespace QVSdk
