// The creators of the scene-setting classes.
#pragma once

namespace QV {

// Builds the glare library and enters the creators of the scene, its water,
// sky and light records, the HDR control, the image layer, the IBL image
// controls, the VXGI object and the GI controls (once).
void RegisterRenderSceneClasses();

}  // namespace QV
