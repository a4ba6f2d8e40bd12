// Shared builders of the converter tests.
#pragma once

#include "qv/scene/Node.h"

namespace QV::Convert::test {

// A named node of the given CustomID, attached to the parent when one is given.
inline CPointer<CNode> Node(const WString& name, std::uint32_t kind, CNode* parent = nullptr) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = kind;
  if (parent) parent->AttachChild(n.Get());
  return n;
}

}  // namespace QV::Convert::test
