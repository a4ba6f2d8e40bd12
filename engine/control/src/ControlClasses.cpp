/*
 * Makes the control classes creatable by name by entering each name with its creator function, and
 * then registers the curve classes. It has to run before an object of one of these classes is
 * created by name through these creators.
 */
#include "qv/control/ControlClasses.h"

#include <mutex>

#include "qv/control/ConstraintOffsetControl.h"
#include "qv/control/DataControl.h"
#include "qv/control/InheritLayerControl.h"
#include "qv/control/KeyframeClipControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/RTSSelectorControl.h"
#include "qv/control/RTSSwitcherControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/control/ShareControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterControlClasses() {
  // Repeated calls do nothing, and a thread that arrives during the first call waits until the
  // registration is complete.
  static std::once_flag once;
  std::call_once(once, [] {
    // Classes with a CreateInstance of their own use it, and the others go through the
    // CreateObjectOf template; both fit the same ClassCreator type. A new control class needs its
    // header above and a row here, with the name spelled exactly as it will be looked up.
    const struct {
      const char* Name;
      ClassCreator Creator;
    } creators[] = {
        {"CKeyframeControl", &CKeyframeControl::CreateInstance},
        {"CKeyframeClipControl", &CKeyframeClipControl::CreateInstance},
        {"CRTSLayerControl", &CRTSLayerControl::CreateInstance},
        {"CRTSClipControl", &CRTSClipControl::CreateInstance},
        {"CRTSSelectorControl", &CRTSSelectorControl::CreateInstance},
        {"CRTSSwitcherControl", &CRTSSwitcherControl::CreateInstance},
        {"CMotionClipControl", &CMotionClipControl::CreateInstance},
        {"CRTSOffsetControl", &CreateObjectOf<CRTSOffsetControl>},
        {"CPureRtsControl", &CreateObjectOf<CPureRtsControl>},
        {"CLinkControl", &CLinkControl::CreateInstance},
        {"CLookAtControl", &CLookAtControl::CreateInstance},
        {"CRTSReferenceControl", &CreateObjectOf<CRTSReferenceControl>},
        {"CTurntableControl", &CreateObjectOf<CTurntableControl>},
        {"CSingleWeightKeyControl", &CSingleWeightKeyControl::CreateInstance},
        {"CConstraintOffsetControl", &CConstraintOffsetControl::CreateInstance},
        {"CShareControl", &CreateObjectOf<CShareControl>},
        {"CRTSInheritLayerControl", &CreateObjectOf<CRTSInheritLayerControl>},
    };
    for (const auto& c : creators) {
      ProvideClassCreator(c.Name, c.Creator);
      RegisterClassCreator(c.Name, c.Creator);
    }
    // The curve plug-in's classes, of which attribute blocks make their curves.
    RegisterCurvePlugin();
  });
}

}  // namespace QV
