// Small builders shared by the kernel's tests.
#pragma once

#include <cstdint>

#include "qv/scene/Node.h"

namespace qvkz_test {

// A node of that name and CustomID.
inline QV::CPointer<QV::CNode> MakeNode(const char16_t* name, std::uint32_t customId) {
  QV::CPointer<QV::CNode> node(new QV::CNode);
  node->SetName(name);
  node->CustomID = customId;
  return node;
}

}  // namespace qvkz_test
