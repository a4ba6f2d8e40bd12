#include <mutex>

#include "qv/object/ClassCreator.h"
#include "qv/scenecontrols/ConnectControl.h"
#include "qv/scenecontrols/MeshSelControl.h"

namespace QV {

void RegisterSceneControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const struct {
      const char* Name;
      ClassCreator Creator;
    } creators[] = {
        {"CConnectControl", &CConnectControl::CreateInstance},
        {"CMeshSelControl", &CMeshSelControl::CreateInstance},
    };
    for (const auto& c : creators) {
      ProvideClassCreator(c.Name, c.Creator);
      RegisterClassCreator(c.Name, c.Creator);
    }
  });
}

}  // namespace QV
