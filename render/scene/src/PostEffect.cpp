/*
 * Stores a post effect, with its shader source, variables, samplers and textures, and a companion
 * data object that describes variables for display. CPostEffect reads and writes its lists by hand
 * because their layout changed between class versions, while CPostEffectData relies on field
 * tables. Textures are the only objects the effect holds: loading queues their ids in the link,
 * ResolveReferences fills the entries in the same order, and the walks reach them through
 * HeldTextures. A change to the stored form has to be made in Save and in the version branches of
 * the loading methods together.
 */
#include "qv/renderscene/PostEffect.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberReports.h"
#include "qv/persistence/StreamIo.h"
#include "HeldWalks.h"

namespace QV {
namespace {

// The lengths of these lists are repeated as 3, 4 and 2 in DescribeMembers and have to change with
// them.
const WString kSystems[] = {u"SS_Auto", u"SS_DX9", u"SS_DX10SS_DX11"};
const WString kAddresses[] = {u"TA_Clamp", u"TA_Wrap", u"TA_Mirror", u"TA_Border"};
const WString kFilters[] = {u"TFT_Point", u"TFT_Linear"};

// Reads the part common to both sampler layouts: four 4-byte integers and a four-float colour, 32
// bytes in all. The id before it or the slot after it is left to ReadSamplers.
Result ReadSamplerFields(CIoStream& s, CPostEffect::CustomSampler& k) {
  for (std::int32_t* v : {&k.AddressU, &k.AddressV, &k.MinFilter, &k.MagFilter}) QV_TRY(ReadI32(s, *v));
  return ReadValue(s, k.BorderColor);
}

// Reports a list with one numbered group per item. The callback gets a reference to the stored
// item, so the pointers it passes to the visitor lead to the effect's own data and not to a copy.
template <class List, class Each>
void ReportArray(IMemberVisitor& v, const char16_t* title, List& items, Each each) {
  v.BeginList(title, static_cast<std::int32_t>(items.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < items.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    each(items[i]);
    v.LeaveGroup();
  }
  v.LeaveGroup();
}

}  // namespace

// The render resource base is default-built instead of copied from the other effect. The texture
// entries are copied with their pointers, so a plain copy shares its textures with the source;
// CloneWithMap replaces them with clones.
CPostEffect::CPostEffect(const CPostEffect& other)
    : CTelra(other),
      CRenderResHolder(),
      Enable(other.Enable),
      HDR(other.HDR),
      LastEffect(other.LastEffect),
      SupportedSystem(other.SupportedSystem),
      Source(other.Source),
      UncompressedSourceSize(other.UncompressedSourceSize),
      Variables(other.Variables),
      Samplers(other.Samplers),
      Textures(other.Textures),
      ShaderCodeVersion(other.ShaderCodeVersion) {}

Result CPostEffect::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPostEffect>(out); }

// ---------------------------------------------------------------- clone and copy

Result CPostEffect::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CPostEffect>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  if (clone == this) return QV_OK;
  clone->Samplers = Samplers;
  clone->Textures.resize(Textures.size());
  for (std::size_t i = 0; i < Textures.size(); ++i) {
    clone->Textures[i].TextureSlot = Textures[i].TextureSlot;
    // Clears the pointer first, so that a texture the copy shares with the source cannot remain in
    // the clone. The slot number is kept, and the entry order stays that of the source.
    clone->Textures[i].Texture.Reset();
    QV_TRY(CloneRefMember(Textures[i].Texture, clone->Textures[i].Texture, map, context));
  }
  return QV_OK;
}

Result CPostEffect::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CTelra::CopyTo(target, replaced));
  auto* t = ObjectCast<CPostEffect>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Enable = Enable;
  t->HDR = HDR;
  t->LastEffect = LastEffect;
  t->SupportedSystem = SupportedSystem;
  t->UncompressedSourceSize = UncompressedSourceSize;
  t->Source = Source;
  t->Variables = Variables;
  t->Samplers = Samplers;
  // A target with fewer entries grows (new entries keep slot 16); the
  // target's slots stay.
  if (t->Textures.size() < Textures.size()) t->Textures.resize(Textures.size());
  // Walks the source's entries only: with 1 entry here and 3 in the target, entry 0 is replaced
  // and entries 1 and 2 keep their textures.
  for (std::size_t i = 0; i < Textures.size(); ++i) {
    // The old texture is recorded before the assignment below overwrites the pointer to it.
    if (t->Textures[i].Texture) replaced.emplace_back(t->Textures[i].Texture.Get());
    t->Textures[i].Texture = Textures[i].Texture;
  }
  t->ShaderCodeVersion = ShaderCodeVersion;
  return QV_OK;
}

