// The creators of the effect classes: paths, path-follow controls and
// particle systems.
#pragma once

namespace QV {

// Registers the creators of the effect classes (once).
void RegisterEffectsClasses();

}  // namespace QV
