#include "qv/object/Helpers.h"

#include "qv/object/Catalogue.h"

namespace QV {

Result CollectObjectsOfClass(CBase* start, const CRtti& record, std::vector<CBase*>& out, bool allowDuplicates,
                             const ObjectFilter& filter) {
  if (!start) return QV_NOTHING;
  ObjectFilter f = filter;
  f.Rtti = &record;
  std::vector<CBase*> found;
  start->CollectObjects(found, f);
  for (CBase* o : found)
    if (allowDuplicates || std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
  return QV_OK;
}

Result CollectObjectsOfClass(CBase* start, const CRtti& record, std::set<CBase*>& out, const ObjectFilter& filter) {
  if (!start) return QV_NOTHING;
  ObjectFilter f = filter;
  f.Rtti = &record;
  std::vector<CBase*> found;
  start->CollectObjects(found, f);
  out.insert(found.begin(), found.end());
  return QV_OK;
}

CBase* FindObjectOfClass(CBase* start, const CRtti& record, const ObjectFilter& filter) {
  if (!start) return nullptr;
  ObjectFilter f = filter;
  f.Rtti = &record;
  return start->FindObject(f);
}

Result CollectTriMeshesToList(CBase* node, std::vector<CBase*>& out, bool allowDuplicates) {
  return CollectObjectsOfClass(node, rtti::CTriMesh, out, allowDuplicates);
}

Result CollectTriMeshes(CBase* node, std::set<CBase*>& out) { return CollectObjectsOfClass(node, rtti::CTriMesh, out); }

Result CollectSpatials(CBase* node, std::vector<CBase*>& out, bool allowDuplicates) {
  ObjectFilter f;
  f.Derived = true;
  return CollectObjectsOfClass(node, rtti::CSpatial, out, allowDuplicates, f);
}

Result CollectMorpherControls(CBase* control, std::vector<CBase*>& out, bool allowDuplicates) {
  return CollectObjectsOfClass(control, rtti::CMorpherControl, out, allowDuplicates);
}

CBase* FindNodeByName(CBase* object, const WString& name) {
  ObjectFilter f;
  f.Name = &name;
  return FindObjectOfClass(object, rtti::CNode, f);
}

CBase* FindFacialProfile(CBase* object) { return FindObjectOfClass(object, rtti::CFacialProfile); }

CBase* FindCharacterData(CBase* object) { return FindObjectOfClass(object, rtti::CCharacterData); }

}  // namespace QV
