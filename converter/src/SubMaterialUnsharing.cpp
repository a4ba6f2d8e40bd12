// Unsharing of repeated sub-materials: every place of a multi-material's
// list gets its own material object.
#include <algorithm>
#include <set>
#include <vector>

#include "qv/converter/ConverterSteps.h"
#include "qv/converter/Naming.h"
#include "qv/materials/Materials.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV::Convert {

// Gathers the multi-materials found from a node, then gives each repeated sub-material slot a
// renamed clone of its own. The gathering appends to the caller's list and skips entries already
// there. A failing clone step returns at once, leaving earlier replacements in place.
Result CollectMultiMaterials(CNode* node, std::vector<CMultiMaterial*>& list) {
  if (!node) return QV_NOTHING;
  std::vector<CBase*> found;
  CollectObjectsOfClass(node, rtti::CMultiMaterial, found, false);
  for (CBase* object : found) {
    auto* multi = static_cast<CMultiMaterial*>(object);
    if (std::find(list.begin(), list.end(), multi) == list.end()) list.push_back(multi);
  }
  return QV_OK;
}

Result CloneSharedSubMaterials(CNode* root) {
  std::vector<CMultiMaterial*> multis;
  CollectMultiMaterials(root, multis);
  for (CMultiMaterial* multi : multis) {
    std::set<WString> names;
    for (std::size_t i = 0; i < multi->GetSubMaterialCount(); ++i)
      if (const CMaterial* sub = multi->GetSubMaterial(i)) names.insert(sub->NameRef());
    // Starts empty for each multi-material, so a sub-material used once in each of two lists stays
    // shared between them.
    std::set<const CMaterial*> seen;
    for (std::size_t b = 0; b < multi->GetSubMaterialCount(); ++b) {
      CMaterial* sub = multi->GetSubMaterial(b);
      if (!sub) continue;
      // The first slot keeps the original: for slots A, B, A, A, only slots 2 and 3 go on to be
      // cloned.
      if (seen.insert(sub).second) continue;
      CloneMap map;
      CPointer<CBase> copy;
      QV_TRY(sub->CloneWithMap(copy, map, nullptr));
      auto* clone = ObjectCast<CMaterial>(copy.Get());
      if (!clone) return QV_E_FAIL;
      QV_TRY(CTelra::RemapReferencesInTree(clone, map));
      QV_TRY(multi->SetSubMaterial(b, clone));
      const WString name = MakeUniqueName(names, clone->NameRef());
      clone->SetName(name);
      clone->SetModified(true);
      // Recorded so that the next clone in this list is named against it too.
      names.insert(name);
    }
  }
  return QV_OK;
}

}  // namespace QV::Convert
