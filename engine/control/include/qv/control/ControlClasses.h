// Creators of the animation control classes.
#pragma once

namespace QV {

// Hands the creators of the control classes to the creator lists and enters
// them into the class-creator map; later calls do nothing.
void RegisterControlClasses();

}  // namespace QV
