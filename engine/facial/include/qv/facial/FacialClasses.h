// Registration of the morph and facial classes with the class registry.
#pragma once

namespace QV {

// Hands the creators of this subsystem's classes to the creator lists and
// registers them by class name; safe to call more than once.
void RegisterFacialClasses();

}  // namespace QV
