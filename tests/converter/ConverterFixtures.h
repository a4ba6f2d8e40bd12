// Shared builders of the converter tests.
#pragma once

#include "qv/character/FacialProfile.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/scene/Node.h"

namespace QV::Convert::test {

// A named node of the given CustomID, attached to the parent when one is given.
inline CPointer<CNode> Node(const WString& name, std::uint32_t kind, CNode* parent = nullptr) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = kind;
  if (parent) parent->AttachChild(n.Get());
  return n;
}

// The facial head root of an older character, under the character: its
// "FaceLayer" plays the bone motion ("MotionChannel") and the expression
// channel ("ExpressionChannel", answered) and the visemes
// ("CtsVisemeChannel"), and the profile names it.
inline CRTSClipControl* AddOlderFacialHeadRoot(CNode* character, CFacialProfile& profile) {
  CPointer<CNode> head = Node(u"FacialHeadRoot", character->CustomID, character);
  CPointer<CRTSLayerControl> face(new CRTSLayerControl);
  face->SetName(u"FaceLayer");
  CPointer<CRTSClipControl> motion(new CRTSClipControl), expression(new CRTSClipControl), visemes(new CRTSClipControl);
  motion->SetName(u"MotionChannel");
  expression->SetName(u"ExpressionChannel");
  visemes->SetName(u"CtsVisemeChannel");
  face->InsertLayer(motion.Get());
  face->InsertLayer(expression.Get());
  face->InsertLayer(visemes.Get());
  head->AddControl(face.Get());
  profile.HeadRoot = head.Get();
  profile.WatchBones();
  return expression.Get();
}

}  // namespace QV::Convert::test
