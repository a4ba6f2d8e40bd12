/*
 * Adds the objects a class holds to the object walks of its base. The derived class supplies
 * Held(), and these methods combine the Base result with that list, which they ask for anew on
 * each call. In a search Base goes first, so its match wins over a held one.
 */
#include "qv/effects/HeldObjectWalks.h"

#include "WorldObjectSupport.h"
#include "qv/effects/Billboard.h"
#include "qv/effects/Environment.h"
#include "qv/effects/Grass.h"
#include "qv/effects/HeightMap.h"
#include "qv/effects/LensFlare.h"
#include "qv/effects/Tree.h"
#include "qv/effects/TreeInstance.h"

namespace QV {

template <class Derived, class Base>
CBase* THeldObjectWalks<Derived, Base>::FindObject(const ObjectFilter& filter) {
  if (CBase* found = Base::FindObject(filter)) return found;
  return held::Find(self().Held(), filter);
}

template <class Derived, class Base>
void THeldObjectWalks<Derived, Base>::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  Base::CollectObjects(out, filter);
  held::Collect(self().Held(), out, filter);
}

template <class Derived, class Base>
bool THeldObjectWalks<Derived, Base>::MarkByIdSet(const ObjectIdSet& ids) {
  return held::Mark(*this, Base::MarkByIdSet(ids), self().Held(), ids);
}

template <class Derived, class Base>
void THeldObjectWalks<Derived, Base>::ClearMarks() {
  Base::ClearMarks();
  held::ClearMarks(self().Held());
}

template <class Derived, class Base>
Result THeldObjectWalks<Derived, Base>::CollectForSave(CIoStream& stream, void* context) {
  const Result base = Base::CollectForSave(stream, context);
  // A base result of QV_NOTHING ends the walk just as a failure does, so the held objects are then
  // not collected.
  if (Failed(base) || base == QV_NOTHING) return base;
  return held::CollectForSave(self().Held(), stream, context);
}

template <class Derived, class Base>
bool THeldObjectWalks<Derived, Base>::HasCustomData() const {
  return !self().Held().empty() || Base::HasCustomData();
}

// The method bodies are visible only in this source file, so a new derived class needs its own
// line here or it will not link.
template class THeldObjectWalks<CHeightMap, CSpatial>;
template class THeldObjectWalks<CGrass, CSpatial>;
template class THeldObjectWalks<CWater, CTelra>;
template class THeldObjectWalks<CSky, CTelra>;
template class THeldObjectWalks<CTerrain, CTelra>;
template class THeldObjectWalks<CTree, CTelra>;
template class THeldObjectWalks<CBillboard, CGeometry>;
template class THeldObjectWalks<CLensFlare, CSpatial>;
template class THeldObjectWalks<CTreeInstance, CSpatial>;

}  // namespace QV
