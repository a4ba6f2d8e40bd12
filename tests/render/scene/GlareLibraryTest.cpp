// The glare and star library: the star lines laid around the circle, the
// glare rows with the star each copies, the colour table, building twice,
// and name copies cut at 255 units.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qv/renderscene/GlareLibrary.h"
#include "qv/renderscene/RenderSceneClasses.h"

namespace QV {
namespace {

// The tables below are written in degrees while the library holds radians, so expected angles go
// through this factor: 90 * kRad is about 1.5708. The products are rounded floats, which is why
// angles are compared with EXPECT_FLOAT_EQ and not for exact equality.
constexpr float kRad = 3.1415927f / 180.0f;

// Reads up to the first zero unit, so whatever lies behind the terminator in the fixed array does
// not count. The array must hold a terminator.
std::u16string NameOf(const DefinitionName& name) { return std::u16string(name.data()); }

// Registers the classes before asking for the library, so a test that starts with this call does
// not depend on another test having run first.
const std::vector<StarDefinition>& Stars() {
  RegisterRenderSceneClasses();  // builds the libraries at load
  const auto* stars = GetStarLibrary();
  EXPECT_NE(stars, nullptr);
  return *stars;
}

TEST(GlareLibrary, StarLinesAreSpreadAroundTheCircle) {
  const auto& stars = Stars();
  // Ends the test on a wrong count, because the rows below index the vector directly.
  ASSERT_EQ(stars.size(), kStarLibrarySize);
  struct Case {
    std::size_t Index;
    const char16_t* Name;
    // One expected angle per line. An empty list means a star without lines, and the Attenuation
    // of such a row is then not compared.
    std::vector<float> LineDegrees;
    float Attenuation;
    float InclinationDegrees;
    bool Rotation;
  } cases[] = {
      {0, u"Disable", {}, 0.0f, 0, false},
      {1, u"Cross", {0, 90, 180, 270}, 0.85f, 0, true},
      {2, u"CrossFilter", {0, 90, 180, 270}, 0.95f, 0, true},
      {3, u"snowCross", {0, 60, 120, 180, 240, 300}, 0.96f, 20, true},
      {4, u"Vertical", {0, 180}, 0.96f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index);
    const StarDefinition& s = stars[c.Index];
    EXPECT_EQ(NameOf(s.Name), c.Name);
    EXPECT_FLOAT_EQ(s.Inclination, c.InclinationDegrees * kRad);
    EXPECT_EQ(s.Rotation, c.Rotation);
    // Has to stop on a mismatch: the loop after it indexes s.Lines by the expected count.
    ASSERT_EQ(s.LineCount(), static_cast<std::int32_t>(c.LineDegrees.size()));
    for (std::size_t i = 0; i < c.LineDegrees.size(); ++i) {
      EXPECT_EQ(s.Lines[i].Passes, 3);
      EXPECT_EQ(s.Lines[i].SampleLength, 1.0f);
      EXPECT_EQ(s.Lines[i].Attenuation, c.Attenuation);
      EXPECT_FLOAT_EQ(s.Lines[i].Inclination, c.LineDegrees[i] * kRad);
    }
  }
  const StarDefinition& sunny = stars[5];
  EXPECT_EQ(NameOf(sunny.Name), u"SunnyCross");
  ASSERT_EQ(sunny.LineCount(), 8);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(sunny.Lines[i].Attenuation, i % 2 ? 0.88f : 0.95f) << i;
    EXPECT_FLOAT_EQ(sunny.Lines[i].Inclination, 45.0f * i * kRad) << i;
  }
}

TEST(GlareLibrary, GlareRowsCarryACopyOfTheirStar) {
  const auto& stars = Stars();
  const auto* glares = GetGlareLibrary();
  ASSERT_NE(glares, nullptr);
  ASSERT_EQ(glares->size(), kGlareLibrarySize);
  // name, star, star inclination (degrees), chromatic aberration, ghost distortion
  struct Row {
    const char16_t* Name;
    // Index into the star library of the star this row copies.
    std::size_t Star;
    // The glare row's own star inclination, kept apart from the one inside the star: Snow Cross
    // Filter has 10 degrees here while its star, number 3, has 20.
    float StarDegrees;
    float Chromatic;
    float GhostDistortion;
  } rows[kGlareLibrarySize] = {
      {u"Disable", 0, 0, 0.5f, 0.01f},
      {u"Camera", 1, 0, 0.5f, 0.0f},
      {u"Natural Bloom", 0, 0, 0.0f, 0.0f},
      {u"Cheap Lens Camera", 1, 0, 0.5f, 0.05f},
      {u"Cross Screen Filter", 2, 25, 0.5f, 0.0f},
      {u"Spectral Cross Filter", 2, 70, 1.5f, 0.0f},
      {u"Snow Cross Filter", 3, 10, 0.5f, 0.0f},
      {u"Spectral Snow Cross", 3, 40, 1.5f, 0.0f},
      {u"Sunny Cross Filter", 5, 0, 0.5f, 0.0f},
      {u"Spectral Sunny Cross", 5, 45, 1.5f, 0.0f},
      {u"Cine Camera Vertical Slits", 4, 90, 0.5f, 0.0f},
      {u"Cine Camera Horizontal Slits", 4, 0, 0.5f, 0.0f},
  };
  for (std::size_t i = 0; i < kGlareLibrarySize; ++i) {
    SCOPED_TRACE(i);
    const GlareDefinition& g = (*glares)[i];
    EXPECT_EQ(NameOf(g.Name), rows[i].Name);
    EXPECT_FLOAT_EQ(g.StarInclination, rows[i].StarDegrees * kRad);
    EXPECT_EQ(g.ChromaticAberration, rows[i].Chromatic);
    EXPECT_EQ(g.GhostDistortion, rows[i].GhostDistortion);
    // Row 5, for example, points at star 2, so its copy must be named CrossFilter and have four
    // lines of attenuation 0.95.
    const StarDefinition& star = stars[rows[i].Star];
    EXPECT_EQ(NameOf(g.Star.Name), NameOf(star.Name));
    ASSERT_EQ(g.Star.LineCount(), star.LineCount());
    // Two empty vectors may both return a null data pointer, so separate storage can be shown just
    // for stars that have lines. Rows 0 and 2 copy the star without lines and skip this check.
    if (!star.Lines.empty()) {
      EXPECT_NE(g.Star.Lines.data(), star.Lines.data()) << "a copy of its own";
    }
    for (std::size_t l = 0; l < star.Lines.size(); ++l)
      EXPECT_EQ(g.Star.Lines[l].Attenuation, star.Lines[l].Attenuation);
  }
  // Row 3 stands for the luminance and afterimage values, which the table above leaves out.
  const GlareDefinition& cheap = (*glares)[3];
  EXPECT_EQ(cheap.GlareLuminance, 1.25f);
  EXPECT_EQ(cheap.BloomLuminance, 2.0f);
  EXPECT_EQ(cheap.GhostLuminance, 1.5f);
  EXPECT_EQ(cheap.StarLuminance, 2.0f);
  EXPECT_EQ(cheap.AfterimageSensitivity, 0.18f);
  EXPECT_EQ(cheap.AfterimageRatio, 0.95f);
  EXPECT_EQ(cheap.AfterimageLuminance, 1.0f);
  EXPECT_EQ((*glares)[2].AfterimageLuminance, 0.5f);

  const auto& colors = ChromaticAberrationColors();
  EXPECT_EQ(colors[0], (RgbaColor{0.5f, 0.5f, 0.5f, 0.0f}));
  EXPECT_EQ(colors[4], (RgbaColor{0.2f, 0.2f, 1.0f, 0.0f}));
  EXPECT_EQ(colors[7], (RgbaColor{0.3f, 0.5f, 0.3f, 0.0f}));

  // A second build changes nothing.
  const StarDefinition* before = stars.data();
  // The getters hand out the library's own storage, so a rebuild that reallocated the vector would
  // leave references such as stars and glares dangling. Comparing the data pointer shows that the
  // elements stayed where they were.
  EXPECT_EQ(BuildStarLibrary(), QV_OK);
  BuildGlareLibrary();
  EXPECT_EQ(GetStarLibrary()->data(), before);
  EXPECT_EQ(GetGlareLibrary(), glares);
}

TEST(GlareLibrary, NamesAreCutAt255UnitsAndCopiesAreDeep) {
  const std::u16string longName(300, u'x');
  DefinitionName name;
  // Filled with a visible character so that the terminator has to come from the copy itself; a
  // copy without one would let NameOf read on into the question marks.
  name.fill(u'?');
  CopyDefinitionName(name, longName.c_str());
  EXPECT_EQ(NameOf(name), longName.substr(0, 255));
  // A null source gives an empty name and must not leave the 255 units of the previous copy
  // readable.
  CopyDefinitionName(name, nullptr);
  EXPECT_EQ(NameOf(name), u"");

  const StarDefinition& cross = Stars()[1];
  StarDefinition copy;
  // Starts with more lines than the source has, so the copy must shrink the list from nine to four
  // and not just overwrite the front.
  copy.Lines.resize(9);
  ASSERT_EQ(StarDefinitionCopy(copy, cross), QV_OK);
  EXPECT_EQ(NameOf(copy.Name), u"Cross");
  ASSERT_EQ(copy.LineCount(), 4);
  EXPECT_EQ(copy.Rotation, true);
  EXPECT_FLOAT_EQ(copy.Lines[3].Inclination, 270 * kRad);
  // A copy that cleared the target before reading the source would lose its lines here, since both
  // are the same object.
  EXPECT_EQ(StarDefinitionCopy(copy, copy), QV_OK);
  EXPECT_EQ(copy.LineCount(), 4) << "copying onto itself keeps the lines";
}

}  // namespace
}  // namespace QV
