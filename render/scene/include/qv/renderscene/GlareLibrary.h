// The glare types a scene's HDR settings name, and the constant library of
// glare and star definitions behind them: how strongly the glare effect
// draws bloom, ghosts, star streaks and afterimages for one kind of lens or
// filter, and how the streak lines of each star are laid out. The library
// is built once when the library loads and is only read afterwards, by a
// renderer outside this library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

enum EGlareType : std::int32_t {
  GT_Disable = 0,
  GT_Camera = 1,
  GT_CheapLens = 2,
  GT_CrossScreen = 3,
  GT_CrossScreen_Spectral = 4,
  GT_SnowCross = 5,
  GT_SnowCross_Spectral = 6,
  GT_SunnyCross = 7,
  GT_SunnyCross_Spectral = 8,
  GT_CineCam_VerticalSlits = 9,
  GT_CineCam_HorizontalSlits = 10,
};
inline constexpr std::int32_t kGlareTypeCount = 11;
// The value names of EGlareType, in value order.
const WString* GlareTypeNames();

// Room for a definition's name: 255 units and the terminating NUL.
inline constexpr std::size_t kDefinitionNameSize = 256;
using DefinitionName = std::array<char16_t, kDefinitionNameSize>;

// Copies units until the source's NUL or until 255 were copied; the copy is
// always NUL-terminated. A null source gives an empty name.
void CopyDefinitionName(DefinitionName& to, const char16_t* from);

// One light-streak line of a star; the inclination in radians.
struct StarLine {
  std::int32_t Passes = 0;
  float SampleLength = 0.0f;
  float Attenuation = 0.0f;
  float Inclination = 0.0f;
};

// A star: its streak lines, turned by the inclination (radians).
struct StarDefinition {
  DefinitionName Name{};
  std::vector<StarLine> Lines;
  float Inclination = 0.0f;
  bool Rotation = false;

  std::int32_t LineCount() const { return static_cast<std::int32_t>(Lines.size()); }
};

// Deep copy of a star definition; 0x80000002 when the lines cannot be
// allocated (the target then keeps its name and no lines).
Result StarDefinitionCopy(StarDefinition& target, const StarDefinition& source);

// A glare: the strengths of its parts and a copy of one star of the star
// library.
struct GlareDefinition {
  DefinitionName Name{};
  float GlareLuminance = 0.0f;
  float BloomLuminance = 0.0f;
  float GhostLuminance = 0.0f;
  float GhostDistortion = 0.0f;
  float StarLuminance = 0.0f;
  float StarInclination = 0.0f;  // radians
  float ChromaticAberration = 0.0f;
  float AfterimageSensitivity = 0.0f;
  float AfterimageRatio = 0.0f;
  float AfterimageLuminance = 0.0f;
  StarDefinition Star;
};

inline constexpr std::size_t kStarLibrarySize = 6;
inline constexpr std::size_t kGlareLibrarySize = 12;
using RgbaColor = std::array<float, 4>;
inline constexpr std::size_t kChromaticAberrationColorCount = 8;

// Builds the star library and the chromatic-aberration colours once; a
// later call answers 0 and changes nothing. 0x80000002 when the library
// cannot be allocated (it stays absent).
Result BuildStarLibrary();
// Builds the star library, then the glare library once (not without the
// star library).
void BuildGlareLibrary();

// The libraries, or null while they are absent.
const std::vector<StarDefinition>* GetStarLibrary();
const std::vector<GlareDefinition>* GetGlareLibrary();
const std::array<RgbaColor, kChromaticAberrationColorCount>& ChromaticAberrationColors();

}  // namespace QV
