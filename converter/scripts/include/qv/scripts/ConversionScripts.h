// The character conversion scripts. A loaded character and the accessories
// under it are brought up to date one content version at a time by INI
// scripts found in the folder registered for their generation; after the
// chain a character gets the upgrade against the template character of its
// generation. No script folder is registered for any generation, so no
// script is read: the driver reads generations and versions and runs the
// final upgrade.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;

// (major << 16) | minor of a version text "major.minor"; 0xFFFFFFFF for a
// text without '.' or beginning with it.
std::uint32_t ParseVersionText(const WString& text);
// The CustomID type a script's "Type" names ("Avatar", "Hair", "Cloth",
// "Shoes", "Gloves", "Eyes", "Teeth"), or -1.
std::int32_t PartTypeFromName(const WString& name);

// The generation text and the stored version of a character (its avatar
// profile; 0x80000005 without one) or an accessory (its shaping profile;
// 1 without one or without a set generation); 0x80000003 for other objects.
// The version is 0xFFFFFFFF when there is none.
Result GetCharacterGeneration(CNode& object, WString& generation);
Result GetConversionVersion(CNode& object, std::uint32_t& version);
Result SetConversionVersion(CNode& object, std::uint32_t version);

// Makes sure the final entry of a character's generation exists in the
// process-wide script table; 1 for other part types (no script folder is
// registered, so there is nothing to read for them).
Result PrepareConversionScripts(const WString& generation, std::uint32_t partType);

// Converts the object (and, for a character, the accessories under it) by
// the scripts of its generation from its stored version on, then upgrades
// a character against its template. 1 for a null object.
Result RunConversionScripts(CNode* object);

// The upgrade of a character of type 0x01000400 against "<folder>\<its
// generation>.hxAvatar": the kernel's template-copy steps. 0 when the step
// ran or had nothing to do (no motion or bone root), 1 without a template
// file, else the first failure.
Result ConvertCharacterToKestra3PlusV3(CNode& character, const WString& folder);

}  // namespace QV