// ---------------------------------------------------------------- stored form

// "Enable", the system, the source and the variables.
Result CPostEffect::ReadHead(CIoStream& stream) {
  QV_TRY(ReadBool8(stream, Enable));
  QV_TRY(ReadI32(stream, SupportedSystem));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // A stored length of 0 skips the read and leaves Source as it was.
  if (n > 0) QV_TRY(ReadArray(stream, Source, n));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // A variable takes 20 bytes, a 4-byte register and four floats, so a count of 3 needs 60 bytes.
  // Checking this before the assign keeps a damaged count from causing a huge allocation.
  QV_TRY(CheckStreamCount(stream, count, 20));
  Variables.assign(count, PostEffectVariable{});
  for (PostEffectVariable& v : Variables) {
    QV_TRY(ReadI32(stream, v.Register));
    QV_TRY(ReadValue(stream, v.Data));
  }
  return QV_OK;
}

// Before 1.2 each sampler named its texture; texture i takes sampler i's id.
Result CPostEffect::ReadSamplers(CIoStream& stream, CMemberLink& link, std::int32_t version) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (version < 102) {
    // 40 bytes are an 8-byte texture id and the 32 bytes of ReadSamplerFields.
    QV_TRY(CheckStreamCount(stream, count, 40));
    Samplers.assign(count, CustomSampler{});
    for (CustomSampler& k : Samplers) {
      QV_TRY(StreamReadObjectReference64(stream, link));
      QV_TRY(ReadSamplerFields(stream, k));
    }
    // This layout stores no slots, so the entries keep their default slot and wait for their
    // textures.
    Textures.assign(count, CustomTexture{});
    return QV_OK;
  }
  // 36 bytes are the 32 shared ones and a 4-byte sampler slot.
  QV_TRY(CheckStreamCount(stream, count, 36));
  Samplers.assign(count, CustomSampler{});
  for (CustomSampler& k : Samplers) {
    QV_TRY(ReadSamplerFields(stream, k));
    QV_TRY(ReadU32(stream, k.SamplerSlot));
  }
  // From here count is the number of textures, which is stored separately and may differ from the
  // number of samplers. Each takes 12 bytes, an 8-byte id and a 4-byte slot.
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 12));
  Textures.assign(count, CustomTexture{});
  for (CustomTexture& t : Textures) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(ReadU32(stream, t.TextureSlot));
  }
  return QV_OK;
}

Result CPostEffect::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CPostEffect::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, rtti::CPostEffect);
  QV_TRY(ReadHead(stream));
  QV_TRY(ReadSamplers(stream, link, v));
  QV_TRY(ReadI32(stream, UncompressedSourceSize));
  // Each later class version appended one field, so the tests must stay in this order. A version
  // 103 stream ends with HDR; LastEffect and ShaderCodeVersion then keep the values the object
  // already has.
  if (v >= 103) QV_TRY(ReadBool8(stream, HDR));
  if (v >= 104) QV_TRY(ReadBool8(stream, LastEffect));
  if (v >= 105) QV_TRY(ReadI32(stream, ShaderCodeVersion));
  return QV_OK;
}

Result CPostEffect::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  // The class version precedes the effect's own data in these streams and has to be read before it
  // is looked up on the next line.
  QV_TRY(ReadClassVersion(rtti::CPostEffect, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CPostEffect);
  QV_TRY(ReadHead(stream));
  // The fixed 100 selects the layout with a texture id in each sampler, whatever class version was
  // stored.
  QV_TRY(ReadSamplers(stream, link, 100));
  if (v > 100) QV_TRY(ReadI32(stream, UncompressedSourceSize));
  return QV_OK;
}

