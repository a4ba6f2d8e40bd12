/*
 * Registers the creator function of each listed effects class under its class name, as one table
 * handed over in a single call. The work is done once per process, however often and from however
 * many threads the function is called.
 */
#include "qv/effects/EffectsClasses.h"

#include <mutex>

#include "qv/effects/Billboard.h"
#include "qv/effects/DropShadow.h"
#include "qv/effects/Environment.h"
#include "qv/effects/Flexi.h"
#include "qv/effects/Grass.h"
#include "qv/effects/HeightMap.h"
#include "qv/effects/LensFlare.h"
#include "qv/effects/LensFlareControl.h"
#include "qv/effects/ParticleControls.h"
#include "qv/effects/Particles.h"
#include "qv/effects/Path.h"
#include "qv/effects/PathControl.h"
#include "qv/effects/Tree.h"
#include "qv/effects/TreeInstance.h"
#include "qv/effects/Video.h"
#include "qv/effects/VideoControls.h"
#include "qv/effects/Wind.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterEffectsClasses() {
  static std::once_flag once;
  // A thread that arrives while another is registering waits until the table is in place, so the
  // classes are registered by the time any caller returns. If the registration throws, the flag
  // stays unset and the next call tries again.
  std::call_once(once, [] {
    // The creators share one signature, which lets them stand in one table. A class added here
    // needs its header included above and a static CreateInstance of that form.
    ProvideAndRegisterClassCreators({
        {"CPath", &CPath::CreateInstance},
        {"CPathControl", &CPathControl::CreateInstance},
        {"CParticles", &CParticles::CreateInstance},
        {"CBillboard", &CBillboard::CreateInstance},
        {"CDropShadowData", &CDropShadowData::CreateInstance},
        {"CLensFlare", &CLensFlare::CreateInstance},
        {"CLensFlareControl", &CLensFlareControl::CreateInstance},
        {"CVideo", &CVideo::CreateInstance},
        {"CVideoTrack", &CVideoTrack::CreateInstance},
        {"CVideoControl", &CVideoControl::CreateInstance},
        {"CVideoTrackControl", &CVideoTrackControl::CreateInstance},
        {"CParticleControl", &CParticleControl::CreateInstance},
        {"CParticleEmitControl", &CParticleEmitControl::CreateInstance},
        {"CParticleAtomControl", &CParticleAtomControl::CreateInstance},
        {"CFlexiData", &CFlexiData::CreateInstance},
        {"CFlexiControl", &CFlexiControl::CreateInstance},
        {"CHeightMap", &CHeightMap::CreateInstance},
        {"CWater", &CWater::CreateInstance},
        {"CSky", &CSky::CreateInstance},
        {"CTerrain", &CTerrain::CreateInstance},
        {"CGrass", &CGrass::CreateInstance},
        {"CWind", &CWind::CreateInstance},
        {"CTree", &CTree::CreateInstance},
        {"CTreeInstance", &CTreeInstance::CreateInstance},
    });
  });
}

}  // namespace QV
