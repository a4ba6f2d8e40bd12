// The particle step: a particle node's particle system shows and hides
// with the node.
#include "qv/converter/ConverterSteps.h"

#include "qv/effects/Particles.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV::Convert {

Result SyncParticlesHide(CNode* node) {
  if (node == nullptr) return QV_E_BAD_DATA;
  auto* particles = ObjectCast<CParticles>(FindObjectOfClass(node, rtti::CParticles));
  if (particles == nullptr) return QV_E_BAD_DATA;
  particles->SetHide(node->IsHide);
  return QV_OK;
}

}  // namespace QV::Convert
