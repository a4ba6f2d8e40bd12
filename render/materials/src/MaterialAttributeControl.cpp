/*
 * Animates a material's light, opacity and texture-weight values from three separate key lists.
 * Loading fills the lists either from whole stored keys or from the older parallel arrays, and
 * both paths end in the same keys in memory. EvaluateData then finds the two keys around a time in
 * each list and blends them, or takes the material's own values where a list is empty, and leaves
 * the result in the control's members. ApplyData goes ahead only once an evaluation has succeeded.
 * The lists must stay in time order.
 */
#include "qv/materials/MaterialAttributeControl.h"

#include <algorithm>
#include <new>

#include "MaterialSupport.h"
#include "qv/control/Time.h"
#include "qv/materials/MaterialControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"

namespace QV {

namespace {

using material_support::ReadColor;
using material_support::ReadF32;
using material_support::WriteColor;
using material_support::WriteF32;

using LightKey = CMaterialAttributeControl::CMtrlLightKey;
using SelfKey = CMaterialAttributeControl::CMtrlSelfKey;
using TextureKey = CMaterialAttributeControl::CMtrlTextureKey;

// Entry i names weight i of a texture key, so the order has to match that of the Weights array.
const char16_t* const kWeightNames[kMaterialChannelCount] = {
    u"Metallic Weight",   u"Diffuse Weight",    u"Specular Weight", u"Roughness Weight",    u"Glow Weight",
    u"Displacement Weight", u"Opacity Weight",  u"DiffuseBlend Weight", u"Bump Weight",     u"Reflection Weight",
    u"Refraction Weight", u"Cube Weight",       u"AO Weight"};

// The key's transition part and its own version header.
Result LoadKeyHead(CTransitionKey& key, CIoStream& stream, const CRtti& record, std::int32_t& version) {
  // The base class is named outright because each key's own Load calls this helper: a virtual call
  // here would land back in that Load and never end. The version comes after the transition part
  // and tells the caller which fields follow.
  QV_TRY(key.CTransitionKey::Load(stream));
  return ReadKeyVersion(stream, record, version);
}

Result SaveKeyHead(const CTransitionKey& key, CIoStream& stream, const CRtti& record) {
  QV_TRY(key.CTransitionKey::Save(stream));
  return WriteKeyVersion(stream, record);
}

// `fewest` is the smallest stored key: texture keys of version 1.0 are
// shorter than the current ones.
// A key shown as its time, its own members, then its transition.
template <class Key, class Own>
void DescribeKey(IMemberVisitor& visitor, Key& key, Own own) {
  visitor.EnterGroup();
  key.CTimeKey::DescribeMembers(visitor);
  own();
  key.CTransitionKey::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// `fewest` must not exceed the size of a key in any stored version, or a good list near the end of
// a stream could be turned down. A count of zero returns early and leaves `keys` as it was. If a
// key fails to load, the error goes up with the list already resized and only partly filled.
template <class Key>
Result ReadKeyList(CIoStream& stream, std::vector<Key>& keys, std::uint64_t fewest) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  // Comes before the resize so that a damaged count ends in an error and not in a huge allocation.
  QV_TRY(CheckStreamCount(stream, count, fewest));
  try {
    keys.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (Key& k : keys) QV_TRY(k.Load(stream));
  return QV_OK;
}

template <class Key>
void DescribeKeyList(IMemberVisitor& visitor, const char16_t* title, const char16_t* indexName, std::uint32_t* index,
                     std::vector<Key>& keys) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.MemberUInt(indexName, index, true);
  DescribeListItems(visitor, keys);
  visitor.LeaveGroup();
}

// The bracketing pair of t in the list and the later key's transition
// weight between them.
template <class Key>
float Bracket(const std::vector<Key>& keys, QVTime t, std::uint32_t& hint, const Key*& a, const Key*& b) {
  // The list must not be empty, as both indices are used unchecked; EvaluateData tests that first.
  // `a` and `b` point into the vector and hold only until it changes. The later key shapes the
  // fraction, so a key's transition settings govern the way into it, not out of it.
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(t, keys, hint, f, lo, hi);
  a = &keys[lo];
  b = &keys[hi];
  return b->EvaluateTransition(f);
}

// The weight is not clamped. Lerp(2, 6, 0.25) is 2 + 4 * 0.25 = 3.
float Lerp(float a, float b, float w) { return a + (b - a) * w; }
Rgb Lerp(const Rgb& a, const Rgb& b, float w) { return Rgb(Lerp(a.x, b.x, w), Lerp(a.y, b.y, w), Lerp(a.z, b.z, w)); }

// A counted array of records of N floats.
template <std::size_t N>
using Records = std::vector<std::array<float, N>>;

Rgb ColorOf(const std::array<float, 3>& c) { return Rgb(c[0], c[1], c[2]); }

}  // namespace

// ---------------------------------------------------------------- keys

Result LightKey::Load(CIoStream& stream) {
  std::int32_t version = 0;
  QV_TRY(LoadKeyHead(*this, stream, GetRtti(), version));
  // Twelve floats follow the head, 48 bytes in all. Opacity is not among them: it has its own list
  // of SelfKeys.
  QV_TRY(ReadColor(stream, Ambient));
  QV_TRY(ReadColor(stream, Diffuse));
  QV_TRY(ReadColor(stream, Specular));
  QV_TRY(ReadF32(stream, Shininess));
  QV_TRY(ReadF32(stream, ShineStrength));
  return ReadF32(stream, SelfIllum);
}

Result LightKey::Save(CIoStream& stream) const {
  QV_TRY(SaveKeyHead(*this, stream, GetRtti()));
  QV_TRY(WriteColor(stream, Ambient));
  QV_TRY(WriteColor(stream, Diffuse));
  QV_TRY(WriteColor(stream, Specular));
  QV_TRY(WriteF32(stream, Shininess));
  QV_TRY(WriteF32(stream, ShineStrength));
  return WriteF32(stream, SelfIllum);
}

void LightKey::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKey(visitor, *this, [&] {
    visitor.MemberVector3(u"Ambient", &Ambient.x, false);
    visitor.MemberVector3(u"Diffuse", &Diffuse.x, false);
    visitor.MemberVector3(u"Specular", &Specular.x, false);
    visitor.MemberFloat(u"Shininess", &Shininess, false);
    visitor.MemberFloat(u"ShineStrength", &ShineStrength, false);
    visitor.MemberFloat(u"SelfIllum", &SelfIllum, false);
  });
}

