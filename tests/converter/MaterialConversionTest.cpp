// The shader-variable conversion of older materials against material
// templates: renamed variables carried over by name and type, versioned
// shader names, older shader kinds, the hair and tear-line slot moves,
// template texture slots with their image files, and a second run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/foundation/Path.h"
#include "qv/materials/Materials.h"
#include "qv/materials/ShaderVars.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/shape2d/Image.h"
#include "qv/shape2d/ImageCache.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qv/shape2d/ImageRecordOps.h"

namespace QV::Convert {
namespace {

using test::Node;
using Variable = CShaderVars::CVariable;
using Floats = std::array<float, 4>;

// Points the image library at its codec folder before the first test runs; the image file test
// saves and loads PNG files through it.
class CodecEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR); }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object, so it must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CodecEnvironment);

Variable Var(std::int32_t kind, Floats value, const WString& name) {
  Variable v;
  v.Kind = kind;
  v.Value = value;
  v.Name = name;
  return v;
}

MaterialTemplateVariable TemplateVar(std::int32_t type, Floats value, const WString& name) {
  MaterialTemplateVariable v;
  v.Type = type;
  // The template keeps a plain array, so the value is copied as bytes. The size is that of the
  // target field, which relies on the field being no larger than four floats.
  std::memcpy(v.Value, value.data(), sizeof v.Value);
  v.Name = name;
  return v;
}

// An empty file name means that the slot has no image to load.
MaterialTemplateTexture Slot(std::uint8_t slot, std::int32_t value, const WString& text, const WString& file = {}) {
  return {slot, value, text, file};
}

// A character with one mesh whose standard material holds shader variables.
struct Character {
  CPointer<CNode> Root = Node(u"Character", 0x01000200u);
  CPointer<CStandardMaterial> Material{new CStandardMaterial};
  CPointer<CShaderVars> Vars{new CShaderVars};

  Character(const WString& shader, std::vector<Variable> variables, bool active = true, std::uint8_t kind = 0,
            const WString& materialName = u"Std_Skin") {
    CPointer<CTriMesh> mesh(new CTriMesh);
    mesh->SetName(u"Body");
    Root->AttachChild(mesh.Get());
    mesh->SetMaterial(Material.Get());
    Material->SetName(materialName);
    Material->LoadedPbrSubtype = kind;
    Material->SetShaderVars(Vars.Get());
    Vars->SetName(shader);
    Vars->SetVariables(variables, false);
    // Active is switched on but never explicitly off: the inactive cases rely on new shader
    // variables starting out inactive.
    if (active) Vars->SetActive(true);
  }
  Result Convert(const MaterialConversionTable& templates) { return ConvertMaterialParameters(Root.Get(), templates); }
};

MaterialTemplate SkinTemplate() {
  MaterialTemplate t;
  // The order of this list is also the order expected after a merge. The non-zero defaults make it
  // visible when a value was not carried over.
  t.Name = u"QVSkin";
  t.Variables = {TemplateVar(2, {0.1f, 0.1f, 0.1f, 0}, u"_Skin Color Range"),
                 TemplateVar(0, {0, 0, 0, 0}, u"Flip MicroNormal Y"),
                 TemplateVar(0, {0.5f, 0, 0, 0}, u"Limit IBL Specular"),
                 TemplateVar(0, {0.25f, 0, 0, 0}, u"Micro Roughness Scale"),
                 TemplateVar(0, {0.7f, 0, 0, 0}, u"NeckMult")};
  t.Textures = {Slot(10, 3, u"Detail"), Slot(11, 0x10, u"Blend")};
  return t;
}

