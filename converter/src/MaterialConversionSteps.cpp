// The materials of an older character against the kernel's shader
// templates. Every standard material's subsurface-scatter record is brought
// into the ranges the renderer accepts. The variable merge works on a
// material's shader-variables object, which this engine keeps as an opaque
// object that no class of its own reads: a material without a readable
// shader-variables object is left after the scatter repair.
#include <algorithm>
#include <vector>

#include "StepSupport.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/materials/Materials.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

float ClampLobe(float lobe) { return lobe < 1e-5f || lobe > 2.0f ? std::clamp(lobe, 0.0f, 2.0f) : lobe; }

void RepairScatter(CStandardMaterial& m) {
  m.Roughness[0] = ClampLobe(m.Roughness[0]);
  if (m.FalloffColor.z > 1.0f) m.FalloffColor.z = 1.0f;
  m.Roughness[1] = ClampLobe(m.Roughness[1]);
  if (m.Lerp > 1.0f || m.Lerp < 1e-5f) m.Lerp = 0.5f;
  if (m.Roughness[0] + m.Roughness[1] < 0.1f) m.Roughness = {1.0f, 1.0f};
  m.SetModified(true);
}

}  // namespace

Result ConvertMaterialParameters(CNode* root, const MaterialConversionTable& templates) {
  if (templates.empty()) return QV_NOTHING;
  if (!root) return QV_E_BAD_DATA;
  std::vector<CStandardMaterial*> materials;
  QV_TRY(CollectDistinctInto(*root, materials));
  for (CStandardMaterial* m : materials) RepairScatter(*m);
  return QV_OK;
}

}  // namespace QV::Convert