// A key holds 4 bytes after its head, or 12 in version 1.0. The skip for old keys matters because
// the next key starts right behind them; without it that key would be read 8 bytes too early.
Result SelfKey::Load(CIoStream& stream) {
  std::int32_t version = 0;
  QV_TRY(LoadKeyHead(*this, stream, GetRtti(), version));
  QV_TRY(ReadF32(stream, Opacity));
  // Keys of version 1.0 carry two values that nothing uses any more.
  if (version <= 100) return material_support::Skip(stream, 8);
  return QV_OK;
}

Result SelfKey::Save(CIoStream& stream) const {
  QV_TRY(SaveKeyHead(*this, stream, GetRtti()));
  return WriteF32(stream, Opacity);
}

void SelfKey::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKey(visitor, *this, [&] { visitor.MemberFloat(u"Opacity", &Opacity, false); });
}

Result TextureKey::Load(CIoStream& stream) {
  std::int32_t version = 0;
  QV_TRY(LoadKeyHead(*this, stream, GetRtti(), version));
  // Keys of version 1.0 lack the ambient-occlusion weight.
  const std::size_t stored = version > 100 ? kMaterialChannelCount : kMaterialChannelCount - 1;
  for (std::size_t i = 0; i < stored; ++i) QV_TRY(ReadF32(stream, Weights[i]));
  // The missing weight is the last slot: a 1.0 key fills slots 0 to 11 from the stream and gets 1
  // in slot 12.
  if (stored < kMaterialChannelCount) Weights[kMaterialChannelCount - 1] = 1.0f;
  return QV_OK;
}

