#include "qv/sdk/SdkGlobalState.h"

#include <new>

#include "qv/foundation/FileUtil.h"
#include "qv/object/ClassCreator.h"
#include "qv/audio/AudioClasses.h"
#include "qv/retarget/KernelServices.h"
#include "qv/retarget/HipToRoot.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/character/AvatarProfile.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/effects/EffectsClasses.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/control/ControlClasses.h"
#include "qv/converter/MeshOriginData.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/IkMan.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/project/ProjectData.h"
#include "qv/materials/Materials.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/renderscene/RenderSceneClasses.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scenecontrols/MeshSelControl.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/vector2d/Styles.h"
#include "Folders.h"
#include "qv/motion/ChannelReset.h"
#include "qv/kernel/KernelLog.h"
#include "Log.h"

namespace QVSdk {

SdkGlobalState::SdkGlobalState() {
  // Its result is not looked at: a failed slot stays null and Initialize can
  // be called again.
  InitializeImpl(*this);
}

SdkGlobalState::~SdkGlobalState() = default;

void SdkGlobalState::ResetToLoadState() {
  motionOffsetSource.Reset();
  folders.reset();
  characterizedAvatar.Reset();
  riggedCopy.Reset();
  importedModel.Reset();
  tempFolder.clear();
  dataFolder.clear();
  modelHeightOffset = 0.0;
  m_moduleOverride = nullptr;
  m_operationsOverride = nullptr;
  InitializeImpl(*this);
}

QV::Result InitializeImpl(SdkGlobalState& state) {
  // COM has no counterpart here. The subsystems hand over their creators,
  // then the four lists register them by class name in their order; the IK
  // classes follow once their subsystem exists.
  QV::RegisterSceneClasses();
  QV::RegisterControlClasses();
  QV::RegisterSceneControlClasses();
  QV::RegisterPhysicsClasses();
  QV::RegisterPluginControlClasses();
  QV::RegisterCharacterClasses();
  QV::RegisterCharCreateClasses();  // the morph and facial classes too
  QV::RegisterIkClassCreators();
  QV::RegisterConverterClasses();
  QV::RegisterShape2dClasses();
  QV::RegisterAudioClasses();
  QV::RegisterDataControlClasses();
  QV::RegisterMaterialClasses();
  QV::RegisterVectorShapeClasses();
  QV::RegisterCameraLightClasses();
  QV::RegisterRenderSceneClasses();
  QV::RegisterEffectsClasses();
  QV::RegisterProjectClasses();
  QV::RegisterCreatorLists();
  // The curve plug-in registers with the object library's class factory at
  // every run (the factory keeps the descriptors it already has).
  QV::RegisterCurvePlugin();
  // The save-time clear of a character reaches the lip-sync reset of the
  // motion kit through the character tables' slot.
  QV::InstallVisemeChannelResetHook();
  // The motion kit's apply reaches hip-to-root sampling and the clip editing
  // of the retargeting library through its apply services.
  QV::InstallMotionApplyServices();

  // The previous kernel and manager are destroyed: nothing the SDK keeps
  // refers to them.
  state.kernel.reset(new (std::nothrow) QV::CKZKernel(0));
  if (!state.kernel) return QV::QV_E_OUT_OF_MEMORY;
  // The motion apply, comparison, transfer and retarget services.
  QV::InstallMotionServices(state.kernel->Services);
  InstallKernelServices(*state.kernel);
  // The kernel's log records go to the library's log.
  QV::SetKernelLogSink([](std::string_view, QV::KernelLogLevel level, std::string_view text) {
    LogRecord(level == QV::KernelLogLevel::Warning ? LogLevel::Warning : LogLevel::Info, text);
  });
  state.poseOffsets.reset(new (std::nothrow) CPoseOffsetManager());
  if (!state.poseOffsets) return QV::QV_E_OUT_OF_MEMORY;
  return QV::QV_OK;
}

QV::Result BuildPathDictionary(SdkGlobalState& state) {
  if (state.dataFolder.empty()) return QV::QV_NOTHING;
  std::shared_ptr<QV::CPathDictionary> dictionary;
  try {
    dictionary = std::make_shared<QV::CPathDictionary>();
  } catch (const std::bad_alloc&) {
    return QV::QV_E_OUT_OF_MEMORY;
  }
  state.folders = dictionary;
  struct Entry {
    std::int32_t id;
    const char16_t* suffix;
  };
  static const Entry kEntries[] = {
      {kDefaultTemplatesFolderId, u"/Default/"},
      {kConversionFolderId, u"/Asset/Share/KZ7FileConvert/"},
      {kFacialSystemFolderId, u"/Asset/Share/FacialSystem/"},
  };
  for (const Entry& entry : kEntries) QV_TRY(dictionary->SetPath(entry.id, state.dataFolder + entry.suffix));
  if (!state.kernel) return QV::QV_E_BAD_DATA;
  QV_TRY(state.kernel->SetPathDictionary(dictionary.get()));
  return QV::QV_OK;
}

QV::Result SetDataFolderImpl(SdkGlobalState& state, const QV::WString& folder) {
  if (folder.empty()) return QV::QV_NOTHING;
  state.dataFolder = folder;
  if (state.tempFolder.empty()) state.tempFolder = folder;
  QV_TRY(BuildPathDictionary(state));
  QV::SetNeutralPoseFolder(state.dataFolder);
  AutoRig::CAutoRig& module = state.Module();
  QV_TRY(module.SetDataPath(state.dataFolder));
  QV_TRY(module.SetMeshAlignmentFolder(QV::GetModuleFolderPath(u""), state.dataFolder + u"/", state.tempFolder + u"/"));
  return QV::QV_OK;
}

QV::Result SetTempFolderImpl(SdkGlobalState& state, const QV::WString& folder) {
  if (folder.empty()) return QV::QV_NOTHING;
  state.tempFolder = folder;
  QV_TRY(state.Module().SetMeshAlignmentFolder(QV::GetModuleFolderPath(u""), state.dataFolder + u"/", state.tempFolder + u"/"));
  return QV::QV_OK;
}

}  // namespace QVSdk
