/*
 * Keeps a shader's named variables and its textures by channel, and carries them through copying,
 * cloning, loading and saving. Texture data sits in two maps with the same channel keys:
 * TextureList holds the material, InfoList its name and flags, and adding or removing a channel
 * touches both. Loading takes two passes: Load reads the variables and notes the channels in
 * PendingChannels, then ResolveReferences hands out the referenced textures in that same order.
 * Operations on the object tree combine the CTelra part with the textures listed by HeldTextures.
 * CVariable::Fields() gives Load and Save one common layout for a variable.
 */
#include "qv/materials/ShaderVars.h"

#include <new>

#include "MaterialSupport.h"

namespace QV {

using namespace material_support;

namespace {

// The variable names of older material data, by shader subtype, in stored
// order. The spellings are the stored ones.
const std::vector<WString>* LegacyNameTable(std::uint8_t subtype) {
  // Position is the key in these lists: value i of an old record takes name i, so entries must not
  // be sorted, inserted or respelled. Value 0 of subtype 2, for example, becomes "Eye Corner
  // Darkness Color".
  static const std::vector<WString> kEye = {
      u"Eye Corner Darkness Color", u"Is Left Eye", u"Shadow Hardness", u"Shadow Radius", u"IoR",
      u"Iris Refraction OnOff", u"Iris Cloudy Color", u"Iris Depth Scale", u"Iris Color", u"Iris Color Brightness",
      u"Iris Inner Color", u"Iris Inner Scale", u"Iris Concavity Power", u"Iris Concavity Scale", u"Iris Roughness",
      u"Iris UV Radius", u"Limbus Dark Scale", u"Limbus Pow", u"Limbus UV Width Color", u"Limbus UV Width Shading",
      u"Pupil Scale", u"Sclera Flatten Normal", u"ScleraBrightness", u"Sclera Normal UV Scale",
      u"Scelera Roughness", u"Sclera Scale", u"Eye IBL Scale", u"Eye IBL Specular Clamp"};
  static const std::vector<WString> kHair = {u"TangentVectorColor",     u"Diffuse_Strength",
                                             u"Specular_Strength",      u"Transmission_Strength",
                                             u"Secondary_Specular_Strength", u"Hair_IBL_Scale",
                                             u"Hair_IBL_Specular_Clamp"};
  static const std::vector<WString> kSkin = {
      u"MicroNormal Tiling", u"MicroNormal Strength", u"MicroNormalFlipY", u"Base Roughness", u"CheekMult",
      u"ChinMult", u"EarMult", u"ForeheadMult", u"InnerLidMult", u"MouseMult", u"NeckMult", u"NoseMult",
      u"RoughEdge", u"Roughness Mouth Cavity", u"UpperLidMult", u"UpperLipsMult", u"VariationRough0",
      u"VariationRough1", u"LidScatter", u"UpperLidScatter", u"ThinScatter", u"ThickScatter", u"MouthScatter",
      u"Base Specular Value", u"Skin IBL Scale", u"Skin IBL Specular Clamp"};
  static const std::vector<WString> kTeeth = {
      u"Teeth Edge Color", u"Teeth MicroNormalFlipY", u"Teeth MicroNormal Tiling", u"Teeth MicroNormal Strength",
      u"Teeth Diffuse Brightness", u"Teeth Specular", u"Teeth Roughness Back", u"Teeth Roughness", u"Teeth Scatter",
      u"GumTongue MicroNormal Tiling", u"GumTongue MicroNormal Strength", u"GumsTongue Brightness",
      u"GumsTongue Color Compensation", u"GumsTongue Specular", u"GumsTongue Roughness", u"GumsTongue Scatter",
      u"TeethGumsTongue IBL Scale", u"TeethGumsTongue IBL Specular Clamp"};
  static const std::vector<WString> kEyeOcclusion = {
      u"Blur Color", u"B", u"Blur Bottom", u"Blur Bottom Exponent", u"Blur Outer Corner",
      u"Blur Outer Corner Exponent", u"Blur Size", u"Bottom Vent Offset", u"Corner Vent Offset", u"Depth Offset",
      u"Duct Scale", u"Duct Shift", u"Duct Transmition Power", u"Duct Vent Offset", u"Fade Distance", u"Opecity",
      u"Opecity Power", u"Perimeter Blur", u"Shadow Amount", u"Shadow Bottom", u"Shadow Bottom Exponent",
      u"Shadow Inner Corner", u"Shadow Inner Corner Exponent", u"Shadow Outer Corner",
      u"Shadow Outer Corner Exponent", u"Shadow Top", u"Shadow Top Exponent", u"Top Vert Offset"};
  // Subtypes 4 and 5 share one list. A subtype without a list gives nullptr, on which
  // SetLegacyVariables leaves the object as it was. The lists are function statics, so the
  // returned pointer stays valid after the call.
  switch (subtype) {
    case 2: return &kEye;
    case 3: return &kHair;
    case 4:
    case 5: return &kSkin;
    case 6: return &kTeeth;
    case 7: return &kEyeOcclusion;
    default: return nullptr;
  }
}

}  // namespace

// Load and Save both go through this one table, so the order of its rows is the stored order of a
// variable. Moving or adding a row changes the record for both and makes existing data read
// wrongly.
const TFieldTable<CShaderVars::CVariable>& CShaderVars::CVariable::Fields() {
  static const TFieldTable<CVariable> table(nullptr, {
                                                         Field<&CVariable::Kind>(u"Kind"),
                                                         Field<&CVariable::Value>(u"Value"),
                                                         Field<&CVariable::Name>(u"Name"),
                                                     });
  return table;
}

// The pointers in TextureList are copied, so the copy holds the same texture objects as the
// source. PendingChannels is left out because it has meaning only between Load and
// ResolveReferences. Refresh starts as true whatever the source had.
CShaderVars::CShaderVars(const CShaderVars& other)
    : CTelra(other),
      CRenderResHolder(other),
      Active(other.Active),
      VariableList(other.VariableList),
      TextureList(other.TextureList),
      InfoList(other.InfoList),
      Refresh(true) {}

// ---------------------------------------------------------------- operations

void CShaderVars::SetLegacyVariables(std::uint8_t subtype, const std::vector<CLegacyValue>& values) {
  const std::vector<WString>* names = LegacyNameTable(subtype);
  if (names == nullptr) return;
  // The shorter side decides: subtype 3 has 7 names, so 10 values give 7 variables and 5 values
  // give 5.
  const std::size_t n = std::min(names->size(), values.size());
  try {
    // When the list cannot grow, the method returns before Active is set, so an object does not
    // become active on a list that was not filled.
    VariableList.resize(n);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Stored kind 3 becomes 2 and every other kind becomes 0.
    VariableList[i].Kind = values[i].Kind == 3 ? 2 : 0;
    VariableList[i].Value = values[i].Value;
    VariableList[i].Name = (*names)[i];
  }
  Active = true;
}

void CShaderVars::SetVariables(const std::vector<CVariable>& variables, bool mark) {
  // A caller may pass this object's own list, for instance after editing it in place. The copy is
  // then skipped, but the object is still marked as modified.
  if (&variables != &VariableList) VariableList = variables;
  SetModified(true);
  if (mark) Refresh = true;
}

// With create false this only replaces: a channel without an entry answers QV_E_FAIL and nothing
// is added. A null texture is accepted and leaves an empty entry, which the other methods have to
// expect.
Result CShaderVars::SetTexture(std::int8_t channel, CMaterialBase* texture, bool create) {
  const auto it = TextureList.find(channel);
  if (it == TextureList.end() && !create) return QV_E_FAIL;
  TextureList[channel].Reset(texture);
  // try_emplace adds a default info for a new channel but keeps the name and flags of a channel
  // that already had them, so exchanging a texture does not lose them.
  InfoList.try_emplace(channel);
  Changed();
  return QV_OK;
}

Result CShaderVars::SetTextureName(std::int8_t channel, const WString& name) {
  // Checked first because InfoList[channel] would otherwise create an info entry for a channel
  // that has no texture.
  if (!HasTexture(channel)) return QV_E_FAIL;
  InfoList[channel].Name = name;
  return QV_OK;
}

Result CShaderVars::SetTextureFlags(std::int8_t channel, std::int32_t flags) {
  if (!HasTexture(channel)) return QV_E_FAIL;
  InfoList[channel].Flags = flags;
  return QV_OK;
}

// Both maps are replaced in one call so that their channels stay matched, and Changed() runs once,
// after both are in place. Either argument may be the object's own map.
void CShaderVars::SetTextureMaps(const TextureMap& textures, const TextureInfoMap& infos) {
  if (&textures != &TextureList) TextureList = textures;
  if (&infos != &InfoList) InfoList = infos;
  Changed();
}

// Looks up without inserting, so it can be used on a const object. A channel without info gives a
// reference to one shared empty record, which lets Save write a complete entry for any texture.
const CShaderVars::CTextureInfo& CShaderVars::GetTextureInfo(std::int8_t channel) const {
  static const CTextureInfo kEmpty;
  const auto it = InfoList.find(channel);
  return it == InfoList.end() ? kEmpty : it->second;
}

void CShaderVars::SetActive(bool active) {
  Active = active;
  Changed();
}

void CShaderVars::RemoveTexture(std::int8_t channel) {
  // Both maps lose the channel; an info entry left behind would pass its old name and flags to the
  // next texture set there, since SetTexture keeps existing info.
  TextureList.erase(channel);
  InfoList.erase(channel);
  Changed();
}

void CShaderVars::ClearTextures() {
  TextureList.clear();
  InfoList.clear();
  Changed();
}

// Compares the name, the variables in list order and the textures by channel. Texture names, flags
// and Active do not take part, so two objects that differ only in those count as the same.
bool CShaderVars::IsSameShaderVars(const CShaderVars* other) const {
  if (other == nullptr) return false;
  if (NameRef() != other->NameRef()) return false;
  if (VariableList.size() != other->VariableList.size()) return false;
  for (std::size_t i = 0; i < VariableList.size(); ++i) {
    const CVariable& a = VariableList[i];
    const CVariable& b = other->VariableList[i];
    if (a.Kind != b.Kind || a.Name != b.Name) return false;
    // Written as a negated equality, so a NaN component counts as different, even when an object
    // is compared with itself.
    for (std::size_t k = 0; k < 4; ++k)
      if (!(a.Value[k] == b.Value[k])) return false;
  }
  if (TextureList.size() != other->TextureList.size()) return false;
  // Walking one side is enough: the sizes are equal and channels are unique, so if each of their
  // channels is found here, the two channel sets match. Channels {1, 2} against {1, 3} fail at 3.
  for (const auto& [channel, theirs] : other->TextureList) {
    const auto mine = TextureList.find(channel);
    if (mine == TextureList.end()) return false;
    if (!SameHeld(mine->second.Get(), theirs.Get())) return false;
  }
  return true;
}

// A snapshot of raw pointers in map order, with null for empty channels, so callers must test
// entries or pass them to code that does. It owns nothing and is valid only while TextureList
// keeps the textures.
std::vector<CMaterialBase*> CShaderVars::HeldTextures() const {
  std::vector<CMaterialBase*> held;
  held.reserve(TextureList.size());
  for (const auto& entry : TextureList) held.push_back(entry.second.Get());
  return held;
}

// ---------------------------------------------------------------- protocol

CBase* CShaderVars::FindObject(const ObjectFilter& filter) { return FindIn(*this, HeldTextures(), filter); }

void CShaderVars::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CollectIn(*this, HeldTextures(), out, filter);
}

