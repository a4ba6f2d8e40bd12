/*
 * Builds the run-time facial rig of a character from a profile. One CFacialWeightObject is put on
 * the character and becomes the shared source of expression weights. Every distinct mesh below the
 * character then gets a morpher, and each given bone gets a layer of transforms, both referring to
 * that object. After that the object's own channels are filled with key controls, and a first
 * update at time 0 closes the setup. Each step returns at the first error without undoing what was
 * already attached.
 */
#include "qv/facial/FacialRig.h"

#include <new>
#include <set>

#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

// Number of morph targets reserved for the viseme clip ahead of those for the named weights.
constexpr std::size_t kVisemeChannels = 16;

template <class T>
Result Make(CPointer<T>& out, const char16_t* name = nullptr) {
  // The nothrow form gives null when memory runs out, which becomes an error code below. An
  // exception from a constructor would still pass through.
  out.Reset(new (std::nothrow) T);
  if (!out) return QV_E_OUT_OF_MEMORY;
  if (name != nullptr) out->SetName(name);
  return QV_OK;
}

Result MakeWeightKeys(CPointer<CFacialWeightKeyControl>& out, const std::vector<WString>& names,
                      const char16_t* name) {
  QV_TRY(Make(out, name));
  // The names go in first because BuildWeightCurves takes no arguments and has only the control's
  // own state to work from.
  out->SetWeightNames(names);
  return out->BuildWeightCurves();
}

// The key of a clip control that plays its first source from time 0.
CMotionClipKey FirstClipKey() {
  CMotionClipKey key;
  // Both users insert a single clip just before they set this key, so 0 refers to that clip.
  key.ClipID = 0;
  return key;
}

// Returns the first skin control in the object's list, or null if there is none.
CBoneSkinControl* BoneSkinOf(CTelra& object) {
  for (CControl* c = object.GetControl(); c != nullptr; c = c->GetNextControl())
    if (auto* skin = ObjectCast<CBoneSkinControl>(c)) return skin;
  return nullptr;
}

}  // namespace

Result SetupFacialMorpherWeights(CMorpherControl& morpher, CFacialWeightObject* object,
                                 const std::vector<WString>& names, CFacialProfile& profile) {
  // Layer 0 is the viseme clip and layer 1 the named weights; the BeginChannel indices below
  // depend on that insertion order.
  CPointer<CMorphWeightLayerControl> layer;
  QV_TRY(Make(layer));
  CPointer<CMorphWeightClipControl> visemes;
  QV_TRY(Make(visemes, kVisemeChannelName));
  QV_TRY(visemes->SetChannelCount(kVisemeChannels));
  QV_TRY(layer->InsertLayer(visemes.Get()));
  // The entry is expected to appear through InsertLayer. Testing the size first turns a missing
  // entry into an error instead of a write past the end.
  if (layer->BeginChannel.empty()) return QV_E_RANGE;
  layer->BeginChannel[0] = 0;
  // Adds empty targets as placeholders: 16 for visemes and one per name, so 4 names make 20. Real
  // shapes can be set by index later.
  for (std::size_t i = 0; i < kVisemeChannels + names.size(); ++i) QV_TRY(morpher.AddMorphTarget(nullptr));
  CPointer<CRefMorphWeightControl> weights;
  QV_TRY(Make(weights, kFacialWeightMorphChannelName));
  // All meshes of a character are given the same object, so one set of weights drives every
  // morpher.
  weights->Reference = object;
  weights->SetWeightNames(names);
  QV_TRY(layer->InsertLayer(weights.Get()));
  if (layer->BeginChannel.size() < 2) return QV_E_RANGE;
  layer->BeginChannel[1] = kFacialMorphFirstWeightChannel;
  // BeginChannel was written directly as a field, so the change has to be flagged by hand.
  layer->SetModified(true);
  QV_TRY(morpher.AddControl(layer.Get()));
  QV_TRY(SetUpFacialMorpherConstraints(profile, std::set<CMorpherControl*>{&morpher}));
  morpher.SetName(kFacialMorpherName);
  return QV_OK;
}

