// Every standard material of a character carries exactly one clip control
// of each of the three material kinds; the materials library keeps the
// rule, the converter gives it its step names.
#include "qv/converter/ConverterSteps.h"
#include "qv/materials/MaterialControls.h"

namespace QV::Convert {

Result EnsureMaterialLightClipControl(CNode* root) { return EnsureMaterialLightClipControls(root); }
Result EnsureMaterialTextureClipControl(CNode* root) { return EnsureMaterialTextureClipControls(root); }
Result EnsureMaterialUvClipControl(CNode* root) { return EnsureMaterialUvClipControls(root); }

}  // namespace QV::Convert