Result CPostEffect::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  for (CustomTexture& t : Textures) {
    // The reference is drawn even if it is then refused, so the following entries still get their
    // own.
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    // A texture that leads back to this effect is dropped to null; keeping it would close a loop
    // of held objects that the recursive walks would follow without end.
    t.Texture = LeadsBackTo(found, this) ? nullptr : found;
  }
  return QV_OK;
}

// Writes the newest layout without conditions, in the exact order Load reads it for class version
// 105 and up.
Result CPostEffect::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteBool8(stream, Enable));
  QV_TRY(WriteValue(stream, SupportedSystem));
  QV_TRY(WriteCountedArray(stream, Source));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Variables.size())));
  for (const PostEffectVariable& v : Variables) {
    QV_TRY(WriteValue(stream, v.Register));
    QV_TRY(WriteValue(stream, v.Data));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Samplers.size())));
  for (const CustomSampler& k : Samplers) {
    for (const std::int32_t x : {k.AddressU, k.AddressV, k.MinFilter, k.MagFilter}) QV_TRY(WriteValue(stream, x));
    QV_TRY(WriteValue(stream, k.BorderColor));
    QV_TRY(WriteValue(stream, k.SamplerSlot));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Textures.size())));
  for (const CustomTexture& t : Textures) {
    // An empty entry still writes a reference, which keeps ids and slots paired when loading.
    QV_TRY(WriteObjectReference(stream, t.Texture.Get()));
    QV_TRY(WriteValue(stream, t.TextureSlot));
  }
  QV_TRY(WriteValue(stream, UncompressedSourceSize));
  QV_TRY(WriteBool8(stream, HDR));
  QV_TRY(WriteBool8(stream, LastEffect));
  return WriteValue(stream, ShaderCodeVersion);
}

// ---------------------------------------------------------------- walks

std::vector<CBase*> CPostEffect::HeldTextures() const {
  // The result has one pointer per texture entry, nulls included, and holds no ownership. It is
  // built anew on each call, so it should not be kept across changes to Textures.
  std::vector<CBase*> out;
  out.reserve(Textures.size());
  for (const CustomTexture& t : Textures) out.push_back(t.Texture.Get());
  return out;
}

CBase* CPostEffect::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return held_walks::Find(HeldTextures(), filter);
}

void CPostEffect::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  held_walks::Collect(HeldTextures(), out, filter);
}

bool CPostEffect::MarkByIdSet(const ObjectIdSet& ids) {
  // The base call is an argument and so finishes before the textures are marked; its result goes
  // in as the starting value. The effect itself is then marked according to the combined result.
  const bool found = held_walks::Mark(HeldTextures(), ids, CTelra::MarkByIdSet(ids));
  SetMarked(found);
  return found;
}

void CPostEffect::ClearMarks() {
  CTelra::ClearMarks();
  held_walks::ClearMarks(HeldTextures());
}

Result CPostEffect::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(held_walks::Relink(HeldTextures(), root));
  return CTelra::RelinkByName(root);
}

Result CPostEffect::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  // On QV_NOTHING the textures are not visited.
  if (Failed(r) || r == QV_NOTHING) return r;
  return held_walks::CollectForSave(HeldTextures(), stream, context);
}

void CPostEffect::EnumReferences(IReferenceVisitor& visitor) {
  for (CBase* o : HeldTextures())
    if (o != nullptr) visitor.Visit(o, true);
  CTelra::EnumReferences(visitor);
}

bool CPostEffect::HasCustomData() const {
  for (const CustomTexture& t : Textures)
    if (t.Texture) return true;
  return CTelra::HasCustomData();
}

std::uint64_t CPostEffect::GetMemorySize() const {
  // The base reports its own size, so only the difference between the two classes is added. The
  // texture objects are not counted, just the entries pointing to them.
  return CTelra::GetMemorySize() + (sizeof(CPostEffect) - sizeof(CTelra)) + Source.size() +
         sizeof(PostEffectVariable) * Variables.size() + sizeof(CustomSampler) * Samplers.size() +
         sizeof(CustomTexture) * Textures.size();
}

