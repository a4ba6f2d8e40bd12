// The materials of an older character against the kernel's shader
// templates. Every standard material's subsurface-scatter record is brought
// into the ranges the renderer accepts; a material with active shader
// variables gets its shader's current variable list, its older values
// carried over under their current names, and the texture slots of the
// shader's template.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "StepSupport.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/foundation/FileUtil.h"
#include "qv/materials/Materials.h"
#include "qv/materials/ShaderVars.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/shape2d/ImageCache.h"

namespace QV::Convert {
namespace {

using RenameTable = std::map<WString, WString>;
using RenamePair = std::pair<const char16_t*, const char16_t*>;

// A table keyed by the older name; of two pairs with one older name the
// first counts.
RenameTable MakeTable(std::initializer_list<RenamePair> pairs) {
  RenameTable table;
  for (const auto& [from, to] : pairs) table.emplace(from, to);
  return table;
}

// The pairs of the skin and head tables: the head table holds every pair,
// the skin table those marked.
struct SkinHeadPair {
  // The older name, matched letter by letter against a material's variable. Odd spellings in these
  // tables have to stay, since a corrected key would no longer match the same variable.
  const char16_t* From;
  const char16_t* To;
  // True puts the pair into both tables, false into the head table alone.
  bool Skin;
};
// A name is looked up once and the result is not looked up again, so each pair has to lead
// straight to the current name. Several older names may share one target; which value then wins
// depends on the order of the material's variables, not on the order here.
constexpr SkinHeadPair kSkinHeadPairs[] = {
    {u"NormapMap Blend Strength", u"NormalMap Blend Strength", false},
    {u"MicroNormalFlipY", u"Flip MicroNormal Y", true},
    {u"Base Roughness", u"Micro Roughness Scale", true},
    {u"ThinScatter", u"Min SSS", true},
    {u"ThickScatter", u"Max SSS", true},
    {u"RoughEdge", u"Edge Roughness Multiplier", true},
    {u"EarMult", u"Ear Roughness Scale", false},
    {u"NeckMult", u"Neck Roughness Scale", false},
    {u"NoseMult", u"Nose Roughness Scale", false},
    {u"MouseMult", u"Mouth Roughness Scale", false},
    {u"Mouse Roughness Scale", u"Mouth Roughness Scale", false},
    {u"InnerLidMult", u"InnerLid Roughness Scale", false},
    {u"UpperLidMult", u"UpperLid Roughness Scale", false},
    {u"CheekMult", u"Cheek Roughness Scale", false},
    {u"ChinMult", u"Chin Roughness Scale", false},
    {u"ForeheadMult", u"Forehead Roughness Scale", false},
    {u"UpperLipMult", u"UpperLip Roughness Scale", false},
    {u"Head_Specular", u"_Specular", false},
    {u"Specular", u"_Specular", true},
    {u"Active Human Color", u"_Active Human Color", true},
    {u"Active Blend Map", u"_Active Blend Map", true},
    {u"Blend", u"_Blend Map Color", true},
    {u"Blend Map Color", u"_Blend Map Color", true},
    {u"Blend Map_Strength", u"_Blend Map Strength", true},
    {u"Active Color Adjustmant", u"_Active", true},
    {u"Active", u"_Active", true},
    {u"Chromophore Contribution Color", u"_Skin Color Range", true},
    {u"Skin Color", u"_Skin Color Range", true},
    {u"Skin Color Range", u"_Skin Color Range", true},
    {u"_Skin_Color_Range", u"_Skin Color Range", true},
    {u"Range", u"_Range", true},
    {u"_Skin_Preset", u"_Skin Preset", true},
    {u"Skin Present", u"_Skin Preset", true},
    {u"Skin Preset", u"_Skin Preset", true},
    {u"Hemoglobin Fraction", u"_Yellow", true},
    {u"V", u"_Yellow", true},
    {u"Yellow", u"_Yellow", true},
    {u"Melanin Blend", u"_Black", true},
    {u"LUT Area Blend", u"_Black", true},
    {u"Black", u"_Black", true},
    {u"Melanin Fraction", u"_Red", true},
    {u"U", u"_Red", true},
    {u"Red", u"_Red", true},
};

// With skin true only the marked pairs pass, so "EarMult" is left out; with skin false the
// condition holds for every pair.
RenameTable SkinHeadTable(bool skin) {
  RenameTable table;
  for (const SkinHeadPair& p : kSkinHeadPairs)
    if (p.Skin || !skin) table.emplace(p.From, p.To);
  return table;
}

// The rename table of a shader, or null for a shader without one.
const RenameTable* RenameTableOf(const WString& shader) {
  // The tables are built on the first call and live until the program ends, so the returned
  // pointer and the names inside the table stay valid for the callers that keep them during a
  // merge.
  static const RenameTable kSkin = SkinHeadTable(true);
  static const RenameTable kHead = SkinHeadTable(false);
  // Gum, tongue and flesh names fall together here because the teeth and the tongue shader share
  // this one table and use the same current names.
  static const RenameTable kTeeth = MakeTable({
      {u"MicroNormalFlipY", u"Flip MicroNormal Y"},
      {u"GumTongue MicroNormal Tiling", u"MicroNormal Tiling"},
      {u"GumTongue MicroNormal Strength", u"MicroNormal Strength"},
      {u"Flesh MicroNormal Tiling", u"MicroNormal Tiling"},
      {u"Flesh MicroNormal Strength", u"MicroNormal Strength"},
      {u"Teeth Diffuse Brightness", u"Teeth Brightness"},
      {u"GumsTongue Brightness", u"_Brightness"},
      {u"GumsTongue Scatter", u"_Scatter"},
      {u"Flesh Brightness", u"_Brightness"},
      {u"Flesh Scatter", u"_Scatter"},
      {u"Flesh Desaturation", u"_Desaturation"},
      {u"Brightness", u"_Brightness"},
      {u"Scatter", u"_Scatter"},
      {u"Desaturation", u"_Desaturation"},
      {u"TeethGums Front AO", u"Front AO"},
      {u"TeethGums Back AO", u"Back AO"},
      {u"TeethGums Front Roughness", u"Front Roughness"},
      {u"TeethGums Back Roughness", u"Back Roughness"},
      {u"TeethGums Front Specular", u"Front Specular"},
      {u"TeethGums Back Specular", u"Back Specular"},
      {u"Tongue Front AO", u"Front AO"},
      {u"Tongue Back AO", u"Back AO"},
      {u"Tongue Front Roughness", u"Front Roughness"},
      {u"Tongue Back Roughness", u"Back Roughness"},
      {u"Tongue Front Specular", u"Front Specular"},
      {u"Tongue Back Specular", u"Back Specular"},
  });
  static const RenameTable kEye = MakeTable({{u"Sclera Scale", u"Sclera UV Radius"}, {u"IoR", u"_IoR"}});
  static const RenameTable kTearline = MakeTable({{u"Roughness", u"_Roughness"}});
  static const RenameTable kEyeOcclusion = MakeTable({
      {u"Perimeter Blur", u"_Expand"},
      {u"Expand", u"_Expand"},
      {u"Blur Top Range", u"Top Blur Range"},
      {u"Blur Top Range Contrast", u"Top Blur Contrast"},
      {u"Blur Bottom Range", u"Bottom Blur Range"},
      {u"Blur Bottom Range Contrast", u"Bottom Blur Contrast"},
      {u"Blur Bottom", u"Bottom Blur Range"},
      {u"Blur Bottom Exponent", u"Bottom Blur Contrast"},
      {u"Blur Outer Corner Range", u"Outer Corner Blur Range"},
      {u"Blur Outer Corner Range Contrast", u"Outer Corner Blur Contrast"},
      {u"Blur Outer Conner Range", u"Outer Corner Blur Range"},
      {u"Blur Outer Conner Range Contrast", u"Outer Corner Blur Contrast"},
      {u"Blur Outer Corner", u"Outer Corner Blur Range"},
      {u"Blur Outer Corner Exponent", u"Outer Corner Blur Contrast"},
      {u"Duct Range Position", u"Tear Duct Position"},
      {u"Duct Shift", u"Tear Duct Position"},
      {u"Duct Contrast", u"Tear Duct Contrast"},
      {u"Duct Strength", u"Tear Duct Contrast"},
      {u"Duct Shadow Offset", u"Tear Duct Shadow Offset"},
      {u"Shadow Amount", u"Shadow Strength"},
      {u"Shadow Top Exponent", u"Shadow Top Range"},
      {u"Shadow Bottom Exponent", u"Shadow Bottom Range"},
      {u"Shadow Inner Corner Exponent", u"Shadow Inner Corner Range"},
      {u"Shadow Outer Corner Exponent", u"Shadow Outer Corner Range"},
      {u"Shadow2 Amount", u"Shadow2 Strength"},
      {u"Shadow2 Top Exponent", u"Shadow2 Top Range"},
      {u"Depth", u"Depth Offset"},
      {u"Inner Corner", u"Inner Corner Offset"},
      {u"Duct Vert Offset", u"Inner Corner Offset"},
      {u"Top", u"Top Offset"},
      {u"Top Vert Offset", u"Top Offset"},
      {u"Bottom", u"Bottom Offset"},
      {u"Bottom Vert Offset", u"Bottom Offset"},
      {u"Outer Corner", u"Outer Corner Offset"},
      {u"Corner Vert Offset", u"Outer Corner Offset"},
  });
  static const RenameTable kHair = MakeTable({
      {u"ID0Color", u"_1st Dye Color"},
      {u"ID0BlendMode", u"_1st BlendMode"},
      {u"SelectColorByID0", u"_1st Dye Strength"},
      {u"ID0 Range Min Middle Max", u"_1st Dye Distribution from Grayscale"},
      {u"UseRootMapMaskSelectColor0", u"Mask 1st Dye by RootMap"},
      {u"InvertRootMapToMask0", u"Invert 1st Dye RootMap Mask"},
      {u"ID1Color", u"_2nd Dye Color"},
      {u"ID1BlendMode", u"_2nd BlendMode"},
      {u"SelectColorByID1", u"_2nd Dye Strength"},
      {u"ID1 Range Min Middle Max", u"_2nd Dye Distribution from Grayscale"},
      {u"UseRootMapMaskSelectColor1", u"Mask 2nd Dye by RootMap"},
      {u"InvertRootMapToMask1", u"Invert 2nd Dye RootMap Mask"},
      {u"BlackColorTangentOffset", u"BlackColor Reflection Offset"},
      {u"WhiteColorTangentOffset", u"WhiteColor Reflection Offset"},
      {u"DiffuseLightingNormalDirIsFromTangent", u"No Back Face Triangles"},
  });
  // The key is the plain shader name. A name that still has its version suffix would find no
  // table, which is why the suffix is taken off before the merge.
  static const std::map<WString, const RenameTable*> kByShader = {
      {u"QVSkin", &kSkin},        {u"QVHead", &kHead},         {u"QVTeethGum", &kTeeth},
      {u"QVTongue", &kTeeth},     {u"QVEye", &kEye},           {u"QVEyeTearline", &kTearline},
      {u"QVEyeOcclusion", &kEyeOcclusion}, {u"QVHair", &kHair},
  };
  const auto it = kByShader.find(shader);
  return it == kByShader.end() ? nullptr : it->second;
}

// Shader names that older content keeps with a version suffix.
WString WithoutVersionSuffix(const WString& shader) {
  // Only these three names are changed; every other name, the empty one included, comes back as it
  // was given.
  if (shader == u"QVHead716") return u"QVHead";
  if (shader == u"QVSkin716") return u"QVSkin";
  if (shader == u"QVEyeTearlineL1") return u"QVEyeTearline";
  return shader;
}

// The shader an older material's shader kind stands for; empty for none.
WString ShaderOfLegacyKind(std::uint8_t kind) {
  // An empty result tells the caller to keep the name the shader variables already have.
  switch (kind) {
    case 2: return u"QVEye";
    case 3: return u"QVHair";
    case 4: return u"QVSkin";
    case 5: return u"QVHead";
    case 6: return u"QVTeethGum";
    default: return WString();
  }
}

// Texture slots with a fixed role.
constexpr std::int8_t kHairFlowSlot = 98;
// Used for two shaders: the hair's tangent map leaves this slot when it serves as a flow map, and
// the tear line's texture arrives in it.
constexpr std::int8_t kHairTangentSlot = 92;
constexpr std::int8_t kTearlineSlot = 55;

// Templates number their slots unsigned, the shader variables signed. A slot above 127 turns
// negative, 200 into -56 for example, so every comparison between the two has to go through this
// conversion.
std::int8_t SlotChannel(std::uint8_t slot) { return static_cast<std::int8_t>(slot); }

// A negative lobe becomes 0 and one above 2 becomes 2, so -0.5 gives 0 and 3 gives 2. A tiny
// positive value enters the clamp too but comes out unchanged.
float ClampLobe(float lobe) { return lobe < 1e-5f || lobe > 2.0f ? std::clamp(lobe, 0.0f, 2.0f) : lobe; }

void RepairScatter(CStandardMaterial& m) {
  m.Roughness[0] = ClampLobe(m.Roughness[0]);
  if (m.FalloffColor.z > 1.0f) m.FalloffColor.z = 1.0f;
  m.Roughness[1] = ClampLobe(m.Roughness[1]);
  // A value out of range is replaced by the middle, not moved to the nearest limit: 1.2 and 0 both
  // become 0.5, while exactly 1 stays.
  if (m.Lerp > 1.0f || m.Lerp < 1e-5f) m.Lerp = 0.5f;
  // The sum is tested after both lobes are clamped. Lobes of -1 and 1 become 0 and 1 and are kept,
  // whereas the unclamped sum of 0 would have reset them. Lobes of 0.02 and 0.05 add up to 0.07,
  // so both are set to 1.
  if (m.Roughness[0] + m.Roughness[1] < 0.1f) m.Roughness = {1.0f, 1.0f};
  // The material is marked as modified even when all its values were already in range.
  m.SetModified(true);
}

void Rename(CShaderVars& vars, const WString& shader) {
  if (vars.NameRef() != shader) vars.SetName(shader);
}

// The template's variables in the shader variables' form, each taking the
// value of the last older variable that lands on it under its current name
// with the same type.
std::vector<CShaderVars::CVariable> MergeVariables(const MaterialTemplate& shader,
                                                   const std::vector<CShaderVars::CVariable>& older) {
  // The template decides the number, order and types of the result. An older variable without a
  // place in it is dropped, and a template variable that no older one reaches keeps the template's
  // value.
  std::vector<CShaderVars::CVariable> merged(shader.Variables.size());
  for (std::size_t i = 0; i < merged.size(); ++i) {
    merged[i].Kind = shader.Variables[i].Type;
    // The size is that of the destination, so the template's value must hold at least as many
    // bytes.
    std::memcpy(merged[i].Value.data(), shader.Variables[i].Value, sizeof(merged[i].Value));
    merged[i].Name = shader.Variables[i].Name;
  }
  const RenameTable* renames = RenameTableOf(shader.Name);
  for (const CShaderVars::CVariable& old : older) {
    // Points either at the older variable's own name or into the static rename table; both outlive
    // the loop pass, so no string is copied.
    const WString* name = &old.Name;
    if (renames)
      if (const auto it = renames->find(old.Name); it != renames->end()) name = &it->second;
    const auto target = std::find_if(merged.begin(), merged.end(), [&](const CShaderVars::CVariable& v) {
      // The type has to match as well, since the raw value is copied without conversion. On a
      // mismatch the template's value stands.
      return v.Name == *name && v.Kind == old.Kind;
    });
    if (target == merged.end()) continue;
    // A later variable overwrites an earlier one. For a skin, "V" with 0.2 followed by "Yellow"
    // with 0.6 leaves 0.6 in "_Yellow"; in the opposite order 0.2 remains, provided both have the
    // target's type.
    target->Value = old.Value;
    // The limit applies to carried-over values only: an older 1.8 becomes 1, while a template's
    // own value is not touched.
    if (*name == u"Limit IBL Specular") target->Value[0] = std::min(target->Value[0], 1.0f);
  }
  return merged;
}

// An older hair material that used its tangent map as a flow map keeps it
// in the flow-map slot; the tangent slot stays, empty.
void MoveHairFlowMap(CShaderVars& vars, const std::vector<CShaderVars::CVariable>& older) {
  // A flow map the material already has takes precedence, and the tangent map then stays where it
  // is.
  if (vars.HasTexture(kHairFlowSlot)) return;
  // The flag is read from the older list under its older name, because the merged list holds only
  // what the template declares.
  const auto flag = std::find_if(older.begin(), older.end(),
                                 [](const CShaderVars::CVariable& v) { return v.Name == u"TangentMapIsFlowMap"; });
  if (flag == older.end() || !(flag->Value[0] > 0.0f)) return;
  CPointer<CMaterialBase> map(vars.GetTexture(kHairTangentSlot));
  if (!map) return;
  vars.SetTexture(kHairFlowSlot, map.Get(), true);
  vars.SetTexture(kHairTangentSlot, nullptr, false);
}

// The tear line's older texture slot moves to the tangent slot.
void MoveTearlineTexture(CShaderVars& vars) {
  // An empty or absent slot ends the move here, so a texture already in the tangent slot is not
  // overwritten with nothing.
  CPointer<CMaterialBase> map(vars.GetTexture(kTearlineSlot));
  if (!map) return;
  vars.SetTexture(kHairTangentSlot, map.Get(), true);
  // Unlike the hair's tangent slot, which stays as an empty one, this slot is removed altogether.
  vars.RemoveTexture(kTearlineSlot);
}

// A template's texture slot the material lacks: without a file an empty
// slot; otherwise a texture map of the file's image (looked for in the
// search folders when it is not where the template says), or an empty slot
// when the image does not load. Without a texture map, no slot.
void AddTemplateSlot(CShaderVars& vars, const MaterialTemplateTexture& entry) {
  const std::int8_t slot = SlotChannel(entry.Slot);
  if (entry.File.empty()) {
    vars.SetTexture(slot, nullptr, true);
    return;
  }
  const WString path =
      FileExists(entry.File) ? entry.File : ResolveMissingFile(entry.File, MaterialTextureSearchFolders(), u"", true);
  CPointer<CTextureMap> map(new (std::nothrow) CTextureMap);
  if (!map) return;
  CPointer<CImage> image;
  // A missing or unreadable image is not an error of the conversion: the slot is still created,
  // empty, and the remaining slots are handled as usual.
  if (Failed(LoadCachedImage(path, true, image)) || !image) {
    vars.SetTexture(slot, nullptr, true);
    return;
  }
  map->SetSource(image.Get());
  // The map records the path the image was loaded from, which differs from the template's path
  // when the search found the file elsewhere.
  map->SourcePath = path;
  vars.SetTexture(slot, map.Get(), true);
}

// Works in three passes: missing slots are added, every template slot gets its flags and name, and
// slots the template does not know are removed. Textures the material already has in known slots
// are kept.
void ApplyTemplateSlots(CShaderVars& vars, const MaterialTemplate& shader) {
  for (const MaterialTemplateTexture& entry : shader.Textures)
    if (!vars.HasTexture(SlotChannel(entry.Slot))) AddTemplateSlot(vars, entry);
  for (const MaterialTemplateTexture& entry : shader.Textures) {
    // Flags and name come from the template for slots the material brought along as well, so older
    // settings there are overwritten.
    vars.SetTextureFlags(SlotChannel(entry.Slot), entry.Value);
    vars.SetTextureName(SlotChannel(entry.Slot), entry.Text);
  }
  // The channels are collected first and removed afterwards, because removing one inside the loop
  // would change the container being walked.
  std::vector<std::int8_t> unknown;
  for (const auto& slot : vars.Textures()) {
    const auto channel = slot.first;
    const bool known = std::any_of(shader.Textures.begin(), shader.Textures.end(),
                                   [&](const MaterialTemplateTexture& e) { return SlotChannel(e.Slot) == channel; });
    if (!known) unknown.push_back(channel);
  }
  for (const std::int8_t channel : unknown) vars.RemoveTexture(channel);
}

// The shader name is settled first, from suffix, legacy kind and material name, because the
// template, the rename table and the texture moves are all chosen by it. Only then are the
// variables merged and the slots adjusted.
void ConvertShaderVariables(CStandardMaterial& material, const MaterialConversionTable& templates) {
  CShaderVars* vars = material.GetShaderVars();
  if (vars == nullptr) return;
  Rename(*vars, WithoutVersionSuffix(vars->NameRef()));
  const std::uint8_t kind = material.LoadedPbrSubtype;
  // Kind 3 only fills in an empty name, so a hair material that already names a shader keeps it.
  // For the other known kinds the shader of the kind replaces whatever name was there.
  if (kind == 3) {
    if (vars->NameRef().empty()) Rename(*vars, u"QVHair");
  } else if (const WString shader = ShaderOfLegacyKind(kind); !shader.empty()) {
    Rename(*vars, shader);
  }
  // Has to come before the test below, or an older material of these kinds with inactive variables
  // would be emptied instead of converted.
  if (kind >= 2 && kind <= 6) vars->SetActive(true);
  // An inactive record stays on the material but loses its name, textures and variables, and no
  // template is applied to it.
  if (!vars->IsActive()) {
    Rename(*vars, WString());
    vars->ClearTextures();
    vars->SetVariables({}, true);
    return;
  }
  // Legacy kind 6 yields the teeth shader for the tongue too, so the material's name tells them
  // apart. "_Tongue" may stand anywhere in it but has to match in case: "Std_Tongue" becomes
  // QVTongue, "Std_tongue" does not.
  if (vars->NameRef() == u"QVTeethGum" && material.NameRef().find(u"_Tongue") != WString::npos)
    Rename(*vars, u"QVTongue");
  const auto shader = std::find_if(templates.begin(), templates.end(),
                                   [&](const MaterialTemplate& t) { return t.Name == vars->NameRef(); });
  // Without a template of that name the variables and textures stay as they are, though the name
  // and the active state may already have changed above.
  if (shader == templates.end()) return;
  // Taken as a copy, since the merge and the hair step both need the older values and the list
  // itself is replaced below.
  const std::vector<CShaderVars::CVariable> older = vars->Variables();
  std::vector<CShaderVars::CVariable> merged = MergeVariables(*shader, older);
  if (shader->Name == u"QVHair") MoveHairFlowMap(*vars, older);
  vars->SetVariables(merged, true);
  // The move has to precede the template slots. Afterwards the older slot could already be gone as
  // unknown to the template, and its texture with it.
  if (shader->Name == u"QVEyeTearline") MoveTearlineTexture(*vars);
  // Runs last so that textures moved above count as present and are not replaced by the template's
  // own files.
  ApplyTemplateSlots(*vars, *shader);
}

}  // namespace

// Hands out the one shared list by reference, so folders are added by changing the result. They
// have to be in place before the materials are converted, since the list is read whenever a
// template's file is not at its given path.
CArrayList<WString>& MaterialTextureSearchFolders() {
  static CArrayList<WString> folders;
  return folders;
}

Result ConvertMaterialParameters(CNode* root, const MaterialConversionTable& templates) {
  // An empty template table skips the whole step, the scatter repair included, and is tested
  // before the root, so a null root is reported only when there are templates.
  if (templates.empty()) return QV_NOTHING;
  if (!root) return QV_E_BAD_DATA;
  std::vector<CStandardMaterial*> materials;
  // Each material is listed once even when several meshes share it, so none is converted twice in
  // one run.
  QV_TRY(CollectDistinctInto(*root, materials));
  for (CStandardMaterial* m : materials) {
    // The repair applies to every material, also to those without shader variables, which the
    // conversion below leaves alone.
    RepairScatter(*m);
    ConvertShaderVariables(*m, templates);
  }
  return QV_OK;
}

}  // namespace QV::Convert
