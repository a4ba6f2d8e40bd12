// The rebake of a character's keyframe animation, rest pose, skin bind pose
// and morph targets after the local transforms of some of its bones change,
// given as a callback from a bone's recorded world matrix to its new local
// transform. The world shape of every mesh stays where it was.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {

class CMorpherControl;
class CNode;
class CTriMesh;

namespace Convert {

// A bone, the world matrix it had, and its new local transform (the
// identity when called).
using LocalTransformCallback = std::function<Result(CNode& bone, const CMatrix4<float>& world, CTransform<float>& local)>;

// A mesh's morph targets kept in world space while the skeleton changes:
// per morpher, per target, the mesh's world positions with that target
// alone at full weight.
class CMorphWorldKeeper {
 public:
  // 1 and nothing kept when the mesh has no morpher.
  Result Keep(CTriMesh& mesh);
  // Turns the kept positions into target offsets through the mesh's current
  // skin (or world matrix); 1 for an empty keeper. The keeper is empty
  // afterwards; on a failure it keeps its data.
  Result Restore(CTriMesh* mesh);

  CTriMesh* Mesh = nullptr;
  std::vector<CMorpherControl*> Morphers;
  std::vector<std::vector<CBuffer<CVector3<float>>>> Targets;
};

// 0 rebaked; 1 when the character has no bone root; or the first failure.
// The head (humanoid identifier 15 of the map) and every bone outside its
// subtree stop inheriting their parents' scale.
Result RebakeToBindPose(CNode* root, const std::map<WString, std::int32_t>& hikMap,
                        const LocalTransformCallback& callback);

}  // namespace Convert
}  // namespace QV