// The merge takes the template's list and order; each older variable lands
// on its current name when the type agrees, the later of two wins, and the
// others are dropped.
TEST(MaterialConversion, MergeCarriesOlderValuesUnderTheirCurrentNames) {
  // The values tell their sources apart. Skin Color with 1 and Skin Color Range with 2 compete for
  // one current name and the later 2 stays; Limit IBL Specular comes in as 3 and is capped at 1;
  // Base Roughness has type 2 where the template has type 0, so its 9 is lost and 0.25 remains.
  Character c(u"QVSkin716", {Var(2, {1, 0, 0, 0}, u"Skin Color"), Var(0, {1, 0, 0, 0}, u"MicroNormalFlipY"),
                             Var(2, {2, 0, 0, 0}, u"Skin Color Range"), Var(0, {3, 0, 0, 0}, u"Limit IBL Specular"),
                             Var(2, {9, 0, 0, 0}, u"Base Roughness"), Var(0, {4, 0, 0, 0}, u"NeckMult"),
                             Var(0, {5, 0, 0, 0}, u"Unknown")});
  // One texture goes to slot 11, which the template lists, and one to slot 30, which it does not;
  // the first must survive and the second must go.
  CPointer<CTextureMap> kept(new CTextureMap), stray(new CTextureMap);
  ASSERT_EQ(c.Vars->SetTexture(11, kept.Get(), true), QV_OK);
  ASSERT_EQ(c.Vars->SetTexture(30, stray.Get(), true), QV_OK);
  ASSERT_EQ(c.Convert({SkinTemplate()}), QV_OK);

  EXPECT_EQ(c.Vars->NameRef(), u"QVSkin") << "the version suffix goes";
  const std::vector<Variable> want = {
      Var(2, {2, 0, 0, 0}, u"_Skin Color Range"),       // the later of the two older names
      Var(0, {1, 0, 0, 0}, u"Flip MicroNormal Y"),      // renamed
      Var(0, {1, 0, 0, 0}, u"Limit IBL Specular"),      // capped at 1
      Var(0, {0.25f, 0, 0, 0}, u"Micro Roughness Scale"),  // another type: the default stays
      Var(0, {4, 0, 0, 0}, u"NeckMult"),                // not in the skin table: its own name
  };
  EXPECT_EQ(c.Vars->Variables(), want);
  EXPECT_TRUE(c.Vars->IsActive());

  ASSERT_EQ(c.Vars->Textures().size(), 2u) << "the template's slots only";
  EXPECT_TRUE(c.Vars->HasTexture(10));
  EXPECT_EQ(c.Vars->GetTexture(10), nullptr) << "no file: an empty slot";
  EXPECT_EQ(c.Vars->GetTexture(11), kept.Get()) << "a slot the material has keeps its texture";
  EXPECT_FALSE(c.Vars->HasTexture(30));
  // The local pointer holds the last reference, so removing the slot has released the one it held.
  EXPECT_EQ(stray->GetRefCount(), 1);
  EXPECT_EQ(c.Vars->GetTextureInfo(10).Name, u"Detail");
  EXPECT_EQ(c.Vars->GetTextureFlags(10), 3);
  // Slot 11 keeps the material's texture but takes its flags from the template.
  EXPECT_EQ(c.Vars->GetTextureFlags(11), 0x10);
}

