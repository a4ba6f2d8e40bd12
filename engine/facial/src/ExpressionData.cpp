/*
 * Stores timed face, head and eye keys and blends them for playback, with the same code for
 * saving, loading and showing them in an editor-style visitor. Each key writes its version head,
 * the CTransitionKey part and then its floats, and loading reads them back in that order.
 * TExpressionKeyControl holds the key list: SetKey inserts into it, and GetKeyAtTime finds the two
 * neighbours, eases the fraction between them and interpolates. Head and eye keys share template
 * helpers driven by tables of member pointers, while the face key has its own code because its
 * stored size depends on the version. The three control classes at the end add cloning, copying
 * and streaming around that shared part.
 */
#include "qv/facial/ExpressionData.h"

#include <new>
#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// n counts floats, not bytes; 60 floats ask the stream for 240 bytes. The caller must own room for
// all n.
Result ReadFloats(CIoStream& stream, float* out, std::size_t n) {
  return stream.Read(out, n * sizeof(float), n * sizeof(float));
}
Result WriteFloats(CIoStream& stream, const float* in, std::size_t n) { return stream.Write(in, n * sizeof(float)); }

// t is not clamped, so a value outside 0..1 extrapolates: a = 2, b = 6, t = 1.5 gives 4 * 1.5 + 2
// = 8. With finite inputs t = 0 gives exactly a, while t = 1 may differ from b by rounding.
float Lerp(float a, float b, float t) { return (b - a) * t + a; }

// Shows an array as a titled group whose entries are labelled "0", "1" and so on. The visitor
// receives the address of each live element, so the array has to outlive its use of those
// pointers.
void ReportFloatArray(IMemberVisitor& visitor, const char16_t* title, float* values, int n) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  for (int i = 0; i < n; ++i) {
    // std::to_string gives narrow characters; the iterator pair below widens them one by one,
    // which is correct because decimal digits are plain ASCII.
    const std::string digits = std::to_string(i);
    visitor.MemberFloat(WString(digits.begin(), digits.end()), &values[i], false);
  }
  visitor.LeaveGroup();
}

// The head and eye keys: the version head, the transition record and n
// floats, 1.0 only.
Result LoadPlainKey(CIoStream& stream, CTransitionKey& key, const CRtti& record, float* values, std::size_t n) {
  // The version is read to move past the head, but does not select a layout here, as the float
  // count comes from the caller.
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, record, v));
  // The qualified call runs the base part whatever the key's real type is, so a head or eye key's
  // own Load, which led here, is not entered again.
  QV_TRY(key.CTransitionKey::Load(stream));
  return ReadFloats(stream, values, n);
}

// Mirror of LoadPlainKey: head, transition part, floats. A change of order in one has to be made
// in the other.
Result SavePlainKey(CIoStream& stream, const CTransitionKey& key, const CRtti& record, const float* values,
                    std::size_t n) {
  QV_TRY(WriteKeyVersion(stream, record));
  QV_TRY(key.CTransitionKey::Save(stream));
  return WriteFloats(stream, values, n);
}

}  // namespace

