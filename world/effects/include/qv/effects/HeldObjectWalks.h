// The object walks of the world objects that hold further objects by
// counted reference (height map, grass, water, sky, terrain, trees, tree
// instances, billboards and lens flares): the base class's answer first,
// then each held object's, in the order in which Derived::Held() lists them
// (non-null ones).
#pragma once

#include <vector>

#include "qv/object/Protocol.h"

namespace QV {

template <class Derived, class Base>
class THeldObjectWalks : public Base {
 public:
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CollectSave, HasCustom)

 protected:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace QV
