#include "SyntheticCharacters.h"

#include <string>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/NodeFinders.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/effects/Particles.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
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

void AttachCharacterRig(QV::CNode* character, QV::CNode* hips) {
  QV::RegisterCurvePlugin();  // the reach channels make their curves of its float class
  QV::CPointer<QV::CNode> dummy = MakeNode(u"IKSolverDummy", character->CustomID);
  QV::CPointer<QV::CIKSolverControl> solver(new QV::CIKSolverControl);
  QV::CPointer<QV::CIkMan> manager;
  QV::CPointer<QV::CNode> head = MakeNode(u"Head", hips->CustomID);
  QV::CPointer<QV::CLookAtControl> look(new QV::CLookAtControl);
  look->Active = false;
  head->AddControl(look.Get());
  hips->AttachChild(head.Get());
  QV::CreateCharacterIkMan(manager, {hips, head.Get()}, {1, 15});
  solver->SetIkMan(manager.Get());
  dummy->AddControl(solver.Get());
  character->AttachChild(dummy.Get());
  // The effector channel that a character's first load gives it.
  QV::Convert::CreateEffectorChannel(character);  // 1 or a failure without bone root: left without
  // The facial head root of an older character: its face layer plays the
  // bone motion and the (empty) expression channel.
  QV::CPointer<QV::CRTSLayerControl> face(new QV::CRTSLayerControl);
  face->SetName(u"FaceLayer");
  for (const char16_t* name : {u"MotionChannel", u"ExpressionChannel", u"CtsVisemeChannel"}) {
    QV::CPointer<QV::CRTSClipControl> channel(new QV::CRTSClipControl);
    channel->SetName(name);
    face->InsertLayer(channel.Get());
  }
  head->AddControl(face.Get());
  QV::CPointer<QV::CFacialProfile> facial(new QV::CFacialProfile);
  facial->HeadRoot = head.Get();
  facial->WatchBones();
  character->AddCustomData(facial.Get());
}

QV::CPointer<QV::CNode> MakeSyntheticCharacter(std::uint32_t kind) {
  QV::CPointer<QV::CNode> root = MakeNode(u"Character", kind);
  QV::CPointer<QV::CNode> bones = MakeNode(u"QV_BoneRoot", kind);
  // The bone root carries the character's root channel layer, as
  // characterization gives it.
  QV::EnsureRootChannelLayer(bones.Get());
  QV::CPointer<QV::CNode> hips = MakeNode(u"Hips", kind);
  bones->AttachChild(hips.Get());
  root->AttachChild(bones.Get());
  AttachCharacterRig(root.Get(), hips.Get());
  QV::CPointer<QV::CAvatarProfile> profile(new QV::CAvatarProfile);
  root->AddCustomData(profile.Get());
  QV::CPointer<QV::CCharacterData> data(new QV::CCharacterData);
  root->AddCustomData(data.Get());
  QV::CPointer<QV::CNode> prop = MakeNode(u"Prop", 0x03000000u);
  prop->AttachChild(MakeNode(u"PropPart", 0x03000000u).Get());
  root->AttachChild(prop.Get());
  // A particle node holds its particle system.
  QV::CPointer<QV::CNode> sparks = MakeNode(u"Sparks", 0x04000001u);
  sparks->AttachChild(new QV::CParticles);
  root->AttachChild(sparks.Get());
  return root;
}

}  // namespace kzconvtrace
