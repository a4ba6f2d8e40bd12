// Characterization: the rigged copy becomes an engine character. The driver
// works on clones, poses them in the T pose, gathers the meshes under the bone
// root "QV_BoneRoot", maps the standard bones to humanoid-IK ids, runs the
// core (clean-up, profiles, channels, facial set-up, the kernel's staged
// load) and replaces the twist-bone share controls and the look-at map from
// the template character of the data folder. The avatar is built in a local
// handle and stored in the SDK state only when every step succeeded, so a
// failed or cancelled call leaves the state as it was.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"

namespace QV {
class CAvatarProfile;
class CBase;
class CFacialProfile;
class CKZKernel;
class CNode;
class CProgress;
class CStream;
}  // namespace QV

namespace QVSdk {

struct SdkGlobalState;

// The character type that characterization gives a new character.
inline constexpr std::uint32_t kCharacterType = 0x01000200;

// The steps of characterization whose engine part belongs to a subsystem
// above the character data (IK, facial controls, the bone catalogue, audio,
// material channels, the kernel's staged load with the converter). The
// library's own set answers 1 for each and changes nothing where that
// subsystem is not part of the build; tests stand recording sets in its
// place.
class ICharacterizeSubsystems {
 public:
  virtual ~ICharacterizeSubsystems() = default;

  // The solver control on the dummy, the IK manager over the bones (ids
  // ascending), the thirteen reach channels and the solver properties.
  virtual QV::Result SetupIk(QV::CNode& character, QV::CNode& dummy,
                             const std::vector<std::pair<std::int32_t, QV::CNode*>>& bones) = 0;
  // The catalogue kind of each bone (a bone left out has kind 0).
  virtual std::map<const QV::CNode*, std::uint32_t> BoneKinds(QV::CNode& character,
                                                              const std::vector<QV::CNode*>& bones) = 0;
  // The facial weight object with its channels, the face meshes' morphers
  // and the face layers of the expression bones.
  virtual QV::Result SetupFacialChannels(QV::CNode& character, QV::CFacialProfile& facial,
                                         const std::vector<QV::CBase*>& expressionBones) = 0;
  virtual QV::Result SetFloorContacts(QV::CNode& character) = 0;
  // Classification of extra bones, boolean channels, the bone root's root
  // channel layer and the bone offset controls.
  virtual QV::Result AddCatalogueControls(QV::CNode& character, QV::CNode& boneRoot) = 0;
  // "AudioSource" under the bone root and "AudioCts" under the head.
  virtual QV::Result SetupAudioSources(QV::CNode& character, QV::CNode& boneRoot) = 0;
  // Link and path channels of the bone root, the material clip controls.
  virtual QV::Result AddSceneChannels(QV::CNode& character, QV::CNode& boneRoot) = 0;
  // The kernel's staged character load over the stream (converter passes).
  virtual QV::Result LoadCharacter(QV::CKZKernel* kernel, QV::CStream& stream) = 0;
  // After the load: the IK solver control's affected nodes; 0x80000005 when
  // the IK subsystem is built and the character has no solver control.
  virtual QV::Result FinishIk(QV::CNode& character) = 0;
};

// The set in use; null restores the library's own.
ICharacterizeSubsystems& CharacterizeSubsystems();
void UseCharacterizeSubsystems(ICharacterizeSubsystems* subsystems);

// The work of the Characterize export (its frame has begun the root range).
QV::Result CharacterizeImpl(SdkGlobalState& state, QV::CProgress* progress);

// The core on a cloned, T-posed character of type 0x01000200 or 0x01000300.
QV::Result CharacterizeCore(SdkGlobalState& state, QV::CNode* character, QV::CPointer<QV::CAvatarProfile> profile);

// Makes sure the character has a direct child "QV_BoneRoot" with its CustomID.
QV::Result EnsureBoneRootNode(QV::CNode* character);

// The fixed bone-name to humanoid-IK id table of the standard skeleton.
std::map<QV::WString, std::int32_t> CharacterizeBoneHikMap();
// The waist entry of the bone tables: "HX_Base_Waist" with the given number.
std::pair<QV::WString, std::int32_t> MakeWaistBonePair(std::int32_t value);

// The template character file loaded into the stream.
QV::Result LoadSourceAvatarFile(const QV::WString& path, QV::CStream& stream, QV::CProgress* progress);
// The template's share controls re-pointed to the character's bones.
QV::Result ReplaceTwistBoneFromAvatar(QV::CNode* character, QV::CNode* templateRoot);
// The template's look-at entries for the character's bones with look-at controls.
QV::Result ReplaceLookAtFromAvatar(QV::CNode* character, QV::CNode* templateRoot);

// The character's facial profile from the preset of the facial-system folder.
QV::Result PrepareDefaultFacialProfileExpression(QV::CNode* character, const QV::WString& facialFolder);
// "name(n)", of any length.
QV::WString FormatIndexedName(const QV::WString& name, int number);

}  // namespace QVSdk
