#include "qv/effects/EffectsClasses.h"

#include <mutex>

#include "qv/effects/Particles.h"
#include "qv/effects/Path.h"
#include "qv/effects/PathControl.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterEffectsClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CPath", &CPath::CreateInstance},
        {"CPathControl", &CPathControl::CreateInstance},
        {"CParticles", &CParticles::CreateInstance},
    });
  });
}

}  // namespace QV