// The older shader kind names the shader (kind 3 only an unnamed one) and
// switches the variables on; inactive variables are emptied; a teeth
// material named for the tongue takes the tongue's template.
TEST(MaterialConversion, ShaderKindsAndNamesChooseTheTemplate) {
  MaterialTemplate tongue;
  tongue.Name = u"QVTongue";
  tongue.Variables = {TemplateVar(0, {}, u"Front AO")};
  MaterialTemplate hair;
  hair.Name = u"QVHair";
  hair.Variables = {TemplateVar(0, {}, u"_1st Dye Color")};
  MaterialTemplate eye;
  eye.Name = u"QVEye";
  eye.Variables = {TemplateVar(0, {}, u"_IoR")};
  const MaterialConversionTable templates = {SkinTemplate(), tongue, hair, eye};

  struct Case {
    const char* What;
    const char16_t* Shader;
    bool Active;
    std::uint8_t Kind;
    const char16_t* MaterialName;
    const char16_t* WantShader;
    bool WantActive;
    bool Merged;  // against a template, whose slots replace the material's
    std::vector<Variable> WantVariables;
  };
  // None of the older variables below has a place in the skin template, so a merge against it must
  // give exactly the template's own values, in its order.
  std::vector<Variable> skinDefaults;
  for (const MaterialTemplateVariable& v : SkinTemplate().Variables) {
    Floats value;
    std::memcpy(value.data(), v.Value, sizeof v.Value);
    skinDefaults.push_back(Var(v.Type, value, v.Name));
  }
  // One variable for each of the tongue, hair and eye templates. A merge keeps the one that fits
  // and drops the other two, so the result also shows which template was chosen.
  const std::vector<Variable> older = {Var(0, {6, 0, 0, 0}, u"Tongue Front AO"), Var(0, {7, 0, 0, 0}, u"ID0Color"),
                                       Var(0, {8, 0, 0, 0}, u"IoR")};
  // The rows differ in who names the shader. Kinds 2, 4 and 6 set the name, with 2 replacing an
  // existing one, while 3 fills in an empty name and leaves QVCustom alone. Kind 7 neither names
  // nor activates, so its variables are emptied like those of any inactive material.
  const Case cases[] = {
      {"kind 4 names the skin", u"", false, 4, u"Std_Skin", u"QVSkin", true, true, skinDefaults},
      {"kind 3 names an unnamed shader", u"", false, 3, u"Hair", u"QVHair", true, true,
       {Var(0, {7, 0, 0, 0}, u"_1st Dye Color")}},
      {"kind 3 keeps a name; no template", u"QVCustom", false, 3, u"Hair", u"QVCustom", true, false, older},
      {"kind 2 overrides the name", u"QVSkin", true, 2, u"Eye", u"QVEye", true, true,
       {Var(0, {8, 0, 0, 0}, u"_IoR")}},
      {"kind 6 on a tongue material", u"", false, 6, u"Std_Tongue", u"QVTongue", true, true,
       {Var(0, {6, 0, 0, 0}, u"Front AO")}},
      {"teeth without template", u"QVTeethGum", true, 0, u"Std_Teeth", u"QVTeethGum", true, false, older},
      {"inactive is emptied", u"QVSkin", false, 0, u"Std_Skin", u"", false, false, {}},
      {"kind 7 names nothing", u"QVEye", false, 7, u"Eye", u"", false, false, {}},
  };
  for (const Case& k : cases) {
    Character c(k.Shader, older, k.Active, k.Kind, k.MaterialName);
    // No template here lists slot 4, so its presence afterwards shows whether the slots were
    // replaced. An empty slot is enough, since what is checked is the slot and not a texture.
    ASSERT_EQ(c.Vars->SetTexture(4, nullptr, true), QV_OK);
    ASSERT_EQ(c.Convert(templates), QV_OK) << k.What;
    EXPECT_EQ(c.Vars->NameRef(), k.WantShader) << k.What;
    EXPECT_EQ(c.Vars->IsActive(), k.WantActive) << k.What;
    EXPECT_EQ(c.Vars->Variables(), k.WantVariables) << k.What;
    // The slot survives in one situation: active, and without a template. A merge drops it as
    // unlisted, and an inactive material is emptied. For the teeth row this gives true, for the
    // kind 7 row false.
    EXPECT_EQ(c.Vars->HasTexture(4), !k.Merged && k.WantActive) << k.What << ": slots follow a template";
  }
}

