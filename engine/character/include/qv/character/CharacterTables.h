// Constant tables of the character and animation code: the bone names of the
// two standard skeletons and their humanoid ids, the effector numbering, the
// lip-sync vocabulary, texture-channel names, the IK solver's property
// numbers and a few load-time names. All are built before any export runs
// and never change, so any thread may read them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/HikBoneId.h"

namespace QV {

class CNode;

// ---- skeleton bone names
// The 100 bones of the "HX_Base_" skeleton.
extern const std::set<WString> BaseBoneSet;
// The finger-numbered "HX_Base_" naming: 138 bones onto the humanoid id of
// the segment each belongs to.
extern const std::map<WString, std::int32_t> BaseBoneHikIdMap;
// The 52 bones of the "QV_" skeleton, one per humanoid id.
extern const std::map<WString, std::int32_t> StandardBoneHikIdMap;

// ---- effectors: 0 to 43
enum EHikEffector : std::int32_t {};
inline constexpr std::int32_t kHikEffectorCount = 44;
extern const std::map<std::int32_t, WString> HikEffectorNames;
// The effector tree, rooted at 0, whose entry names itself.
extern const std::map<std::int32_t, std::int32_t> HikEffectorParents;
// The reach channel of the thirteen effectors that have one.
extern const std::map<std::int32_t, const char16_t*> ReachChannelNames;
// The value paths of an effector key.
extern const std::array<const char16_t*, 10> EffectorAttributePaths;

// ---- phones and visemes
struct WeightedViseme {
  WString Viseme;  // a mixed-case viseme name, or empty
  float Weight = 0.0f;
};
struct PhonemeVisemeBlend {
  WString Phoneme;
  std::array<WeightedViseme, 2> Visemes;
};
struct PhonemeViseme {
  WString Phoneme;
  WString Viseme;
  float Weight = 0.0f;
};
extern const std::array<const char16_t*, 50> PhoneIdNames;
extern const std::array<const char16_t*, 49> PhoneIdSymbols;
extern const std::array<PhonemeVisemeBlend, 40> PhoneVisemeBlends;
extern const std::array<PhonemeVisemeBlend, 40> PhoneSymbolVisemeBlends;
extern const std::array<PhonemeViseme, 41> PhonemeVisemes;
extern const std::vector<WString> VisemeNames;

// The viseme-channel reset: one process-wide slot that the save-time clear
// of a character's channels calls last, with the character's node. The
// motion kit fills it at start-up with its lip-sync reset; it is empty
// until then. Set copies the callable in (the one before is released) and
// answers 0.
using VisemeChannelResetHookFn = std::function<Result(CNode*)>;
Result SetVisemeChannelResetHook(VisemeChannelResetHookFn hook);
const VisemeChannelResetHookFn& VisemeChannelResetHook();

// ---- materials and texture channels
extern const std::array<const char16_t*, 14> TextureChannelNames;
extern const std::map<std::int32_t, WString> TextureTypeNames;
extern const std::vector<WString> CharacterMaterialNames;

// ---- IK solver properties
inline constexpr std::uint32_t kIkPropertyCount = 180;
// The property names in index order ("PT_LeftHandThumbSize" is 0).
extern const std::array<const char16_t*, kIkPropertyCount> IkPropertyNames;
// Property index onto the solver's own property number.
extern const std::map<std::uint32_t, std::uint32_t> HikSolverPropertyNumbers;
// The roll properties, whose value the solver also takes as an integer.
inline constexpr std::uint32_t kIkFirstRollProperty = 37;
inline constexpr std::uint32_t kIkLastRollProperty = 44;

// ---- load-time names
extern const WString BindPoseControlName;   // "BindPoseMaker"
extern const WString TemplatePathPrefix;    // "$\"
extern const WString NewestScriptSource;    // "8.99"
extern const WString OldestScriptSource;    // "8.0"
// Whether a script's "Source" version lies in the window above: major and
// minor compared as whole numbers (8.5 and 8.05 are one version); a version
// without a point never does.
bool IsScriptSourceInWindow(const WString& source);

// Every table above as JSON: one object, one table per line.
std::string CharacterTablesJson();

}  // namespace QV
