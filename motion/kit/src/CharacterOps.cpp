/*
 * Computes a signed heading from two rotations, recognises bone nodes that carry just one mesh,
 * and stores a root name in a node's character data.
 */
#include "qv/motion/CharacterOps.h"

#include <cmath>

#include "qv/character/CharacterData.h"
#include "qv/foundation/Vector3.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/scene/Node.h"

namespace QV {

// Takes the forward direction (0, -1, 0) into the basis frame and flattens it onto the xy plane.
// The result is in radians, from -pi to pi: a flattened direction of (1, 0, 0) gives +pi/2 and
// (-1, 0, 0) gives -pi/2.
float HeadingAboutUp(const CMatrix3<float>& basis, const CMatrix3<float>& rotation) {
  constexpr float kPi = 3.14159265358979f;
  const CVector3<float> f(0.0f, -1.0f, 0.0f);
  CMatrix3<float> inverse;
  basis.Inverse(inverse);
  CVector3<float> d = (inverse * rotation).Transform(f);
  if (d.Length() != 0.0f) d.Normalize();
  CVector3<float> h(d.x, d.y, 0.0f);
  if (h.Length() != 0.0f) h.Normalize();
  const float dot = f.Dot(h);
  // Rounding can push the dot product just past 1 or -1, where acos would return NaN.
  const float angle = dot >= 1.0f ? 0.0f : dot <= -1.0f ? kPi : std::acos(dot);
  // Close to 0 or pi the sign of z is mere noise, so the angle is returned unsigned.
  if (angle < 1e-5f || angle > kPi - 1e-5f) return angle;
  const float z = f.x * h.y - f.y * h.x;  // z of f x h
  return z < 0.0f ? -angle : angle;
}

bool IsBoneWithSingleMesh(const CNode* node) {
  if (node == nullptr) return false;
  auto* parent = ObjectCast<CNode>(node->GetParent());
  if (parent == nullptr || (node->CustomID != parent->CustomID && node->CustomID != 0x13000000u)) return false;
  return node->GetChildCount() == 1 && node->GetChild(0) != nullptr && node->GetChild(0)->IsKindOf(rtti::CTriMesh);
}

Result SetCharRootName(CNode* node, const WString& name) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  CCharacterData* data = GetCharacterDataOf(node);
  if (data == nullptr) return QV_NOTHING;
  data->CharRootName = name;
  data->SetModified(true);
  return QV_OK;
}

}  // namespace QV