// A hair material that used its tangent map as a flow map moves it to the
// flow-map slot; the tear line's older slot moves to the tangent slot.
TEST(MaterialConversion, HairAndTearLineSlotsMove) {
  MaterialTemplate hair;
  hair.Name = u"QVHair";
  // Both slots are listed, so both exist after the conversion whichever of them ends up with the
  // map.
  hair.Textures = {Slot(92, 0, u"Tangent"), Slot(98, 0, u"Flow")};
  MaterialTemplate tearline;
  tearline.Name = u"QVEyeTearline";
  tearline.Variables = {TemplateVar(0, {0.3f, 0, 0, 0}, u"_Roughness")};
  tearline.Textures = {Slot(92, 1, u"Mask")};
  const MaterialConversionTable templates = {hair, tearline};

  for (float flowFlag : {1.0f, 0.0f}) {
    // The template does not list this flag, so the merge drops it. The slot move has to read it
    // before that, or the flow map would stay in the tangent slot.
    Character c(u"QVHair", {Var(0, {flowFlag, 0, 0, 0}, u"TangentMapIsFlowMap")});
    CPointer<CTextureMap> map(new CTextureMap);
    ASSERT_EQ(c.Vars->SetTexture(92, map.Get(), true), QV_OK);
    ASSERT_EQ(c.Convert(templates), QV_OK);
    ASSERT_TRUE(c.Vars->HasTexture(92));
    ASSERT_TRUE(c.Vars->HasTexture(98));
    if (flowFlag > 0) {
      EXPECT_EQ(c.Vars->GetTexture(98), map.Get());
      EXPECT_EQ(c.Vars->GetTexture(92), nullptr) << "the tangent slot stays, empty";
    } else {
      EXPECT_EQ(c.Vars->GetTexture(92), map.Get()) << "a flag of 0 leaves the map in place";
      EXPECT_EQ(c.Vars->GetTexture(98), nullptr);
    }
    EXPECT_TRUE(c.Vars->Variables().empty()) << "the hair template lists no variables";
  }

  Character c(u"QVEyeTearlineL1", {Var(0, {0.9f, 0, 0, 0}, u"Roughness")});
  CPointer<CTextureMap> mask(new CTextureMap);
  // Slot 55 is not in the tear-line template. Without the move to 92 the mask would be dropped
  // like other unlisted slots.
  ASSERT_EQ(c.Vars->SetTexture(55, mask.Get(), true), QV_OK);
  ASSERT_EQ(c.Convert(templates), QV_OK);
  EXPECT_EQ(c.Vars->NameRef(), u"QVEyeTearline");
  // The older 0.9 lands under the new name and replaces the template's 0.3.
  EXPECT_EQ(c.Vars->Variables(), (std::vector<Variable>{Var(0, {0.9f, 0, 0, 0}, u"_Roughness")}));
  EXPECT_FALSE(c.Vars->HasTexture(55));
  EXPECT_EQ(c.Vars->GetTexture(92), mask.Get());
  EXPECT_EQ(c.Vars->GetTextureFlags(92), 1);
}

std::string TempFolder() {
  // mkdtemp writes the final name into its argument, so this has to be a writable array and not a
  // pointer to a literal. The returned string is a copy and outlives it.
  char pattern[] = "/tmp/qv-material-templates-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "/tmp";
}

// A template slot's file: loaded where the template names it, found in the
// search folders when it is not there, and an empty slot when it is
// nowhere or does not load.
TEST(MaterialConversion, TemplateSlotsLoadTheirImageFiles) {
  const std::string dir = TempFolder();
  const std::string shelf = dir + "/shelf";
  ASSERT_EQ(mkdir(shelf.c_str(), 0755), 0);
  CPointer<CImage> image(new CImage(1));
  // Two pixels wide, the width checked below to show that the loaded image is this one.
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), 2, 2, 1, ImageFillColor{0.2f, 0.4f, 0.6f, 1}), QV_OK);
  ASSERT_EQ(image->SaveToFile(FromNativePath(dir + "/detail.png")), QV_OK);
  ASSERT_EQ(image->SaveToFile(FromNativePath(shelf + "/moved.png")), QV_OK);
  {
    // The file exists and has an image's name but not its content, so it gets past the search and
    // fails in loading. It is closed before the conversion, so the text is on disk by then.
    std::FILE* bad = std::fopen((dir + "/broken.png").c_str(), "wb");
    ASSERT_NE(bad, nullptr);
    std::fputs("not an image", bad);
    std::fclose(bad);
  }
  MaterialTemplate skin = SkinTemplate();
  // One slot per outcome: 1 loads from its own path; 2 names a folder that does not exist, but its
  // file name is found on the shelf; 3 is in neither place; 4 is found and can't be decoded.
  skin.Textures = {Slot(1, 0, u"Here", FromNativePath(dir + "/detail.png")),
                   Slot(2, 0, u"Moved", FromNativePath(dir + "/gone/moved.png")),
                   Slot(3, 0, u"Nowhere", FromNativePath(dir + "/nowhere.png")),
                   Slot(4, 0, u"Broken", FromNativePath(dir + "/broken.png"))};
  // The folder list is shared and outlives this test, so it is cleared again once the conversion
  // has run. The checks further down need it no longer, since the textures are loaded by then.
  MaterialTextureSearchFolders().Add(FromNativePath(shelf));
  Character c(u"QVSkin", {});
  ASSERT_EQ(c.Convert({skin}), QV_OK);
  MaterialTextureSearchFolders().Clear();

  auto* here = ObjectCast<CTextureMap>(c.Vars->GetTexture(1));
  ASSERT_NE(here, nullptr);
  ASSERT_NE(ObjectCast<CImage>(here->GetSource()), nullptr);
  EXPECT_EQ(ObjectCast<CImage>(here->GetSource())->GetRecord().Width, 2);
  auto* moved = ObjectCast<CTextureMap>(c.Vars->GetTexture(2));
  ASSERT_NE(moved, nullptr) << "found in the search folder";
  EXPECT_NE(ObjectCast<CImage>(moved->GetSource()), nullptr);
  // A file that can't be found or read does not fail the conversion, which answered QV_OK above.
  // The slot is there, with no texture in it.
  for (std::int8_t slot : {3, 4}) {
    EXPECT_TRUE(c.Vars->HasTexture(slot)) << int(slot);
    EXPECT_EQ(c.Vars->GetTexture(slot), nullptr) << int(slot);
  }
  EXPECT_EQ(c.Vars->GetTextureInfo(2).Name, u"Moved");
}

