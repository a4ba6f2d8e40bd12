// The named channels of an object's control chain: lookup by name and exact
// class, creation of the channels that characterization needs, the order
// of the chain's tail that evaluation relies on, and the clip in force on a
// link channel at a time.
#pragma once

#include <cstdint>
#include <set>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"

namespace QV {

class CBase;
class CControl;
class CLinkControl;
class CRTSClipControl;
class CTelra;
class CNode;
class CAmbientLightClipControl;

// The first control of the object's chain whose class is exactly `record`
// and, when a name is given, whose name equals it; null when none.
CControl* FindChannel(const CTelra* object, const WString* name, const CRtti& record);
// The first control of the chain whose class is or derives from `record`.
CControl* FindControlOfKind(const CTelra* object, const CRtti& record);

Result EnsureLinkChannel(CNode* node);
Result EnsureLookAtControl(CNode* node, bool active);
Result CreateBooleanChannel(CNode* node);
Result ReorderTransformChannels(CTelra* object);
Result MoveDeformControlsLast(CTelra* object);

// 0, or 0x80050003 when the chain has no such channel.
Result FindLinkChannel(const CTelra* object, CRTSClipControl*& out);
Result FindParticleChannel(const CTelra* object, CControl*& out);
Result FindRigidStateChannel(const CTelra* object, CControl*& out);
Result FindRopeConstraintChannel(const CTelra* object, CControl*& out);
Result FindUvwMapChannel(const CTelra* object, CControl*& out);
// 0, or 0x80000005 when missing.
Result FindSpringChannel(const CTelra* object, CControl*& out);
// The first ambient light clip control of the chain (exact class).
Result FindAmbientLightClipControl(const CTelra* object, CAmbientLightClipControl*& out);
// The "PopcornFxEmitChannel" of a particle effect: 0x80000003 for a null
// object, 0x80000005 when missing.
Result FindPopcornFxEmitChannel(const CTelra* object, CControl*& out);

// The camera transform clip controls of the object's own chain (exact
// class), into the set; 1 for a null object.
Result CollectCameraRtsClipControls(const CTelra* object, std::set<CRTSClipControl*>& out);

// The clip that drives the object's link (or turntable) at a time, with the
// time inside that clip; wrap folds the time into one pass of the clip.
CControl* GetLinkControlAtTime(const CTelra* object, QVTime time, QVTime& localTime, bool wrap);
CControl* GetTurntableControlAtTime(const CTelra* object, QVTime time, QVTime& localTime, bool wrap);

}  // namespace QV