bool CShaderVars::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CTelra::MarkByIdSet(ids), HeldTextures(), ids);
}

void CShaderVars::ClearMarks() {
  CTelra::ClearMarks();
  ClearIn(HeldTextures());
}

Result CShaderVars::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // Textures are relinked before the object's own part. The first failure ends the walk, and
  // textures already relinked stay so.
  for (CMaterialBase* texture : HeldTextures())
    if (texture) QV_TRY(texture->RelinkByName(root));
  return CTelra::RelinkByName(root);
}

Result CShaderVars::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CShaderVars::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(clone, map, context);
  // QV_NOTHING is handed back like a failure, before any texture is cloned. Otherwise each
  // non-empty channel of the clone gets the texture's clone from the shared map.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CShaderVars>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  for (const auto& [channel, texture] : TextureList)
    if (texture) QV_TRY(CloneRefMember(texture, target->TextureList[channel], map, context));
  return QV_OK;
}

Result CShaderVars::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CShaderVars>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // This must run before TextureList is overwritten, while the target still names its old
  // textures. Comparison is by channel: if channel 1 holds A in the target and B here, A goes to
  // displaced; a texture equal on both sides does not.
  for (const auto& [channel, texture] : t->TextureList)
    if (texture && GetTexture(channel) != texture.Get()) displaced.emplace_back(texture.Get());
  t->TextureList = TextureList;
  t->VariableList = VariableList;
  t->InfoList = InfoList;
  t->Active = Active;
  return QV_OK;
}

