/*
 * Builds two process-wide libraries from constant tables: star shapes, and glare settings that
 * each receive a copy of the star their row names by index. The stars must exist first, so
 * building the glares starts by building them. Both live in one function-local state object, are
 * built once and are published only when complete; until then the getters return null. Angles are
 * written in degrees in the tables and stored in radians.
 */
#include "qv/renderscene/GlareLibrary.h"

#include <memory>
#include <new>

namespace QV {
namespace {

// Degrees to radians, in single precision.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

float Radians(float degrees) { return degrees * kDegreesToRadians; }

// The libraries live until the library is unloaded; the glare library is
// released before the star library (members go in reverse order).
struct Libraries {
  std::unique_ptr<std::vector<StarDefinition>> Stars;
  std::unique_ptr<std::vector<GlareDefinition>> Glares;
  std::array<RgbaColor, kChromaticAberrationColorCount> Colors{};
};

Libraries& State() {
  // Created on the first call, so the state is ready even when another static initializer asks for
  // it.
  static Libraries libraries;
  return libraries;
}

// A star whose lines share one passes, sample length and attenuation,
// spread evenly around the circle.
struct StarRow {
  const char16_t* Name;
  std::int32_t Lines;
  std::int32_t Passes;
  float SampleLength;
  float Attenuation;
  float InclinationDegrees;
  bool Rotation;
};

// A row's position is its index in the star library, and GlareRow::StarIndex counts on it. These
// rows fill 0 to 4; FillSunnyCross fills 5. Moving a row means changing the glare rows that refer
// to it.
constexpr StarRow kStarRows[] = {
    {u"Disable", 0, 0, 0.0f, 0.0f, 0.0f, false},
    {u"Cross", 4, 3, 1.0f, 0.85f, 0.0f, true},
    {u"CrossFilter", 4, 3, 1.0f, 0.95f, 0.0f, true},
    {u"snowCross", 6, 3, 1.0f, 0.96f, 20.0f, true},
    {u"Vertical", 2, 3, 1.0f, 0.96f, 0.0f, false},
};

struct GlareRow {
  const char16_t* Name;
  float Glare, Bloom, Ghost, GhostDistortion, Star;
  std::size_t StarIndex;
  float StarInclinationDegrees;
  float ChromaticAberration, AfterimageSensitivity, AfterimageRatio, AfterimageLuminance;
};

// The seventh number is the star index: the Snow Cross Filter row has 3, which is snowCross, and
// the Sunny Cross rows have 5, the star built apart from the table.
constexpr GlareRow kGlareRows[kGlareLibrarySize] = {
    {u"Disable", 0.0f, 0.0f, 0.0f, 0.01f, 0.0f, 0, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    {u"Camera", 1.5f, 1.2f, 1.0f, 0.0f, 1.0f, 1, 0.0f, 0.5f, 0.25f, 0.9f, 1.0f},
    {u"Natural Bloom", 1.5f, 1.2f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.4f, 0.85f, 0.5f},
    {u"Cheap Lens Camera", 1.25f, 2.0f, 1.5f, 0.05f, 2.0f, 1, 0.0f, 0.5f, 0.18f, 0.95f, 1.0f},
    {u"Cross Screen Filter", 1.0f, 2.0f, 1.7f, 0.0f, 1.5f, 2, 25.0f, 0.5f, 0.2f, 0.93f, 1.0f},
    {u"Spectral Cross Filter", 1.0f, 2.0f, 1.7f, 0.0f, 1.8f, 2, 70.0f, 1.5f, 0.2f, 0.93f, 1.0f},
    {u"Snow Cross Filter", 1.0f, 2.0f, 1.7f, 0.0f, 1.5f, 3, 10.0f, 0.5f, 0.2f, 0.93f, 1.0f},
    {u"Spectral Snow Cross", 1.0f, 2.0f, 1.7f, 0.0f, 1.8f, 3, 40.0f, 1.5f, 0.2f, 0.93f, 1.0f},
    {u"Sunny Cross Filter", 1.0f, 2.0f, 1.7f, 0.0f, 1.5f, 5, 0.0f, 0.5f, 0.2f, 0.93f, 1.0f},
    {u"Spectral Sunny Cross", 1.0f, 2.0f, 1.7f, 0.0f, 1.8f, 5, 45.0f, 1.5f, 0.2f, 0.93f, 1.0f},
    {u"Cine Camera Vertical Slits", 1.0f, 2.0f, 1.5f, 0.0f, 1.0f, 4, 90.0f, 0.5f, 0.2f, 0.93f, 1.0f},
    {u"Cine Camera Horizontal Slits", 1.0f, 2.0f, 1.5f, 0.0f, 1.0f, 4, 0.0f, 0.5f, 0.2f, 0.93f, 1.0f},
};

constexpr std::array<RgbaColor, kChromaticAberrationColorCount> kColors = {{
    {0.5f, 0.5f, 0.5f, 0.0f},
    {0.8f, 0.3f, 0.3f, 0.0f},
    {1.0f, 0.2f, 0.2f, 0.0f},
    {0.5f, 0.2f, 0.6f, 0.0f},
    {0.2f, 0.2f, 1.0f, 0.0f},
    {0.2f, 0.3f, 0.7f, 0.0f},
    {0.2f, 0.6f, 0.2f, 0.0f},
    {0.3f, 0.5f, 0.3f, 0.0f},
}};

void FillStar(StarDefinition& star, const StarRow& row) {
  CopyDefinitionName(star.Name, row.Name);
  star.Inclination = Radians(row.InclinationDegrees);
  star.Rotation = row.Rotation;
  star.Lines.assign(static_cast<std::size_t>(row.Lines), StarLine{});
  for (std::int32_t i = 0; i < row.Lines; ++i) {
    StarLine& line = star.Lines[static_cast<std::size_t>(i)];
    line.Passes = row.Passes;
    line.SampleLength = row.SampleLength;
    line.Attenuation = row.Attenuation;
    // The full circle is divided by the line count: six lines stand at 0, 60, 120, 180, 240 and
    // 300 degrees. A star without lines never gets here, so there is no division by zero.
    line.Inclination = Radians(static_cast<float>(i) * (360.0f / static_cast<float>(row.Lines)));
  }
}

// Eight lines every 45 degrees, the odd ones fading sooner.
void FillSunnyCross(StarDefinition& star) {
  CopyDefinitionName(star.Name, u"SunnyCross");
  star.Inclination = 0.0f;
  star.Rotation = false;
  star.Lines.assign(8, StarLine{});
  for (std::size_t i = 0; i < 8; ++i) {
    StarLine& line = star.Lines[i];
    line.Passes = 3;
    line.SampleLength = 1.0f;
    line.Attenuation = i % 2 == 0 ? 0.95f : 0.88f;
    line.Inclination = Radians(static_cast<float>(i) * 45.0f);
  }
}

}  // namespace

const WString* GlareTypeNames() {
  // The HDR key's field table passes this array on as the names of its GlareType values, so the
  // order of the entries matters.
  static const WString names[kGlareTypeCount] = {
      u"GT_Disable",           u"GT_Camera",          u"GT_CheapLens",
      u"GT_CrossScreen",       u"GT_CrossScreen_Spectral", u"GT_SnowCross",
      u"GT_SnowCross_Spectral", u"GT_SunnyCross",     u"GT_SunnyCross_Spectral",
      u"GT_CineCam_VerticalSlits", u"GT_CineCam_HorizontalSlits"};
  return names;
}

// Copies at most kDefinitionNameSize - 1 characters and always ends the name with a zero, so a
// longer name is cut. A null source gives an empty name. Characters behind the terminator keep
// their old values.
void CopyDefinitionName(DefinitionName& to, const char16_t* from) {
  std::size_t n = 0;
  if (from != nullptr)
    for (; n < kDefinitionNameSize - 1 && from[n] != u'\0'; ++n) to[n] = from[n];
  to[n] = u'\0';
}

Result StarDefinitionCopy(StarDefinition& target, const StarDefinition& source) {
  // Needed because the next step empties the target's lines, which in a self-copy would be the
  // source's lines as well.
  if (&target == &source) return QV_OK;
  target.Lines.clear();
  // Gives back the old storage before the new lines are allocated, so the two need not exist side
  // by side.
  target.Lines.shrink_to_fit();
  CopyDefinitionName(target.Name, source.Name.data());
  target.Inclination = source.Inclination;
  target.Rotation = source.Rotation;
  try {
    target.Lines = source.Lines;
  } catch (const std::bad_alloc&) {
    // On this path the target has already taken the source's name, inclination and rotation, but
    // it has no lines.
    target.Lines.clear();
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result BuildStarLibrary() {
  Libraries& state = State();
  // A second call leaves the finished library alone, so pointers handed out by GetStarLibrary stay
  // valid.
  if (state.Stars) return QV_OK;
  std::unique_ptr<std::vector<StarDefinition>> stars;
  try {
    // The work is done in a local library. If memory runs out it is dropped, the shared state
    // stays unbuilt and a later call can try again.
    stars = std::make_unique<std::vector<StarDefinition>>(kStarLibrarySize);
    for (std::size_t i = 0; i < std::size(kStarRows); ++i) FillStar((*stars)[i], kStarRows[i]);
    FillSunnyCross((*stars)[5]);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  state.Stars = std::move(stars);
  state.Colors = kColors;
  return QV_OK;
}

void BuildGlareLibrary() {
  BuildStarLibrary();
  Libraries& state = State();
  // The star builder's success is read from the state: without stars there is nothing to copy
  // from, and the glare library stays null.
  if (state.Glares || !state.Stars) return;
  std::unique_ptr<std::vector<GlareDefinition>> glares;
  try {
    glares = std::make_unique<std::vector<GlareDefinition>>(kGlareLibrarySize);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (std::size_t i = 0; i < kGlareLibrarySize; ++i) {
    const GlareRow& row = kGlareRows[i];
    GlareDefinition& g = (*glares)[i];
    CopyDefinitionName(g.Name, row.Name);
    g.GlareLuminance = row.Glare;
    g.BloomLuminance = row.Bloom;
    g.GhostLuminance = row.Ghost;
    g.GhostDistortion = row.GhostDistortion;
    g.StarLuminance = row.Star;
    // This angle belongs to the glare and is kept beside the inclination inside the copied star;
    // the two are not added here.
    g.StarInclination = Radians(row.StarInclinationDegrees);
    g.ChromaticAberration = row.ChromaticAberration;
    g.AfterimageSensitivity = row.AfterimageSensitivity;
    g.AfterimageRatio = row.AfterimageRatio;
    g.AfterimageLuminance = row.AfterimageLuminance;
    StarDefinitionCopy(g.Star, (*state.Stars)[row.StarIndex]);
  }
  state.Glares = std::move(glares);
}

const std::vector<StarDefinition>* GetStarLibrary() { return State().Stars.get(); }
const std::vector<GlareDefinition>* GetGlareLibrary() { return State().Glares.get(); }
// The colors are all zero until BuildStarLibrary has succeeded, since they are set together with
// the stars.
const std::array<RgbaColor, kChromaticAberrationColorCount>& ChromaticAberrationColors() { return State().Colors; }

}  // namespace QV