// Returns a table of 60 names that is built on the first call and lives until the program ends, so
// callers must not free it. The static local makes that first call thread-safe. If
// kStandardExpressionCount grew without new names here, the tail would be empty strings; if it
// shrank, the initializer would not compile.
const WString* StandardExpressionNames() {
  static const WString kNames[kStandardExpressionCount] = {
      u"Brow_Raise_Inner_Left", u"Brow_Raise_Inner_Right", u"Brow_Raise_Outer_Left", u"Brow_Raise_Outer_Right",
      u"Brow_Drop_Left", u"Brow_Drop_Right", u"Brow_Raise_Left", u"Brow_Raise_Right", u"Eyes_Blink",
      u"Eye_Blink_L", u"Eye_Blink_R", u"Eye_Wide_L", u"Eye_Wide_R", u"Eye_Squint_L", u"Eye_Squint_R",
      u"Nose_Scrunch", u"Nose_Flanks_Raise", u"Nose_Flank_Raise_L", u"Nose_Flank_Raise_R", u"Nose_Nostrils_Flare",
      u"Cheek_Raise_L", u"Cheek_Raise_R", u"Cheeks_Suck", u"Cheek_Blow_L", u"Cheek_Blow_R", u"Mouth_Smile",
      u"Mouth_Smile_L", u"Mouth_Smile_R", u"Mouth_Frown", u"Mouth_Frown_L", u"Mouth_Frown_R", u"Mouth_Blow",
      u"Mouth_Pucker", u"Mouth_Pucker_Open", u"Mouth_Widen", u"Mouth_Widen_Sides", u"Mouth_Dimple_L",
      u"Mouth_Dimple_R", u"Mouth_Plosive", u"Mouth_Lips_Tight", u"Mouth_Lips_Tuck", u"Mouth_Lips_Open",
      u"Mouth_Lips_Part", u"Mouth_Bottom_Lip_Down", u"Mouth_Top_Lip_Up", u"Mouth_Top_Lip_Under",
      u"Mouth_Bottom_Lip_Under", u"Mouth_Snarl_Upper_L", u"Mouth_Snarl_Upper_R", u"Mouth_Snarl_Lower_L",
      u"Mouth_Snarl_Lower_R", u"Mouth_Bottom_Lip_Bite", u"Mouth_Down", u"Mouth_Up", u"Mouth_L", u"Mouth_R",
      u"Mouth_Lips_Jaw_Adjust", u"Mouth_Bottom_Lip_Trans", u"Mouth_Skewer", u"Mouth_Open",
  };
  return kNames;
}

// ---------------------------------------------------------------- face keys

Result CExpressionDataKey::Load(CIoStream& stream) {
  // The version decides how much follows. Version 100 holds 36 + 24 weights (240 bytes) and no
  // Expressiveness, 101 holds 60 + 24 weights plus Expressiveness, and 102 holds 60 + 64 weights
  // plus Expressiveness. Whatever an older version lacks keeps the value the key had before the
  // call.
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CExpressionDataCExpressionKey, v));
  QV_TRY(CTransitionKey::Load(stream));
  QV_TRY(ReadFloats(stream, DefaultWeight, v >= 101 ? 60 : 36));
  QV_TRY(ReadFloats(stream, CustomWeight, v >= 102 ? 64 : 24));
  QV_TRY(ReadValue(stream, JawRotate));
  QV_TRY(ReadValue(stream, JawMove));
  // This test must match the version that began to store the value; reading it for version 100
  // would eat four bytes of whatever follows the key.
  if (v >= 101) QV_TRY(ReadValue(stream, Expressiveness));
  return QV_OK;
}

Result CExpressionDataKey::Save(CIoStream& stream) const {
  // Writes the full arrays and Expressiveness without a version choice, in the order Load reads
  // them. The two counts are therefore part of the stored format: changing one needs a new version
  // and a new branch in Load.
  QV_TRY(WriteKeyVersion(stream, rtti::CExpressionDataCExpressionKey));
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteFloats(stream, DefaultWeight, kStandardExpressionCount));
  QV_TRY(WriteFloats(stream, CustomWeight, kCustomExpressionCount));
  QV_TRY(WriteValue(stream, JawRotate));
  QV_TRY(WriteValue(stream, JawMove));
  return WriteValue(stream, Expressiveness);
}

void CExpressionDataKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  visitor.MemberInt(u"Time", &Time, false);
  ReportFloatArray(visitor, u"Default Weight", DefaultWeight, kStandardExpressionCount);
  ReportFloatArray(visitor, u"Custom Weight", CustomWeight, kCustomExpressionCount);
  // Passing the address of x hands over the whole vector, so x, y and z have to lie next to each
  // other in memory.
  visitor.MemberVector3(u"JawRotate", &JawRotate.x, false);
  visitor.MemberVector3(u"JawMove", &JawMove.x, false);
  visitor.MemberFloat(u"Expressiveness", &Expressiveness, false);
  // The base members are reported before LeaveGroup, which puts them in the same group as the
  // key's own values.
  CTransitionKey::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

