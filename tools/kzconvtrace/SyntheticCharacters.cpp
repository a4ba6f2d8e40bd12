#include "SyntheticCharacters.h"

#include <string>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/motion/MotionClips.h"

namespace kzconvtrace {
namespace {

QV::CPointer<QV::CNode> MakeNode(const std::u16string& name, std::uint32_t kind) {
  QV::CPointer<QV::CNode> n(new QV::CNode);
  n->SetName(name);
  n->CustomID = kind;
  return n;
}

}  // namespace

QV::CPointer<QV::CNode> MakeSyntheticCharacter(std::uint32_t kind) {
  QV::CPointer<QV::CNode> root = MakeNode(u"Character", kind);
  QV::CPointer<QV::CNode> bones = MakeNode(u"QV_BoneRoot", kind);
  // The bone root carries the character's root channel layer, as
  // characterization gives it.
  QV::EnsureRootChannelLayer(bones.Get());
  bones->AttachChild(MakeNode(u"Hips", kind).Get());
  root->AttachChild(bones.Get());
  QV::CPointer<QV::CAvatarProfile> profile(new QV::CAvatarProfile);
  root->AddCustomData(profile.Get());
  QV::CPointer<QV::CCharacterData> data(new QV::CCharacterData);
  root->AddCustomData(data.Get());
  QV::CPointer<QV::CNode> prop = MakeNode(u"Prop", 0x03000000u);
  prop->AttachChild(MakeNode(u"PropPart", 0x03000000u).Get());
  root->AttachChild(prop.Get());
  root->AttachChild(MakeNode(u"Sparks", 0x04000001u).Get());
  return root;
}

}  // namespace kzconvtrace
