// The INI files of the data folder, written by hand: the cloth-layer order
// and the characterization bone map of the older-motion conversion.
#pragma once

#include <string>

namespace QVData {

// One section per cloth slot: the slots of the same kind with a lower number
// lie inside it; shoes over the innermost lower layer, gloves over nothing
// else.
std::string CollisionOrderIni();

// "MapA" for the source skeleton of the older motion, "MapB" for the target
// skeleton: bone name = humanoid-IK bone id name.
std::string CharacterizeBoneMapIni();

}  // namespace QVData