void CExpressionDataKey::AddWeighted(const CExpressionDataKey& b, CExpressionDataKey& out) const {
  // Each key is scaled by its own Expressiveness before the sum, and the result is not normalised.
  // A weight of 0.5 at 0.8 plus a weight of 0.25 at 0.4 gives 0.4 + 0.1 = 0.5. Only weights and
  // jaw values are written; out keeps its own Expressiveness, time and transition settings.
  const float ea = Expressiveness, eb = b.Expressiveness;
  // Each element is computed from the same index in both inputs before it is stored, so out may be
  // either of them.
  for (int i = 0; i < kStandardExpressionCount; ++i) out.DefaultWeight[i] = b.DefaultWeight[i] * eb + DefaultWeight[i] * ea;
  for (int i = 0; i < kCustomExpressionCount; ++i) out.CustomWeight[i] = b.CustomWeight[i] * eb + CustomWeight[i] * ea;
  out.JawRotate = {b.JawRotate.x * eb + JawRotate.x * ea, b.JawRotate.y * eb + JawRotate.y * ea,
                   b.JawRotate.z * eb + JawRotate.z * ea};
  out.JawMove = {b.JawMove.x * eb + JawMove.x * ea, b.JawMove.y * eb + JawMove.y * ea,
                 b.JawMove.z * eb + JawMove.z * ea};
}

Result CExpressionDataKey::Interpolate(const CExpressionDataKey& a, const CExpressionDataKey& b,
                                       CExpressionDataKey& out, float t) {
  // Blends the raw weights; Expressiveness is interpolated as a value of its own further down and
  // does not scale them here. Time and the transition settings of out are not touched.
  for (int i = 0; i < kStandardExpressionCount; ++i) out.DefaultWeight[i] = Lerp(a.DefaultWeight[i], b.DefaultWeight[i], t);
  for (int i = 0; i < kCustomExpressionCount; ++i) out.CustomWeight[i] = Lerp(a.CustomWeight[i], b.CustomWeight[i], t);
  out.JawRotate = {Lerp(a.JawRotate.x, b.JawRotate.x, t), Lerp(a.JawRotate.y, b.JawRotate.y, t),
                   Lerp(a.JawRotate.z, b.JawRotate.z, t)};
  out.JawMove = {Lerp(a.JawMove.x, b.JawMove.x, t), Lerp(a.JawMove.y, b.JawMove.y, t),
                 Lerp(a.JawMove.z, b.JawMove.z, t)};
  out.Expressiveness = Lerp(a.Expressiveness, b.Expressiveness, t);
  return QV_OK;
}

// ---------------------------------------------------------------- head and eye keys