// Once converted, a second run leaves the shader variables as they are;
// the step still answers 0 while there are templates.
TEST(MaterialConversion, ASecondRunChangesNothing) {
  MaterialTemplate hair;
  hair.Name = u"QVHair";
  hair.Variables = {TemplateVar(2, {1, 1, 1, 0}, u"_1st Dye Color"), TemplateVar(0, {}, u"Mask 1st Dye by RootMap")};
  hair.Textures = {Slot(92, 0, u"Tangent"), Slot(98, 4, u"Flow")};
  const MaterialConversionTable templates = {SkinTemplate(), hair};
  // Starts unnamed and inactive with kind 3, so the first run has the most to do: name the shader,
  // switch it on, rename two variables, use up the flow-map flag and move a texture.
  Character c(u"", {Var(2, {0.5f, 0.2f, 0.1f, 0}, u"ID0Color"), Var(0, {1, 0, 0, 0}, u"TangentMapIsFlowMap"),
                    Var(0, {1, 0, 0, 0}, u"UseRootMapMaskSelectColor0")},
              false, 3, u"Hair");
  CPointer<CTextureMap> map(new CTextureMap);
  ASSERT_EQ(c.Vars->SetTexture(92, map.Get(), true), QV_OK);
  // Set well away from 1, so that the (1, 1) checked at the end can't be a left-over.
  c.Material->Roughness = {0.02f, 0.03f};
  ASSERT_EQ(c.Convert(templates), QV_OK);
  const std::vector<Variable> variables = c.Vars->Variables();
  EXPECT_EQ(variables, (std::vector<Variable>{Var(2, {0.5f, 0.2f, 0.1f, 0}, u"_1st Dye Color"),
                                              Var(0, {1, 0, 0, 0}, u"Mask 1st Dye by RootMap")}));
  // A copy and not a reference, like the variables above; otherwise the comparison after the
  // second run would check the map against itself.
  const CShaderVars::TextureMap textures = c.Vars->Textures();
  ASSERT_EQ(c.Convert(templates), QV_OK);
  EXPECT_EQ(c.Vars->NameRef(), u"QVHair");
  EXPECT_TRUE(c.Vars->IsActive());
  EXPECT_EQ(c.Vars->Variables(), variables);
  EXPECT_EQ(c.Vars->Textures(), textures);
  // The map went from slot 92 to 98 in the first run. The flag that caused the move was dropped in
  // the merge, so the second run has no reason to move anything.
  EXPECT_EQ(c.Vars->GetTexture(98), map.Get());
  EXPECT_EQ(c.Material->Roughness, (MaterialVec2{1.0f, 1.0f}));
  // An empty table is told apart from a repeat run: with templates the step answers QV_OK even
  // when nothing changes, without them QV_NOTHING.
  EXPECT_EQ(ConvertMaterialParameters(c.Root.Get(), MaterialConversionTable{}), QV_NOTHING)
      << "the kernel's empty list: nothing to do";
}

}  // namespace
}  // namespace QV::Convert
