// The node-selection node, as far as the sprite node needs it: a node kind
// with its own class, made by its default constructor, that loads, saves
// and clones as a node. The selection behaviour comes with the selection
// controls.
#pragma once

#include "qv/scene/Node.h"

namespace QV {

class CSelNode : public CNode {
 public:
  QV_DECLARE_RTTI(rtti::CSelNode)

  CSelNode() = default;
  CSelNode(const CSelNode& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone)
};

}  // namespace QV