Result CreateFacialMorpher(CTriMesh& mesh, CFacialWeightObject* object, const std::vector<WString>& names,
                           CFacialProfile& profile, CPointer<CMorpherControl>& out) {
  CPointer<CMorpherControl> morpher;
  QV_TRY(Make(morpher));
  QV_TRY(SetupFacialMorpherWeights(*morpher, object, names, profile));
  // With a skin present the morpher goes ahead of it in the control list; otherwise it is simply
  // added. QV_TRY has to remain a single statement for the else to pair with this if.
  if (CBoneSkinControl* skin = BoneSkinOf(mesh))
    QV_TRY(mesh.InsertControlAhead(skin, morpher.Get()));
  else
    QV_TRY(mesh.AddControl(morpher.Get()));
  // Set only after the morpher is attached, so out keeps its former value on failure.
  out = morpher;
  return QV_OK;
}

Result SetupFacialMorphers(CNode& character, CFacialProfile& profile, CFacialWeightObject* object) {
  // The vector keeps the order of the traversal, while the set only filters repeats; iterating the
  // set instead would order meshes by address. Collecting first also means no control is added
  // during the traversal.
  std::vector<CTriMesh*> meshes;
  std::set<CTriMesh*> seen;
  for (CTriMesh* mesh : TriMeshesUnder(&character))
    if (mesh != nullptr && seen.insert(mesh).second) meshes.push_back(mesh);
  for (CTriMesh* mesh : meshes) {
    CPointer<CMorpherControl> morpher;
    // A copy, since the profile itself is passed as non-const to the same call and a reference
    // into it would follow any change made there.
    const std::vector<WString> names = profile.ExpressionControlWeightNameList;
    QV_TRY(CreateFacialMorpher(*mesh, object, names, profile, morpher));
    CPointer<CMorphData> zero;
    QV_TRY(Make(zero));
    // One zero offset per world vertex; a mesh that no update has reached
    // yet has as many as its data.
    std::size_t vertices = mesh->WorldXYZ.GetCount();
    if (vertices == 0)
      if (CGeometryData* data = mesh->GetData(0)) vertices = data->XYZ.GetCount();
    CBuffer<CVector3<float>> offsets;
    if (vertices > 0) QV_TRY(offsets.Assign(vertices, nullptr));
    QV_TRY(zero->SetVertexOffsets(offsets));
    // Fills the first of the empty placeholder targets, which belongs to the viseme range.
    QV_TRY(morpher->SetMorphTarget(0, zero.Get()));
  }
  return QV_OK;
}

Result CreateFaceLayer(CFacialWeightObject* object, const CFacialProfile& profile, CNode& bone) {
  // Stacks three layers on the bone: motion, visemes and weight-driven blend. The first argument
  // of SetLayerWeightKey is the layer index, so it must follow the insertion order; each layer
  // gets weight 1.0 at time 0.
  CPointer<CRTSLayerControl> layer;
  QV_TRY(Make(layer, kFaceLayerName));
  CPointer<CMotionClipControl> motion;
  QV_TRY(Make(motion, u"MotionChannel"));
  motion->SlaveMode = SM_DEFAULT_BASIS;
  QV_TRY(layer->InsertLayer(motion.Get()));
  QV_TRY(layer->SetLayerWeightKey(0, 0, 1.0f, false, 1));
  CPointer<CRTSClipControl> visemes;
  QV_TRY(Make(visemes, kVisemeChannelName));
  visemes->SlaveMode = SM_IDENTITY_LOCAL;
  QV_TRY(layer->InsertLayer(visemes.Get()));
  QV_TRY(layer->SetLayerWeightKey(1, 0, 1.0f, false, 1));
  CPointer<CRtsBlendControl> blend;
  QV_TRY(Make(blend, kFacialWeightBoneChannelName));
  blend->SlaveMode = SM_IDENTITY_LOCAL;
  const std::vector<WString>& names = profile.ExpressionControlWeightNameList;
  // One identity transform per name keeps both lists the same length and leaves the bone unmoved
  // by this layer until real targets are set.
  blend->SetBlendTargets(names, std::vector<CTransform<float>>(names.size(), CTransform<float>::Identity()));
  blend->WeightObject = object;
  blend->SetModified(true);
  QV_TRY(layer->InsertLayer(blend.Get()));
  QV_TRY(layer->SetLayerWeightKey(2, 0, 1.0f, false, 1));
  // Attached last, so an earlier failure leaves the bone unchanged.
  return bone.AddControl(layer.Get());
}

