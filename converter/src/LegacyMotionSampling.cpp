// Sampling of the older motion layout before stage 1 rebuilds the channels.
#include "qv/converter/ConverterSteps.h"

#include "qv/scene/Node.h"

namespace QV::Convert {

Result SampleLegacyCharacterMotion(CNode* root, KernelLoadMaps& cache, MeshWorldSnapshot& snapshot, float fps) {
  if (!root) return QV_E_BAD_DATA;
  const WString manRootName = u"ManRoot";
  if (const CSpatial* manRoot = root->FindChild(&manRootName, &rtti::CNode, false, false)) {
    const CNode* holder = static_cast<const CNode*>(manRoot);
    for (std::size_t i = 0; i < holder->GetChildCount(); ++i) {
      const CSpatial* child = holder->GetChild(i);
      if (!child || !child->IsKindOf(rtti::CNode)) return QV_E_BAD_DATA;
    }
  } else if (root->GetCustomIdCategory() != 0x01000000u) {
    return QV_E_INVALID_ARG;
  }
  return QV_NOTHING;
}

}  // namespace QV::Convert
