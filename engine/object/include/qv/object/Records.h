// The record classes of the object model, and the hand-over of their
// creators to the registration lists.
#pragma once

#include "qv/object/CustomData.h"

namespace QV {

// Provides the creators of every class this library builds.
void ProvideObjectModelCreators();

}  // namespace QV
