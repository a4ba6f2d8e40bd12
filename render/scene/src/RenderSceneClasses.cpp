/*
 * Makes the classes of the scene library creatable by name: the glare library is built first, then
 * a table that pairs each class name with its static creation function goes to the class registry.
 * Both steps sit behind one once flag, so repeated calls add nothing.
 */
#include "qv/renderscene/RenderSceneClasses.h"

#include <mutex>

#include "qv/object/ClassCreator.h"
#include "qv/renderscene/EnvironmentData.h"
#include "qv/renderscene/GiControls.h"
#include "qv/renderscene/GlareLibrary.h"
#include "qv/renderscene/HdrControl.h"
#include "qv/renderscene/IblImageControls.h"
#include "qv/renderscene/ImageLayer.h"
#include "qv/renderscene/PostEffect.h"
#include "qv/renderscene/PostEffectControl.h"
#include "qv/renderscene/Scene.h"
#include "qv/renderscene/Vxgi.h"

namespace QV {

void RegisterRenderSceneClasses() {
  // Threads that arrive together wait until the first has finished, so a return means the work is
  // done; after a throw the next call tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    BuildGlareLibrary();
    ProvideAndRegisterClassCreators({
        {"CScene", &CScene::CreateInstance},
        {"CWaterData", &CWaterData::CreateInstance},
        {"CSkyData", &CSkyData::CreateInstance},
        {"CLightData", &CLightData::CreateInstance},
        {"CPostEffect", &CPostEffect::CreateInstance},
        {"CPostEffectData", &CPostEffectData::CreateInstance},
        {"CPostEffectControl", &CPostEffectControl::CreateInstance},
        {"CHDRControl", &CHDRControl::CreateInstance},
        {"CImageLayer", &CImageLayer::CreateInstance},
        {"CIblImageControl", &CIblImageControl::CreateInstance},
        {"CIblImageClipControl", &CIblImageClipControl::CreateInstance},
        {"CVxgiObject", &CVxgiObject::CreateInstance},
        {"CGiKeyControl", &CGiKeyControl::CreateInstance},
        {"CGiClipControl", &CGiClipControl::CreateInstance},
    });
  });
}

}  // namespace QV
