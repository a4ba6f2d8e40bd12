/*
 * Registers the creators of two control classes by name, once however often it is called.
 */
#include <mutex>

#include "qv/object/ClassCreator.h"
#include "qv/scenecontrols/ConnectControl.h"
#include "qv/scenecontrols/MeshSelControl.h"

namespace QV {

void RegisterSceneControlClasses() {
  static std::once_flag once;
  // Concurrent callers wait here until registration ends; an exception lets a later call retry.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CConnectControl", &CConnectControl::CreateInstance},
        {"CMeshSelControl", &CMeshSelControl::CreateInstance},
    });
  });
}

}  // namespace QV
