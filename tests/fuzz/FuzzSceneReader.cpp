// Feeds arbitrary bytes to the object-graph stream's read pass with every
// class creator the library registers at start-up: scene nodes and meshes,
// controls, skins, images and materials, then the creator lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qv/audio/AudioClasses.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ControlClasses.h"
#include "qv/effects/EffectsClasses.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/project/ProjectData.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/renderscene/RenderSceneClasses.h"
#include "qv/materials/Materials.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scenecontrols/MeshSelControl.h"
#include "qv/scene/Spatial.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/vector2d/Styles.h"
#include "qvtest/StreamDigest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool creators = [] {
    QV::RegisterSceneClasses();
    QV::RegisterControlClasses();
    QV::RegisterSceneControlClasses();
    QV::RegisterPluginControlClasses();
    QV::RegisterCharacterClasses();
    QV::RegisterShape2dClasses();
    QV::RegisterMaterialClasses();
    QV::RegisterVectorShapeClasses();
    QV::RegisterEffectsClasses();
    QV::RegisterPhysicsClasses();
    QV::RegisterProjectClasses();
    QV::RegisterCameraLightClasses();
    QV::RegisterRenderSceneClasses();
    QV::RegisterAudioClasses();
    QV::RegisterDataControlClasses();
    QV::RegisterCreatorLists();
    return true;
  }();
  (void)creators;
  std::vector<std::uint8_t> bytes(data, data + size);
  // An uncompressed stream of the current layout carries an MD5 digest of
  // its objects body in its last 32 bytes; almost every mutation breaks it,
  // so the loaders behind it would never run. Where the layout walks, the
  // digest is stamped again over the mutated body (the unstamped bytes are
  // the plain stream target's business).
  if (qvtest::RestampStreamDigest(bytes)) data = bytes.data();
  QV::CMemoryIoBuffer buffer;
  buffer.Attach(size, data);
  QV::CStream stream;
  QV::TIoRef<QV::CQVLzma> codec = QV::TIoRef<QV::CQVLzma>::Adopt(new QV::CQVLzma);
  stream.SetLzma(codec.Get());
  stream.SetIoBuffer(&buffer);
  const QV::Result read = stream.ReadAll(0, QV::kStreamAllSections);
  stream.SetIoBuffer(nullptr);
  // With QV_FUZZ_EVALUATE set, what a load does next: the scene is
  // evaluated once, so that the controls and skins run over the values the
  // loaders accepted. Off by default: the short runs cover the loaders.
  static const bool evaluate = std::getenv("QV_FUZZ_EVALUATE") != nullptr;
  if (evaluate && QV::Succeeded(read))
    for (std::size_t i = 0; i < stream.GetRootNodeCount(); ++i)
      if (auto* spatial = QV::ObjectCast<QV::CSpatial>(stream.GetRootNode(i)))
        spatial->UpdateWorld(40, 0, 30.0f, false, 0);
  return 0;
}