// The variables, then the texture entries in channel order (channel, the
// texture's id, the channel's name and flags), then Active. Older class
// versions: 100 has no Active byte; 101 and 105 store neither name nor
// flags; 102 and 103 keep one dropped byte per entry, 103 the name after it.
Result CShaderVars::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CShaderVars));
  const std::int32_t v = StoredClassVersion(stream, rtti::CShaderVars);
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The count comes from the stream, so it is checked against the smallest stored size of a
  // variable before memory is sized by it.
  QV_TRY(CheckStreamCount(stream, count, CVariable::kMinStoredBytes));
  try {
    VariableList.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (CVariable& variable : VariableList) QV_TRY(CVariable::Fields().Read(stream, variable));

  // Entries from an earlier load would otherwise mix with the new ones, and leftover pending
  // channels would shift the pairing of ids and channels.
  TextureList.clear();
  InfoList.clear();
  PendingChannels.clear();
  QV_TRY(ReadU32(stream, count));
  // 9 is the least an entry takes: one byte of channel and a 64-bit object id.
  QV_TRY(CheckStreamCount(stream, count, 9));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int8_t channel = 0;
    QV_TRY(ReadValue(stream, channel));
    QV_TRY(StreamReadObjectReference64(stream, link));
    // One push for each reference read, duplicates included; ResolveReferences depends on this
    // one-to-one order. The texture entry stays empty until then.
    PendingChannels.push_back(channel);
    TextureList[channel].Reset();
    CTextureInfo info;
    if (v == 102 || v == 103) QV_TRY(Skip(stream, 1));
    // What a version does not store keeps the default of the fresh info record. An entry of
    // version 103, for example, gets its name but default flags.
    if (v == 103 || v == 104 || v >= 106) QV_TRY(ReadWString(stream, info.Name));
    if (v == 104 || v >= 106) QV_TRY(ReadI32(stream, info.Flags));
    InfoList[channel] = std::move(info);
  }
  // For version 100 nothing is read and Active keeps the value it had before the load.
  if (v >= 101) QV_TRY(ReadBool8(stream, Active));
  return QV_OK;
}

