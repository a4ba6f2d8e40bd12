// The creators of the effect classes: paths, path-follow controls,
// particle systems, billboards, lens flares, drop shadows, vegetation,
// terrain and videos.
#pragma once

namespace QV {

// Registers the creators of the effect classes (once).
void RegisterEffectsClasses();

}  // namespace QV