Result SetupFacialWeightChannels(CFacialWeightObject& object, const CFacialProfile& profile) {
  const std::vector<WString>& names = profile.ExpressionControlWeightNameList;
  // The expression channel is nested: the user keys and a clip of sub-expression keys form two
  // layers, and that layer control is in turn the only clip of the expression control given to the
  // object.
  CPointer<CFacialWeightKeyControl> user;
  QV_TRY(MakeWeightKeys(user, names, kFacialWeightUserChannelName));

  CPointer<CFacialWeightClipControl> sub;
  QV_TRY(Make(sub, kFacialWeightSubExpressionChannelName));
  CPointer<CFacialWeightKeyControl> subKeys;
  QV_TRY(MakeWeightKeys(subKeys, names, nullptr));
  QV_TRY(sub->InsertClip(subKeys.Get(), false));
  QV_TRY(sub->SetMotionClipKey(FirstClipKey()));

  CPointer<CFacialWeightLayerControl> layer;
  QV_TRY(Make(layer));
  QV_TRY(layer->InsertLayer(user.Get()));
  QV_TRY(layer->InsertLayer(sub.Get()));
  CPointer<CSingleWeightKeyControl> expressiveness;
  QV_TRY(CSingleWeightKeyControl::CreateSingleWeightKeyControl(expressiveness, 1));
  CPointer<CSingleWeightKeyControl::Curve> curve = expressiveness->GetChannelCurve(0);
  if (!curve) return QV_E_BAD_DATA;
  // Gives the single curve the value 1.0 at time 0, so there is a full-strength key from the
  // start.
  QV_TRY(SetChannelValueAtTime(*curve, 0, 1.0f, -1));
  QV_TRY(layer->AddControl(expressiveness.Get()));

  CPointer<CFacialWeightClipControl> expression;
  QV_TRY(Make(expression, kFacialWeightExpressionChannelName));
  QV_TRY(expression->InsertClip(layer.Get(), false));
  QV_TRY(expression->SetMotionClipKey(FirstClipKey()));
  QV_TRY(object.SetWeightControl(kFacialExpressionChannel, expression.Get()));

  CPointer<CFacialWeightKeyControl> blink;
  QV_TRY(MakeWeightKeys(blink, names, kFacialWeightAutoBlinkChannelName));
  QV_TRY(object.SetWeightControl(kFacialAutoBlinkChannel, blink.Get()));

  CPointer<CFacialWeightKeyControl> blendShape;
  QV_TRY(MakeWeightKeys(blendShape, names, kFacialWeightBlendShapeChannelName));
  // The channel is complete with names and curves but starts switched off.
  blendShape->Active = false;
  QV_TRY(object.SetWeightControl(kFacialBlendShapeChannel, blendShape.Get()));
  return QV_OK;
}

Result BuildCharacterFacialRig(CNode& character, CFacialProfile& profile, const std::vector<CBase*>& expressionBones) {
  CPointer<CFacialWeightObject> object;
  QV_TRY(Make(object, kFacialWeightObjectName));
  // Only the first CCharacterData in the list is used. Without one, the object keeps its own
  // default scale.
  for (CCustomData* r = character.GetCustomData(); r != nullptr; r = r->GetNext())
    if (auto* data = ObjectCast<CCharacterData>(r)) {
      QV_TRY(object->SetExpressionChannelScale(data->ScenarioWeight));
      break;
    }
  QV_TRY(character.AddControl(object.Get()));
  QV_TRY(SetupFacialMorphers(character, profile, object.Get()));
  // Entries that are not nodes are skipped without an error.
  for (CBase* b : expressionBones)
    if (auto* bone = ObjectCast<CNode>(b)) QV_TRY(CreateFaceLayer(object.Get(), profile, *bone));
  QV_TRY(SetupFacialWeightChannels(*object, profile));
  const Result r = object->UpdateRts(0);
  // Any result that is not a failure is reduced to QV_OK, so callers do not see other success
  // codes from the update.
  return Failed(r) ? r : QV_OK;
}

}  // namespace QV