Result TextureKey::Save(CIoStream& stream) const {
  QV_TRY(SaveKeyHead(*this, stream, GetRtti()));
  for (float w : Weights) QV_TRY(WriteF32(stream, w));
  return QV_OK;
}

void TextureKey::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKey(visitor, *this, [&] {
    for (std::size_t i = 0; i < kMaterialChannelCount; ++i) visitor.MemberFloat(kWeightNames[i], &Weights[i], false);
  });
}

// ---------------------------------------------------------------- evaluation

Result CMaterialAttributeControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CMaterialAttributeControl>(out);
}

// Gives 0 when all lists are empty. back() is the latest key only while each list is kept in time
// order. Lists ending at 300, 500 and 200 give 500.
QVTime CMaterialAttributeControl::GetLastKeyTime() const {
  QVTime last = 0;
  if (!LightKeys.empty()) last = std::max(last, LightKeys.back().Time);
  if (!SelfKeys.empty()) last = std::max(last, SelfKeys.back().Time);
  if (!TextureKeys.empty()) last = std::max(last, TextureKeys.back().Time);
  return last;
}

// Writes to the control's members, not to the material. The three lists are independent, so one
// may be keyed while the others follow the material. A failure or QV_NOTHING from
// CControl::EvaluateData is passed on before any value is worked out.
Result CMaterialAttributeControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CTelra* object = GetControlledObject();
  if (object == nullptr) return QV_E_INVALID_ARG;
  // The material's own values stand for the attributes without keys.
  material_values::Light::Values light{};
  material_values::Texture::Values weights{};
  // Both reads happen even when every list has keys, so an object that is not a CStandardMaterial
  // is an error in either case.
  if (!material_values::Light::FromMaterial(object, light) || !material_values::Texture::FromMaterial(object, weights))
    return QV_E_INVALID_ARG;
  if (LightKeys.empty()) {
    // The slots are those of material_values::Light; a change to that layout must be made here
    // too.
    Ambient = Rgb(light[0], light[1], light[2]);
    Diffuse = Rgb(light[3], light[4], light[5]);
    Specular = Rgb(light[6], light[7], light[8]);
    Shininess = light[9];
    ShineStrength = light[10];
    SelfIllum = light[11];
  } else {
    const LightKey *a = nullptr, *b = nullptr;
    const float w = Bracket(LightKeys, time, LightLastIndex, a, b);
    Ambient = Lerp(a->Ambient, b->Ambient, w);
    Diffuse = Lerp(a->Diffuse, b->Diffuse, w);
    Specular = Lerp(a->Specular, b->Specular, w);
    Shininess = Lerp(a->Shininess, b->Shininess, w);
    ShineStrength = Lerp(a->ShineStrength, b->ShineStrength, w);
    SelfIllum = Lerp(a->SelfIllum, b->SelfIllum, w);
  }
  if (SelfKeys.empty()) {
    // Slot 12 is the opacity. It travels with the light values, but here the self keys own it, so
    // it can be keyed while the light is not.
    Opacity = light[12];
  } else {
    const SelfKey *a = nullptr, *b = nullptr;
    const float w = Bracket(SelfKeys, time, SelfLastIndex, a, b);
    Opacity = Lerp(a->Opacity, b->Opacity, w);
  }
  if (TextureKeys.empty()) {
    TextureWeights = weights;
  } else {
    const TextureKey *a = nullptr, *b = nullptr;
    const float w = Bracket(TextureKeys, time, TextLastIndex, a, b);
    for (std::size_t i = 0; i < kMaterialChannelCount; ++i) TextureWeights[i] = Lerp(a->Weights[i], b->Weights[i], w);
  }
  // Set last, because ApplyData takes it as the sign that the members hold worked-out values;
  // until then it answers QV_NOTHING.
  Evaluated = true;
  return QV_OK;
}

