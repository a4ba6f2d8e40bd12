// Keying a standard material through its clip channels, and the material
// lookups of the exporters: the standard materials of an object and the
// image of a texture channel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/materials/Materials.h"

namespace QV {

class CBase;
class CImage;

// Sets a key at the time on the clip of the material's first light (or
// texture) clip channel that is defined there, the latest such clip at or
// before the time, in that clip's own time. 0x80050000 for a null material,
// 0x80050003 without the clip channel, 0x80000005 when no clip can take the
// key. The texture variant marks the material modified.
Result SetMaterialLightKeyAtTime(CStandardMaterial* material, QVTime time, const Rgb& ambient, const Rgb& diffuse,
                                 const Rgb& specular, float shininess, float shineStrength, float selfIllum,
                                 float opacity, std::int32_t transitionType, float strength);
Result SetMaterialTextureKeyAtTime(CStandardMaterial* material, QVTime time,
                                   const std::array<float, TC_COUNT>& weights, std::int32_t transitionType,
                                   float strength);
// The same for the UV placement of one texture channel, through the UV clip
// channel.
Result SetMaterialUvKeyAtTime(CStandardMaterial* material, std::int32_t textureChannel, QVTime time,
                              const float translate[2], const float scale[2], float rotate,
                              std::int32_t transitionType, float strength);

// The standard materials of an object: for a node, those under each of its
// object roots (itself included) whose CustomID type is not 0x13000000, in
// order, once per root; for another spatial its own, each once.
// 0x80000005 for a null object or one that is no spatial.
Result CollectStandardMaterials(CBase* object, std::vector<CStandardMaterial*>& out);

// The image of the material's texture in the channel when that texture is a
// texture map holding an image (for channel 8 also a normal-bump texture
// whose normal map holds one); `out` is left as it was otherwise.
// 0x80000005 for a null material.
Result GetTextureImage(const CStandardMaterial* material, std::uint32_t channel, CImage*& out);

}  // namespace QV
