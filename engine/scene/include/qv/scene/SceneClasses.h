// Creators of the scene graph's classes.
#pragma once

namespace QV {

// Hands the creators of the scene graph's classes to the creator lists and
// enters them into the class-creator map; later calls do nothing.
void RegisterSceneClasses();

}  // namespace QV