Result CMaterialAttributeControl::ApplyData() {
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  if (!Evaluated) return QV_NOTHING;
  return CMaterialDataControl::ApplyData();
}

// ---------------------------------------------------------------- object protocol

Result CMaterialAttributeControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CMaterialAttributeControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The base part is copied before the class is checked, so QV_E_BAD_DATA can come back with the
  // target already changed.
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CMaterialAttributeControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->LightKeys = LightKeys;
    t->SelfKeys = SelfKeys;
    t->TextureKeys = TextureKeys;
  }
  return QV_OK;
}

// The sizes are the smallest stored keys. A light key is 36 bytes of head and 12 floats, 84 in
// all; a self key is 36 + 4 = 40; a texture key of version 1.0 has 12 weights and so 84 again,
// where a current one has 88.
Result CMaterialAttributeControl::ReadKeyLists(CIoStream& stream) {
  QV_TRY(ReadKeyList(stream, LightKeys, 84));
  QV_TRY(ReadKeyList(stream, SelfKeys, 40));
  return ReadKeyList(stream, TextureKeys, 84);
}

Result CMaterialAttributeControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (material_support::IsLegacyStream(stream)) return LoadLegacy(stream, link, progress);
  QV_TRY(CMaterialDataControl::Load(stream, link, progress));
  return ReadKeyLists(stream);
}

Result CMaterialAttributeControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterialDataControl::LoadLegacy(stream, link, progress));
  // The class version sits between the base part and the key data, so it has to be taken off the
  // stream here.
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  QV_TRY(v >= 202 ? ReadKeyLists(stream) : ReadArrayLayout(stream, v));
  if (v < 203) {
    // Older keys were stored in the control's own time scale.
    const float frequency = Frequency;
    auto rescale = [frequency](auto& keys) {
      // Dividing builds the control's speed into the key itself: with a frequency of 2, a key at
      // 800 moves to 400.
      for (auto& k : keys) k.Time = RoundTicks(static_cast<float>(k.Time) / frequency);
    };
    rescale(LightKeys);
    rescale(SelfKeys);
    rescale(TextureKeys);
    // The factor is now part of the key times; left as it was, it would count twice.
    Frequency = 1.0f;
  }
  return QV_OK;
}

