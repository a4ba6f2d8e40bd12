// The OBJ half of an FBX-to-OBJ export: the loaded scene gets its side
// textures, is written without skin deformation, and goes to the OBJ writer.
#include <set>

#include "qv/character/BoneSkinControl.h"
#include "qv/objstream/ObjStream.h"

namespace QV {

Result ExportLoadedSceneToObj(CNode* root, const WString& fbxPath, const WString& objPath) {
  if (!root) return QV_E_BAD_DATA;
  const Result attached = AttachSideTextures(root, fbxPath, 8);
  if (StopsCaller(attached)) return attached;
  // The mesh is written as modelled: skin controls are switched off.
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CBoneSkinControl::Rtti();
  root->CollectObjects(found, filter);
  std::set<CBase*> seen;
  for (CBase* b : found) {
    if (!seen.insert(b).second) continue;
    auto* skin = static_cast<CBoneSkinControl*>(b);
    skin->Active = false;
    skin->SetModified(true);
  }
  QV_TRY(root->UpdateWorld(0, 0, 60.0f, true, 0));
  return SaveObjScene(objPath, root, ObjSaveSettings());
}

}  // namespace QV