// The ids come back in the order the entries were read (channel order in
// every file this class writes); a channel stored twice keeps the later one.
Result CShaderVars::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base goes first because its part was read first, and references are handed out in reading
  // order.
  QV_TRY(CTelra::ResolveReferences(stream, link));
  for (const std::int8_t channel : PendingChannels) ResolveHeld(stream, link, TextureList[channel], this);
  PendingChannels.clear();
  return QV_OK;
}

Result CShaderVars::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  // When the base answers QV_NOTHING the textures are not visited either, and the answer goes back
  // unchanged.
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CMaterialBase* texture : HeldTextures())
    if (texture) QV_TRY(texture->CollectForSave(stream, context));
  return QV_OK;
}

Result CShaderVars::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(VariableList.size())));
  for (const CVariable& variable : VariableList) QV_TRY(CVariable::Fields().Write(stream, variable));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(TextureList.size())));
  // TextureList drives the loop, so the count written above it matches the entries, and an info
  // without a texture entry is not stored. The order of writes has to stay the one Load reads for
  // versions from 106 on.
  for (const auto& [channel, texture] : TextureList) {
    QV_TRY(WriteValue(stream, channel));
    QV_TRY(WriteObjectReference(stream, texture.Get()));
    const CTextureInfo& info = GetTextureInfo(channel);
    QV_TRY(WriteWString(stream, info.Name));
    QV_TRY(WriteValue(stream, info.Flags));
  }
  return WriteBool8(stream, Active);
}

void CShaderVars::DescribeMembers(IMemberVisitor& visitor) {
  visitor.MemberBool(u"Active", &Active, false);
  CTelra::DescribeMembers(visitor);
}

void CShaderVars::EnumReferences(IReferenceVisitor& visitor) {
  // Empty channels reach the visitor as null.
  for (CMaterialBase* texture : HeldTextures()) visitor.Visit(texture, true);
  CTelra::EnumReferences(visitor);
}

std::uint64_t CShaderVars::GetMemorySize() const {
  std::uint64_t n = CTelra::GetMemorySize() + 88;
  // Names count two bytes a character: a variable with a 5-character name adds 20 + 10 = 30.
  for (const CVariable& variable : VariableList) n += 20 + 2 * variable.Name.size();
  if (!TextureList.empty()) {
    n += 14 * TextureList.size();
    for (const auto& entry : InfoList) n += 2 * entry.second.Name.size();
  }
  return n;
}

bool CShaderVars::HasCustomData() const {
  // An entry with an empty pointer does not count; only a channel that holds a texture does.
  for (const auto& entry : TextureList)
    if (entry.second) return true;
  return CTelra::HasCustomData();
}

}  // namespace QV