namespace {

// The float values of the head and eye keys, in stored and shown order.
template <class Key>
struct TKeyFloat {
  // One row ties a shown name to a member of the key. Loading, saving, showing, adding and
  // interpolating all walk the same table, so a new float needs just one new row, but that row
  // also changes the stored layout.
  const char16_t* Name;
  float Key::*Member;
};
// Three floats, hence 12 bytes after the transition part. Reordering rows would make existing data
// load into the wrong members.
constexpr TKeyFloat<CExpressionHeadKey> kHeadFloats[] = {
    {u"UpDown", &CExpressionHeadKey::UpDown},
    {u"LeftRight", &CExpressionHeadKey::LeftRight},
    {u"Tilt", &CExpressionHeadKey::Tilt},
};
// Four floats, hence 16 bytes after the transition part; the row order is the stored order here
// too.
constexpr TKeyFloat<CExpressionEyeKey> kEyeFloats[] = {
    {u"LeftEyeTurnHorizontal", &CExpressionEyeKey::LeftEyeTurnHorizontal},
    {u"LeftEyeTurnVertical", &CExpressionEyeKey::LeftEyeTurnVertical},
    {u"RightEyeTurnHorizontal", &CExpressionEyeKey::RightEyeTurnHorizontal},
    {u"RightEyeTurnVertical", &CExpressionEyeKey::RightEyeTurnVertical},
};

template <class Key, std::size_t N>
Result LoadFloatKey(CIoStream& stream, Key& key, const CRtti& record, const TKeyFloat<Key> (&floats)[N]) {
  // The floats go through a local array, so a failed read leaves the key's table members as they
  // were, though its transition part may already have changed. N is deduced from the table and
  // cannot disagree with it.
  float v[N];
  QV_TRY(LoadPlainKey(stream, key, record, v, N));
  for (std::size_t i = 0; i < N; ++i) key.*floats[i].Member = v[i];
  return QV_OK;
}

template <class Key, std::size_t N>
Result SaveFloatKey(CIoStream& stream, const Key& key, const CRtti& record, const TKeyFloat<Key> (&floats)[N]) {
  float v[N];
  // Gathers the members into one block in table order, the reverse of the scatter step in
  // LoadFloatKey.
  for (std::size_t i = 0; i < N; ++i) v[i] = key.*floats[i].Member;
  return SavePlainKey(stream, key, record, v, N);
}

template <class Key, std::size_t N>
void DescribeFloatKey(IMemberVisitor& visitor, Key& key, const TKeyFloat<Key> (&floats)[N]) {
  visitor.EnterGroup();
  visitor.MemberInt(u"Time", &key.Time, false);
  // The visitor gets the address of the live member, which is why the key is passed as non-const.
  for (const TKeyFloat<Key>& f : floats) visitor.MemberFloat(f.Name, &(key.*f.Member), false);
  key.CTransitionKey::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// out := a + b, value by value (out may be b).
template <class Key, std::size_t N>
void AddFloatKeys(const Key& a, const Key& b, Key& out, const TKeyFloat<Key> (&floats)[N]) {
  // Plain sum with no Expressiveness factor, unlike the face key: 0.25 + 0.5 gives 0.75, without
  // any limit applied.
  for (const TKeyFloat<Key>& f : floats) out.*f.Member = a.*f.Member + b.*f.Member;
}

template <class Key, std::size_t N>
void LerpFloatKeys(const Key& a, const Key& b, Key& out, float t, const TKeyFloat<Key> (&floats)[N]) {
  // Touches only the members listed in the table, so the time and transition settings of out stay
  // as they were.
  for (const TKeyFloat<Key>& f : floats) out.*f.Member = Lerp(a.*f.Member, b.*f.Member, t);
}

}  // namespace

Result CExpressionHeadKey::Load(CIoStream& stream) {
  return LoadFloatKey(stream, *this, rtti::CExpressionHeadDataCExpressionHeadKey, kHeadFloats);
}

Result CExpressionHeadKey::Save(CIoStream& stream) const {
  return SaveFloatKey(stream, *this, rtti::CExpressionHeadDataCExpressionHeadKey, kHeadFloats);
}

void CExpressionHeadKey::DescribeMembers(IMemberVisitor& visitor) { DescribeFloatKey(visitor, *this, kHeadFloats); }

void CExpressionHeadKey::Add(const CExpressionHeadKey& b, CExpressionHeadKey& out) const {
  AddFloatKeys(*this, b, out, kHeadFloats);
}

Result CExpressionHeadKey::Interpolate(const CExpressionHeadKey& a, const CExpressionHeadKey& b,
                                       CExpressionHeadKey& out, float t) {
  LerpFloatKeys(a, b, out, t, kHeadFloats);
  return QV_OK;
}

Result CExpressionEyeKey::Load(CIoStream& stream) {
  return LoadFloatKey(stream, *this, rtti::CExpressionEyeDataCExpressionEyeKey, kEyeFloats);
}

Result CExpressionEyeKey::Save(CIoStream& stream) const {
  return SaveFloatKey(stream, *this, rtti::CExpressionEyeDataCExpressionEyeKey, kEyeFloats);
}

void CExpressionEyeKey::DescribeMembers(IMemberVisitor& visitor) { DescribeFloatKey(visitor, *this, kEyeFloats); }

void CExpressionEyeKey::Add(const CExpressionEyeKey& b, CExpressionEyeKey& out) const {
  AddFloatKeys(*this, b, out, kEyeFloats);
}

Result CExpressionEyeKey::Interpolate(const CExpressionEyeKey& a, const CExpressionEyeKey& b, CExpressionEyeKey& out,
                                      float t) {
  LerpFloatKeys(a, b, out, t, kEyeFloats);
  return QV_OK;
}

// ---------------------------------------------------------------- the shared control part

template <class Key>
Result TExpressionKeyControl<Key>::SetKey(const Key& key) {
  // A failed insert returns before the control is marked as modified. Going through SetSortedKey
  // rather than appending keeps the list fit for the time lookup below.
  QV_TRY(SetSortedKey(Keys, key));
  SetModified(true);
  return QV_OK;
}

template <class Key>
Key TExpressionKeyControl<Key>::GetKeyAtTime(QVTime t) {
  // An empty list yields this default key. Otherwise the lookup gives the neighbours lo and hi and
  // the fraction f between them. LastIndex is handed to the lookup and belongs to the control, so
  // this method is not const and concurrent calls on one control would share it.
  Key out;
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  if (FindKeyIndexAtTime(t, Keys, LastIndex, f, lo, hi) == KS_NO_KEYS) return out;
  // The curve settings come from hi, the key being approached, not from the one being left. If the
  // eased value is 0.5, weights 0.2 and 0.6 blend to 0.4.
  const float e = EvaluateTransitionCurve(f, Keys[hi].TransitionType, Keys[hi].TransitionStrength);
  Interpolate(Keys[lo], Keys[hi], out, e);
  return out;
}

template <class Key>
Result TExpressionKeyControl<Key>::LoadKeys(CIoStream& stream) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // A stored count of 0 returns early and leaves Keys as it is.
  if (n == 0) return QV_OK;
  // The count comes from the stream, so it is checked against the smallest stored size of a key
  // before it is used to size the vector.
  QV_TRY(CheckStreamCount(stream, n, Key::kFewestStoredBytes));
  try {
    // Filling with Key() matters for older data: slots that a version 100 or 101 key does not
    // store keep their default values.
    Keys.assign(n, Key());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Stops at the first key that fails; the list then still has n entries, with the later ones at
  // their defaults.
  for (Key& k : Keys) QV_TRY(k.Load(stream));
  return QV_OK;
}

template <class Key>
Result TExpressionKeyControl<Key>::SaveKeys(CIoStream& stream) const {
  // The count is stored as 32 bits ahead of the keys, and an empty list is just a 0. Each key then
  // writes its own version head.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const Key& k : Keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

template <class Key>
void TExpressionKeyControl<Key>::DescribeKeys(IMemberVisitor& visitor, const char16_t* title) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.BeginGroup(u"Keys");
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  // Called after both groups are closed, so the base members appear beside the titled group and
  // not inside it.
  CDataControl::DescribeMembers(visitor);
}

// The member templates are defined in this source file, so other files can only link to the
// instances made here. A new key type needs its own line.
template class TExpressionKeyControl<CExpressionDataKey>;
template class TExpressionKeyControl<CExpressionHeadKey>;
template class TExpressionKeyControl<CExpressionEyeKey>;

// ---------------------------------------------------------------- the three controls

#define QV_EXPRESSION_CONTROL(Class)                                                                     \
  Result Class::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<Class>(out); }              \
  Result Class::Clone(CPointer<CBase>& out) const {                                                      \
    try {                                                                                                \
      return CloneByCopy(*this, out);                                                                    \
    } catch (const std::bad_alloc&) {                                                                    \
      out.Reset();                                                                                       \
      return QV_E_OUT_OF_MEMORY;                                                                         \
    }                                                                                                    \
  }                                                                                                      \
  Result Class::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {                   \
    QV_TRY(CDataControl::CopyTo(target, displaced));                                                     \
    return CopyKeysTo<Class>(target);                                                                    \
  }                                                                                                      \
  Result Class::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {                        \
    QV_TRY(CDataControl::Load(stream, link, progress));                                                  \
    return LoadKeys(stream);                                                                             \
  }                                                                                                      \
  Result Class::Save(CIoStream& stream, CProgress* progress) const {                                     \
    QV_TRY(CDataControl::Save(stream, progress));                                                        \
    return SaveKeys(stream);                                                                             \
  }                                                                                                      \
  void Class::DescribeMembers(IMemberVisitor& visitor) { DescribeKeys(visitor, u"" #Class " Member"); } \
  std::uint64_t Class::GetMemorySize() const { return CDataControl::GetMemorySize() + KeyMemory(); }

// Each line expands to the full set of overrides for one class. Load and Save handle the
// CDataControl part first and the keys second, and the two must keep the same order. Clone turns a
// failed allocation into an error code and resets out, so the caller never gets a partial copy in
// that case. The shown title is built from the class name, for example "CExpressionData Member".
QV_EXPRESSION_CONTROL(CExpressionData)
QV_EXPRESSION_CONTROL(CExpressionHeadData)
QV_EXPRESSION_CONTROL(CExpressionEyeData)

}  // namespace QV
