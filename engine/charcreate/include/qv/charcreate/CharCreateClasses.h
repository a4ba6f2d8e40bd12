// Registration of the character-creation record classes with the class
// registry.
#pragma once

namespace QV {

// Hands the creators of this subsystem's classes to the creator lists and
// registers them by class name; safe to call more than once.
void RegisterCharCreateClasses();

}  // namespace QV
