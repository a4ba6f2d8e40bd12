// Collections of the kernel's operations: objects of one class in a subtree,
// each once.
#include <algorithm>

#include "qv/kernel/KZKernel.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

template <class T>
void CollectUnique(std::vector<T*>& list, CNode* root, const WString* name) {
  if (!root) return;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &T::Rtti();
  filter.Name = name;
  root->CollectObjects(found, filter);
  for (CBase* object : found) {
    T* typed = static_cast<T*>(object);
    if (std::find(list.begin(), list.end(), typed) == list.end()) list.push_back(typed);
  }
}

}  // namespace

void CollectUniqueNodes(std::vector<CNode*>& list, CNode* root, const WString* name) {
  CollectUnique(list, root, name);
}

void CollectUniqueTriMeshes(std::vector<CTriMesh*>& list, CNode* root, const WString* name) {
  CollectUnique(list, root, name);
}

}  // namespace QV