// Shows the members under one group, then the base's. The shader source is not reported, and a
// texture entry shows just its slot.
void CPostEffect::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CPostEffect Members");
  v.EnterGroup();
  v.MemberBool(u"Enable", &Enable, false);
  v.MemberBool(u"HDR", &HDR, false);
  v.MemberEnum(u"Supported System", &SupportedSystem, kSystems, 3, false);
  v.MemberInt(u"Uncompressed Source Size", &UncompressedSourceSize, false);
  v.MemberInt(u"Shader Code Version", &ShaderCodeVersion, false);
  ReportArray(v, u"Variables", Variables, [&](PostEffectVariable& x) {
    v.MemberInt(u"Register", &x.Register, false);
    ReportFloat4(v, u"Data", x.Data);
  });
  ReportArray(v, u"Custom Samplers", Samplers, [&](CustomSampler& k) {
    v.MemberEnum(u"AddressU", &k.AddressU, kAddresses, 4, false);
    v.MemberEnum(u"AddressV", &k.AddressV, kAddresses, 4, false);
    v.MemberEnum(u"MinFilter", &k.MinFilter, kFilters, 2, false);
    v.MemberEnum(u"MagFilter", &k.MagFilter, kFilters, 2, false);
    ReportFloat4(v, u"BorderColor", k.BorderColor);
    v.MemberUInt(u"SamplerSlot", &k.SamplerSlot, false);
  });
  ReportArray(v, u"Custom Textures", Textures, [&](CustomTexture& t) { v.MemberUInt(u"TextureSlot", &t.TextureSlot, false); });
  v.MemberBool(u"LastEffect", &LastEffect, false);
  v.LeaveGroup();
  CTelra::DescribeMembers(v);
}

// ---------------------------------------------------------------- variable descriptions

namespace {
// A float list: a u32 count and the values.
struct ParamsCodec {
  static Result Read(CIoStream& s, std::vector<float>& v) { return ReadCountedArray(s, v); }
  static Result Write(CIoStream& s, const std::vector<float>& v) { return WriteCountedArray(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, std::vector<float>* v, bool) { ReportNumberList(m, n, *v); }
  // Three values count as 24 + 4 * 3 = 36 bytes. The length is used, not the vector's capacity.
  static std::uint64_t Memory(const std::vector<float>& v) { return 24 + 4 * v.size(); }
};
// The displayed text, shown read-only as a copy.
struct DisplayCodec : TFieldCodec<WString> {
  static void Describe(IMemberVisitor& m, const WString& n, WString* v, bool) { m.MemberText(n, *v); }
};
const WString kVariableTypes[] = {u"VT_Slider", u"VT_Texture"};
}  // namespace

const TFieldTable<CPostEffectData::PostEffectVariableInfo>& CPostEffectData::PostEffectVariableInfo::Fields() {
  using V = PostEffectVariableInfo;
  // The table has no title of its own; CPostEffectData::DescribeMembers opens a numbered group
  // around each entry and calls DescribeFields inside it.
  static const TFieldTable<V> table(nullptr, {
      Field<&V::VariableType>(u"VariableType").Enum(kVariableTypes, 2),
      Field<&V::Display, DisplayCodec>(u"Display"),
      Field<&V::Params, ParamsCodec>(u"Params"),
  });
  return table;
}

// The effect's name came with 1.1; older streams never hold it.
const TFieldTable<CPostEffectData>& CPostEffectData::Fields() {
  using D = CPostEffectData;
  static const TFieldTable<D> table(nullptr, {
      Field<&D::Variables>(u"Variables"),
      Field<&D::EffectName>(u"EffectName").CurrentSince(101),
  });
  return table;
}

Result CPostEffectData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPostEffectData>(out); }

// Builds the groups by hand rather than from Fields(), so a field added to that table does not
// appear here by itself. The effect name gets a group beside the member group, not inside it.
void CPostEffectData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CPostEffectData Member");
  v.EnterGroup();
  v.BeginGroup(u"Variables");
  v.EnterGroup();
  for (std::size_t i = 0; i < Variables.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    PostEffectVariableInfo::Fields().DescribeFields(v, Variables[i]);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.LeaveGroup();
  v.BeginGroup(u"Effect Name");
  v.EnterGroup();
  v.MemberString(u"EffectName", &EffectName, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

}  // namespace QV
