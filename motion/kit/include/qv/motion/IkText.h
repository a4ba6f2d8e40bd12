// The IK type text ("1,7") and joint-limit text ("(-180,180)(-90,45)(0,0)")
// of a bone, parsed into the character data's "IKTypeMap" and "IKConstraint".
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CCharacterData;
class CBase;

// 0x80050003 without character data, 0x80050000 without a bone, 1 for an
// empty text, else 0 (an existing entry for the bone stays as it was).
Result ParseIkTypeText(CCharacterData* data, const CBase* bone, WString text);
Result ParseJointLimitText(CCharacterData* data, const CBase* bone, WString text);

}  // namespace QV
