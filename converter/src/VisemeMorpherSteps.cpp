// The facial morpher that lip-sync drives: a character whose body mesh has
// one lends a copy, reduced to a single neutral target, to each of its
// other meshes that lacks one; a character without one gets a morpher built
// from its facial profile to copy from.
#include <new>
#include <vector>

#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/FacialProfile.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/FacialRig.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

const WString kMorpherName = kFacialMorpherName;

CMorpherControl* FacialMorpherOf(CTelra* object) { return FindNamedControl<CMorpherControl>(object, kMorpherName, true); }

// A new morpher laid out for the profile's expression weights; 1 when the
// morpher already has a weight layer.
Result BuildCtsVisemeMorpher(CMorpherControl& morpher, CFacialWeightObject* object, const std::vector<WString>& names,
                             CFacialProfile& profile) {
  if (FindControlOfClass<CMorphWeightLayerControl>(&morpher)) return QV_NOTHING;
  QV_TRY(SetupFacialMorpherWeights(morpher, object, names, profile));
  morpher.SetModified(true);
  return QV_OK;
}

Result BuildPrototype(CNode* root, CPointer<CMorpherControl>& out) {
  CPointer<CMorpherControl> morpher(new (std::nothrow) CMorpherControl);
  if (!morpher) return QV_E_OUT_OF_MEMORY;
  CFacialWeightObject* object = root->GetControl() ? FindControlOfClass<CFacialWeightObject>(root) : nullptr;
  if (!object) return QV_E_BAD_DATA;
  CFacialProfile* profile = nullptr;
  QV_TRY(FindConvertibleFacialProfile(root, profile));
  const std::vector<WString> names = profile->ExpressionControlWeightNameList;
  QV_TRY(BuildCtsVisemeMorpher(*morpher, object, names, *profile));
  out = morpher;
  return QV_OK;
}

std::size_t WorldVertexCount(CTriMesh& mesh) {
  if (!mesh.IsWorldXYZUpdated()) mesh.UpdateWorldXYZ(false);
  std::size_t count = mesh.WorldXYZ.GetCount();
  if (count == 0)
    if (CGeometryData* data = mesh.GetData(0)) count = data->XYZ.GetCount();
  return count;
}

// The prototype's copy for one mesh: on, out of any chain, without bases,
// its target slots empty but for a neutral "V_None" in slot 0, placed ahead
// of the mesh's bone skin.
Result GiveMeshMorpherCopy(CTriMesh& mesh, const CMorpherControl& prototype) {
  CPointer<CBase> copy;
  CloneMap map;
  QV_TRY(prototype.CloneWithMap(copy, map, nullptr));
  CPointer<CMorpherControl> clone(ObjectCast<CMorpherControl>(copy.Get()));
  if (!clone) return QV_E_OUT_OF_MEMORY;
  clone->Active = true;
  clone->SetNextControl(nullptr);
  clone->SetModified(true);
  QV_TRY(clone->ClearMorphBases());
  for (std::size_t i = 0; i < clone->GetMorphTargetCount(); ++i) QV_TRY(clone->SetMorphTarget(i, nullptr));
  QV_TRY(clone->UpdateVertexCount());
  CPointer<CMorphData> none(new (std::nothrow) CMorphData);
  if (!none) return QV_E_OUT_OF_MEMORY;
  none->SetName(u"V_None");
  none->SetModified(true);
  CBuffer<CVector3<float>> offsets;
  if (const std::size_t count = WorldVertexCount(mesh); count > 0) QV_TRY(offsets.Assign(count, nullptr));
  QV_TRY(none->SetVertexOffsets(offsets));
  if (clone->GetMorphTargetCount() == 0)
    QV_TRY(clone->AddMorphTarget(none.Get()));
  else
    QV_TRY(clone->SetMorphTarget(0, none.Get()));
  if (CBoneSkinControl* skin = FindControlOfClass<CBoneSkinControl>(&mesh)) return mesh.InsertControlAhead(skin, clone.Get());
  return mesh.AddControl(clone.Get());
}

// The mesh's own object search for a facial morpher (exactly the class).
bool HasFacialMorpher(CTriMesh& mesh) {
  ObjectFilter filter;
  filter.Name = &kMorpherName;
  filter.Rtti = &rtti::CMorpherControl;
  return mesh.FindObject(filter) != nullptr;
}

bool TakesMorpherCopy(const CTriMesh& mesh, std::uint32_t characterType) {
  const CNode* parent = ObjectCast<CNode>(mesh.GetParent());
  if (!parent) return false;
  const std::uint32_t type = parent->CustomID & 0xFFFFFF00u;
  return type == 0x0F000600u || type == 0x0F000700u || type == characterType;
}

}  // namespace

Result AddCtsVisemeMorphers(CNode* root, CNode* /*unused*/) {
  if (!root) return QV_NOTHING;
  const std::uint32_t type = root->CustomID & 0xFFFFFF00u;
  if (type != 0x01000200u && type != 0x01000400u) return QV_NOTHING;
  auto* avatar = ObjectCast<CAvatarProfile>(FindObjectOfClass(root, rtti::CAvatarProfile));
  if (!avatar) return QV_E_BAD_DATA;
  CMorpherControl* prototype = nullptr;
  if (CTriMesh* body = FirstInOwnObject<CTriMesh>(root, avatar->BodyMeshName))
    prototype = FacialMorpherOf(body);
  else
    prototype = FindFacialMorpher(root);
  std::vector<CTriMesh*> meshes;
  QV_TRY(CollectDistinctInto(*root, meshes));
  CPointer<CMorpherControl> built;
  for (CTriMesh* mesh : meshes) {
    if (!TakesMorpherCopy(*mesh, type)) continue;
    if (HasFacialMorpher(*mesh)) continue;
    // A morpher is built only for a mesh that takes a copy of it: a
    // character none of whose meshes lacks one needs no weight object.
    if (!prototype) {
      QV_TRY(BuildPrototype(root, built));
      prototype = built.Get();
    }
    QV_TRY(GiveMeshMorpherCopy(*mesh, *prototype));
  }
  return QV_OK;
}

}  // namespace QV::Convert