// Light times and values, self times and opacities (then two unused
// arrays), texture times and twelve weights each, and from 2.01 the keys'
// transition types. The lists are replaced only once everything was read;
// a time without its values (or its type) makes no key.
Result CMaterialAttributeControl::ReadArrayLayout(CIoStream& stream, std::int32_t v) {
  std::vector<QVTime> lightTimes, selfTimes, textureTimes;
  Records<3> ambient, diffuse, specular;
  std::vector<float> shininess, shineStrength, selfIllum, opacity, dropped;
  Records<12> weights;
  std::vector<std::int32_t> lightTypes, selfTypes, textureTypes;
  QV_TRY(StreamReadKeyTimes(stream, v, lightTimes, 2, 2));
  QV_TRY(ReadCountedArray(stream, ambient));
  QV_TRY(ReadCountedArray(stream, diffuse));
  QV_TRY(ReadCountedArray(stream, specular));
  QV_TRY(ReadCountedArray(stream, shininess));
  QV_TRY(ReadCountedArray(stream, shineStrength));
  QV_TRY(ReadCountedArray(stream, selfIllum));
  QV_TRY(StreamReadKeyTimes(stream, v, selfTimes, 2, 2));
  QV_TRY(ReadCountedArray(stream, opacity));
  // The unused arrays still have to be read, or the texture times behind them would start at the
  // wrong place.
  QV_TRY(ReadCountedArray(stream, dropped));
  QV_TRY(ReadCountedArray(stream, dropped));
  QV_TRY(StreamReadKeyTimes(stream, v, textureTimes, 2, 2));
  QV_TRY(ReadCountedArray(stream, weights));
  // LoadLegacy sends versions from 2.02 on to ReadKeyLists, so what arrives here is 2.01 or
  // earlier, and the earlier ones get linear transitions.
  const bool typed = v == 201;
  if (typed) {
    QV_TRY(ReadCountedArray(stream, lightTypes));
    QV_TRY(ReadCountedArray(stream, selfTypes));
    QV_TRY(ReadCountedArray(stream, textureTypes));
  }
  // With 4 complete keys and 3 stored types, a 2.01 stream gives 3 keys; an earlier one gives 4,
  // as types are not looked at there.
  auto keyCount = [typed](std::size_t n, const std::vector<std::int32_t>& types) {
    return typed ? std::min(n, types.size()) : n;
  };
  // types[i] is in range because the key lists are sized with keyCount, which does not exceed the
  // type count when `typed` is set. The conversion to ticks comes before the frequency rescale in
  // LoadLegacy.
  auto start = [typed](CTransitionKey& k, QVTime t, const std::vector<std::int32_t>& types, std::size_t i) {
    k.Time = t;
    ConvertLegacyTimeToTicks(k.Time);
    k.TransitionType = typed ? types[i] : TT_LINEAR;
    k.TransitionStrength = 50.0f;
  };
  std::vector<LightKey> lights(keyCount(std::min({lightTimes.size(), ambient.size(), diffuse.size(), specular.size(),
                                                  shininess.size(), shineStrength.size(), selfIllum.size()}),
                                        lightTypes));
  for (std::size_t i = 0; i < lights.size(); ++i) {
    LightKey& k = lights[i];
    start(k, lightTimes[i], lightTypes, i);
    k.Ambient = ColorOf(ambient[i]);
    k.Diffuse = ColorOf(diffuse[i]);
    k.Specular = ColorOf(specular[i]);
    k.Shininess = shininess[i];
    k.ShineStrength = shineStrength[i];
    k.SelfIllum = selfIllum[i];
  }
  std::vector<SelfKey> selfs(keyCount(std::min(selfTimes.size(), opacity.size()), selfTypes));
  for (std::size_t i = 0; i < selfs.size(); ++i) {
    start(selfs[i], selfTimes[i], selfTypes, i);
    selfs[i].Opacity = opacity[i];
  }
  std::vector<TextureKey> textures(keyCount(std::min(textureTimes.size(), weights.size()), textureTypes));
  for (std::size_t i = 0; i < textures.size(); ++i) {
    start(textures[i], textureTimes[i], textureTypes, i);
    std::copy(weights[i].begin(), weights[i].end(), textures[i].Weights.begin());
    textures[i].Weights[kMaterialChannelCount - 1] = 0.0f;
  }
  // No step can fail from here on, so the three lists change together or not at all.
  LightKeys = std::move(lights);
  SelfKeys = std::move(selfs);
  TextureKeys = std::move(textures);
  return QV_OK;
}

Result CMaterialAttributeControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteKeys(stream, LightKeys));
  QV_TRY(WriteKeys(stream, SelfKeys));
  return WriteKeys(stream, TextureKeys);
}

void CMaterialAttributeControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKeyList(visitor, u"CMaterialAttributeControl Light", u"LightLastIndex", &LightLastIndex, LightKeys);
  DescribeKeyList(visitor, u"CMaterialAttributeControl Self", u"SelfLastIndex", &SelfLastIndex, SelfKeys);
  DescribeKeyList(visitor, u"CMaterialAttributeControl Texture", u"TextLastIndex", &TextLastIndex, TextureKeys);
  CDataControl::DescribeMembers(visitor);
}

// Counts the keys in use, not spare vector capacity, so the allocated memory can be larger. The
// three 32-bit values are the search positions.
std::uint64_t CMaterialAttributeControl::GetMemorySize() const {
  return CMaterialDataControl::GetMemorySize() + sizeof(LightKeys) + sizeof(SelfKeys) + sizeof(TextureKeys) +
         3 * sizeof(std::uint32_t) + LightKeys.size() * sizeof(LightKey) + SelfKeys.size() * sizeof(SelfKey) +
         TextureKeys.size() * sizeof(TextureKey);
}

}  // namespace QV
