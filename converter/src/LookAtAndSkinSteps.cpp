// The look-at steps of a character (the generation behind the placeholder
// of copied look-at data, an offset channel on every look-at control) and
// the old name of the materials' wrinkle-data controls.
#include <set>
#include <vector>

#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/control/ConstraintOffsetControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/facial/Wrinkle.h"
#include "qv/materials/Materials.h"
#include "qv/object/Helpers.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {

Result RetagNonStdLookAtGeneration(CNode* root) {
  if (!root) return QV_NOTHING;
  auto* profile = ObjectCast<CAvatarProfile>(FindObjectOfClass(root, rtti::CAvatarProfile));
  if (!profile || profile->Generation != u"NonStdLookAtDataCopyFromHXBase") return QV_NOTHING;
  // The content line is told by the body mesh's vertex count.
  CNode* character = root->GetObjectRoot();
  if (!character) character = root;
  const WString bodyName = u"HX_Game_Body";
  ObjectFilter filter;
  filter.Name = &bodyName;
  filter.Rtti = &rtti::CTriMesh;
  std::vector<CBase*> bodies;
  character->CollectObjectsIf(bodies, character->CustomID, filter);
  auto* body = bodies.empty() ? nullptr : static_cast<CTriMesh*>(bodies.front());
  // A body without geometry data counts as another line.
  const CGeometryData* data = body ? body->GetData(0) : nullptr;
  const WString generation = data && data->XYZ.GetCount() == 1897 ? u"Pormelt" : u"Gruvane";
  profile->SetGeneration(generation, generation);
  return QV_OK;
}

Result AddLookAtOffsetChannels(CNode* root) {
  if (!root) return QV_OK;
  const WString name = u"LookAtOffsetChannel";
  for (CLookAtControl* look : CollectDistinct<CLookAtControl>(*root)) {
    if (FindNamedControl<CConstraintOffsetControl>(look, name, true)) continue;
    CPointer<CConstraintOffsetControl> offset;
    QV_TRY(CConstraintOffsetControl::Create(offset, 2));
    offset->SetName(name);
    offset->SetModified(true);
    (void)look->AddControl(offset.Get());
  }
  return QV_OK;
}

Result RenameSkinMaskWrinkleControls(CNode* root) {
  if (!root) return QV_OK;
  std::set<CBase*> materials;
  QV_TRY(CollectObjectsOfClass(root, rtti::CStandardMaterial, materials));
  const WString oldName = u"SkinMask";
  for (CBase* m : materials) {
    auto* material = static_cast<CStandardMaterial*>(m);
    if (auto* wrinkle = FindNamedControl<CWrinkleDataControl>(material, oldName, true)) {
      wrinkle->SetName(u"WrinkleDataControl");
      wrinkle->SetModified(true);
    }
  }
  return QV_OK;
}

}  // namespace QV::Convert
