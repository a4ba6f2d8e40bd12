/*
 * Holds a block of attributes keyed by number, with a variant value, an optional descriptor and up
 * to three float curves per attribute, and streams it in a compact binary layout. The constructor
 * lays out values and curves from descriptors; FindChannel resolves channel names for reading and
 * writing, and on reads a curve with keys takes precedence over the stored value. Curves are
 * created by class id through CClassFactory, so a float-control class must be registered before
 * blocks are built or loaded. CopyTo and LoadData reuse existing curve objects where the class
 * matches.
 */
#include "qv/opentelra/DataBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qv/opentelra/ChunkStream.h"
#include "qv/opentelra/ClassFactory.h"
#include "qv/persistence/IoStream.h"

namespace QV {
namespace {

// Value kinds as stored: one byte before each value.
enum ValueKind : std::uint8_t { kFloat = 0, kInt = 1, kString = 2, kBool = 3, kVec3 = 4, kQuat = 5 };

// Must agree byte for byte with WriteValueOf, since GetDataDiskUsed relies on it. A string of
// three units counts 4 + 2 * 3 = 10 bytes: the length, then the UTF-16 units.
std::uint64_t ValueBytes(const AttributeValue& v) {
  switch (v.index()) {
    case kFloat: case kInt: return 4;
    case kString: return 4 + 2 * std::get<WString>(v).size();
    case kBool: return 1;
    case kVec3: return 12;
    default: return 16;
  }
}

Result WriteValueOf(CIoStream& s, const AttributeValue& v) {
  // The variant's index is used directly as the stored kind, so the order of alternatives in
  // AttributeValue and the numbers in ValueKind must stay in step. Reordering either one changes
  // the meaning of data already written.
  switch (v.index()) {
    case kFloat: return WriteValue(s, std::get<float>(v));
    case kInt: return WriteValue(s, std::get<std::int32_t>(v));
    case kString: {
      const WString& t = std::get<WString>(v);
      QV_TRY(WriteValue(s, static_cast<std::uint32_t>(t.size())));
      return t.empty() ? QV_OK : s.Write(t.data(), 2 * t.size());
    }
    case kBool: return WriteValue<std::uint8_t>(s, std::get<bool>(v) ? 1 : 0);
    case kVec3: return WriteValue(s, std::get<CVec3f>(v));
    default: return WriteValue(s, std::get<CQuatf>(v));
  }
}

Result ReadValueOf(CIoStream& s, std::uint8_t kind, AttributeValue& v) {
  switch (kind) {
    case kFloat: { float f; QV_TRY(ReadValue(s, f)); v = f; return QV_OK; }
    case kInt: { std::int32_t i; QV_TRY(ReadValue(s, i)); v = i; return QV_OK; }
    case kString: {
      std::uint32_t n = 0;
      QV_TRY(ReadValue(s, n));
      WString t;
      // Grown as the units arrive, so a damaged count fails at the short read.
      while (t.size() < n) {
        const std::size_t chunk = std::min<std::size_t>(4096, n - t.size());
        const std::size_t at = t.size();
        t.resize(at + chunk);
        QV_TRY(s.Read(t.data() + at, 2 * chunk, 2 * chunk));
      }
      v = std::move(t);
      return QV_OK;
    }
    case kBool: { std::uint8_t b; QV_TRY(ReadValue(s, b)); v = b != 0; return QV_OK; }
    case kVec3: { CVec3f x; QV_TRY(ReadValue(s, x)); v = x; return QV_OK; }
    case kQuat: { CQuatf q; QV_TRY(ReadValue(s, q)); v = q; return QV_OK; }
    default: return QV_E_BAD_DATA;
  }
}

// Stored byte after each key: bit 0 a descriptor, bit 1 member curves.
constexpr std::uint8_t kHasDesc = 1;
constexpr std::uint8_t kHasCurves = 2;
// The most curves an attribute has (the x, y and z of a vector).
constexpr std::uint32_t kMaxCurves = 3;

bool IsVectorType(ZT::EAttributeType t) { return t == ZT::AT_POSITION || t == ZT::AT_ROTATION || t == ZT::AT_SCALE; }

// Gives the number of curves a new attribute should get: one for a keyable float, three for a
// keyable position, rotation or scale, and none for other types, for attributes that are not
// keyable or for a null descriptor.
std::uint32_t CurveCountFor(const CAttributeDesc* d) {
  if (d == nullptr || (d->GetFlags() & ZT::AF_KEYABLE) == 0) return 0;
  if (d->GetType() == ZT::AT_FLOAT) return 1;
  return IsVectorType(d->GetType()) ? 3 : 0;
}

// Builds the path GetControl compares with. A float named Radius gives Radius, while component 1
// of a vector named Pos gives Pos/PosY. The component must stay below 3, the size of the axis
// table; the kMaxCurves check in LoadCurves keeps loaded data within it.
WString CurvePath(const CAttributeDesc& d, std::size_t component) {
  if (d.GetType() == ZT::AT_FLOAT) return d.GetName();
  const char16_t axis[] = {u'X', u'Y', u'Z'};
  return d.GetName() + u"/" + d.GetName() + axis[component];
}

// Returns null for an empty or unregistered id, a class of another role, or an object that turns
// out not to be a float control. Callers decide whether that is an error: LoadCurves rejects the
// data, CreateMemberCurve returns an empty entry.
std::shared_ptr<ZT::RFloatControl> CreateCurveOfClass(const WString& classId) {
  if (classId.empty()) return nullptr;
  const CClassDesc* desc = CClassFactory::Instance().GetClassDescByIDString(classId);
  if (desc == nullptr || desc->GetRole() != CR_FLOAT_CONTROL) return nullptr;
  ZT::RObject* made = desc->Create();
  auto* curve = dynamic_cast<ZT::RFloatControl*>(made);
  // Create hands over a raw pointer, so an object of the wrong type has to be deleted here before
  // the pointer is dropped.
  if (curve == nullptr) {
    delete made;
    return nullptr;
  }
  return std::shared_ptr<ZT::RFloatControl>(curve);
}

std::vector<CMemberCurve> CloneCurves(const std::vector<CMemberCurve>& curves) {
  std::vector<CMemberCurve> out;
  out.reserve(curves.size());
  for (const auto& c : curves) {
    // An entry without a curve is still copied, because the position in the vector is the
    // component number and skipping one would shift Z onto Y.
    auto copy = c.Curve ? std::dynamic_pointer_cast<ZT::RFloatControl>(c.Curve->Clone()) : nullptr;
    out.push_back(CMemberCurve{std::move(copy), c.ClassId});
  }
  return out;
}

std::map<std::uint32_t, CCompoundData::Attribute> CloneAttributes(
    const std::map<std::uint32_t, CCompoundData::Attribute>& from) {
  std::map<std::uint32_t, CCompoundData::Attribute> out;
  for (const auto& [key, a] : from) out[key] = CCompoundData::Attribute{a.Desc, a.Value, CloneCurves(a.Curves)};
  return out;
}

// Serializes the curve into memory first, so that its byte count is known before the bytes are
// written. GetDataDiskUsed runs the same serialization just to learn the size.
std::vector<std::uint8_t> CurveBytes(const ZT::RFloatControl& curve) {
  QVSave save;
  save.Init();
  curve.Save(&save);
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);
  return bytes;
}

Result ReadBytes(CIoStream& s, std::uint32_t n, std::vector<std::uint8_t>& out) {
  out.clear();
  // Grown as the bytes arrive, so a damaged count fails at the short read.
  while (out.size() < n) {
    const std::size_t chunk = std::min<std::size_t>(1 << 16, n - out.size());
    const std::size_t at = out.size();
    out.resize(at + chunk);
    QV_TRY(s.Read(out.data() + at, chunk, chunk));
  }
  return QV_OK;
}

}  // namespace

// Prefers the class named BezierFloatControl and otherwise takes the first registered
// float-control class. The class id is returned with the curve because SaveData stores it and
// LoadCurves needs it to create the same class again.
CMemberCurve CreateMemberCurve() {
  const CClassFactory& factory = CClassFactory::Instance();
  const CClassDesc* desc = factory.GetClassDescByName(u"BezierFloatControl");
  if (desc == nullptr || desc->GetRole() != CR_FLOAT_CONTROL) desc = factory.GetDefaultClass(CR_FLOAT_CONTROL);
  if (desc != nullptr) {
    if (auto curve = CreateCurveOfClass(desc->GetIdString())) return CMemberCurve{std::move(curve), desc->GetIdString()};
  }
  return CMemberCurve{};
}

// The alternative chosen here also fixes the kind that SaveData writes. A rotation starts as a
// quaternion, and a scale starts at 1 on each axis so that an untouched one has no effect.
AttributeValue DefaultValueFor(ZT::EAttributeType type) {
  switch (type) {
    case ZT::AT_FLOAT: return 0.0f;
    case ZT::AT_INT: return std::int32_t{0};
    case ZT::AT_STRING: return WString();
    case ZT::AT_BOOL: return false;
    case ZT::AT_ROTATION: return CQuatf{};
    case ZT::AT_SCALE: return CVec3f{1, 1, 1};
    default: return CVec3f{};
  }
}

std::shared_ptr<CAttributeDesc> CAttributeDesc::CreateAttribute(const WString& name, ZT::EAttributeType type,
                                                                ZT::EAttributeFlag flags) {
  switch (type) {
    case ZT::AT_FLOAT: case ZT::AT_INT: case ZT::AT_STRING: case ZT::AT_BOOL:
    case ZT::AT_POSITION: case ZT::AT_ROTATION: case ZT::AT_SCALE:
      return std::make_shared<CAttributeDesc>(name, type, flags);
  }
  return nullptr;
}

CCompoundData::CCompoundData(std::uint32_t id, const AttributeDescList& descriptors)
    : Id(id), Descriptors(descriptors) {
  std::uint32_t key = 0;
  for (const auto& d : descriptors) {
    // Keys are the positions in the descriptor list, starting at 0. A null descriptor still uses
    // up its key, with a plain 0.0f as value, so later attributes keep their numbers.
    Attribute& a = Attributes[key++];
    a.Desc = d;
    a.Value = d ? DefaultValueFor(d->GetType()) : AttributeValue(0.0f);
    // Without a float-control class the member stays without curves.
    for (std::uint32_t i = 0, n = CurveCountFor(d.get()); i < n; ++i)
      if (CMemberCurve c = CreateMemberCurve(); c.Curve) a.Curves.push_back(std::move(c));
  }
}

// Makes a block that consumes stored data without keeping it: LoadData and LoadCurves still read
// each byte, so the stream ends up at the right place, but nothing is stored.
CCompoundData::CCompoundData(std::nullptr_t) : Id(0), Sink(true) {}

std::shared_ptr<ZT::RDataBlock> CCompoundData::Clone() const {
  // Built with an empty descriptor list so that the constructor does not create default curves
  // that the cloned attributes would replace at once.
  auto copy = std::make_shared<CCompoundData>(Id, AttributeDescList{});
  copy->Descriptors = Descriptors;
  copy->Sink = Sink;
  copy->Attributes = CloneAttributes(Attributes);  // descriptors are immutable and shared
  return copy;
}

// Finds the attribute and component a channel name refers to. Non-vector attributes match by bare
// name; vectors match only in the Name/NameX form, so the bare name of a vector is not a channel.
// The component is written only on a match.
const CCompoundData::Attribute* CCompoundData::FindChannel(const WString& channel, std::size_t& component) const {
  for (const auto& [key, a] : Attributes) {
    if (!a.Desc) continue;
    const WString& name = a.Desc->GetName();
    if (channel == name && !IsVectorType(a.Desc->GetType())) {
      component = 0;
      return &a;
    }
    // Checking the length first makes the indexing below valid. For Pos the channel Pos/PosX has 2
    // * 3 + 2 = 8 units: the name twice, a slash and the axis letter.
    if (IsVectorType(a.Desc->GetType()) && channel.size() == 2 * name.size() + 2 &&
        channel.compare(0, name.size(), name) == 0 && channel[name.size()] == u'/' &&
        channel.compare(name.size() + 1, name.size(), name) == 0) {
      const char16_t axis = channel.back();
      if (axis >= u'X' && axis <= u'Z') {
        component = static_cast<std::size_t>(axis - u'X');
        return &a;
      }
    }
  }
  return nullptr;
}

namespace {

// Converts a stored value to a number and returns false for strings, leaving out untouched. The
// component matters for CVec3f alone; a rotation still held as a quaternion reads as 0 until
// SetValue has stored angles for it.
bool PlainNumber(const AttributeValue& v, std::size_t component, ZT::RVariant& out) {
  if (const auto* f = std::get_if<float>(&v)) out = ZT::RVariant(*f);
  else if (const auto* i = std::get_if<std::int32_t>(&v)) out = ZT::RVariant(*i);
  else if (const auto* b = std::get_if<bool>(&v)) out = ZT::RVariant(std::int32_t{*b ? 1 : 0});
  else if (const auto* x = std::get_if<CVec3f>(&v)) out = ZT::RVariant(component == 0 ? x->X : component == 1 ? x->Y : x->Z);
  else if (std::holds_alternative<CQuatf>(v)) out = ZT::RVariant(0.0f);  // no angles stored yet
  else return false;
  return true;
}

}  // namespace

// Looks an attribute up by its plain descriptor name, so a vector answers with its X value and its
// curves are not consulted. The reference returned is to the shared Answer member, which the next
// GetValue or GetChannelValue call on this block overwrites.
const ZT::RVariant& CCompoundData::GetValue(const char16_t* name, ZT::RTime t, ZT::RStatus* status) const {
  Answer = ZT::RVariant();
  bool found = false;
  if (name != nullptr) {
    for (const auto& [key, a] : Attributes)
      if (a.Desc && a.Desc->GetName() == name) {
        found = PlainNumber(a.Value, 0, Answer);
        if (found && a.Curves.size() == 1 && a.Curves[0].Curve && a.Curves[0].Curve->HasKeys()) {
          float v = Answer.ToFloat();
          // The stored value goes in both as the starting content of v and as the result for an
          // empty curve.
          a.Curves[0].Curve->Evaluate(t, v, v);
          Answer = ZT::RVariant(v);
        }
        break;
      }
  }
  if (status) *status = found ? ZT::RStatus::Ok() : ZT::RStatus::Fail();
  return Answer;
}

const ZT::RVariant& CCompoundData::GetChannelValue(const WString& channel, ZT::RTime t, ZT::RStatus* status) const {
  Answer = ZT::RVariant();
  std::size_t component = 0;
  const Attribute* a = FindChannel(channel, component);
  bool found = a != nullptr && PlainNumber(a->Value, component, Answer);
  // Attributes may hold fewer curves than components, or none at all when no float-control class
  // was registered, so the index is checked before the curve is used.
  if (found && component < a->Curves.size() && a->Curves[component].Curve &&
      a->Curves[component].Curve->HasKeys()) {
    float v = Answer.ToFloat();
    // Here a failed evaluation also fails the status.
    found = a->Curves[component].Curve->Evaluate(t, v, v).Succeeded;
    Answer = ZT::RVariant(v);
  }
  if (status) *status = found ? ZT::RStatus::Ok() : ZT::RStatus::Fail();
  return Answer;
}

// Changes the stored value and leaves curves alone, so while a member's curve has keys
// GetChannelValue goes on answering from that curve. The time argument is unused. Strings cannot
// be set this way, and an empty variant or an unknown channel fails.
ZT::RStatus CCompoundData::SetValue(const WString& channel, ZT::RTime, const ZT::RVariant& value) {
  std::size_t component = 0;
  // The const lookup is shared with the readers; the cast is valid because this method is itself
  // non-const.
  auto* a = const_cast<Attribute*>(FindChannel(channel, component));
  if (a == nullptr || value.GetKind() == ZT::RVariant::VK_EMPTY) return ZT::RStatus::Fail();
  if (IsVectorType(a->Desc->GetType())) {
    // A rotation keeps angles once one is stored for it.
    if (!std::holds_alternative<CVec3f>(a->Value)) a->Value = CVec3f{};
    CVec3f& x = std::get<CVec3f>(a->Value);
    (component == 0 ? x.X : component == 1 ? x.Y : x.Z) = value.ToFloat();
  } else if (std::holds_alternative<std::int32_t>(a->Value)) {
    a->Value = value.ToInt32();
  } else if (std::holds_alternative<float>(a->Value)) {
    a->Value = value.ToFloat();
  } else if (std::holds_alternative<bool>(a->Value)) {
    a->Value = value.ToInt32() != 0;
  } else {
    return ZT::RStatus::Fail();
  }
  return ZT::RStatus::Ok();
}

Result CCompoundData::CopyTo(ZT::RDataBlock& target) const {
  auto* t = dynamic_cast<CCompoundData*>(&target);
  if (!t) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // Curves of the same class under the same member take the keys in place,
  // so that holders bound to the target's curves see them; others are cloned.
  std::map<std::uint32_t, Attribute> copied;
  for (const auto& [key, a] : Attributes) {
    Attribute& out = copied[key];
    out.Desc = a.Desc;
    out.Value = a.Value;
    // The target's old attributes must stay in place during the loop, since this lookup finds the
    // curves to reuse. That is why the result is gathered in a separate map and moved in at the
    // end.
    const Attribute* mine = t->FindAttribute(key);
    for (std::size_t i = 0; i < a.Curves.size(); ++i) {
      const CMemberCurve& from = a.Curves[i];
      if (mine && i < mine->Curves.size() && mine->Curves[i].Curve && from.Curve &&
          mine->Curves[i].ClassId == from.ClassId) {
        from.Curve->CopyDataTo(*mine->Curves[i].Curve);
        out.Curves.push_back(mine->Curves[i]);
      } else {
        auto copy = from.Curve ? std::dynamic_pointer_cast<ZT::RFloatControl>(from.Curve->Clone()) : nullptr;
        out.Curves.push_back(CMemberCurve{std::move(copy), from.ClassId});
      }
    }
  }
  // The target ends up with exactly the source's keys; attributes it alone had are dropped along
  // with its references to their curves.
  t->Descriptors = Descriptors;
  t->Attributes = std::move(copied);
  return QV_OK;
}

// Hands out the block's own curve object, not a copy, so edits made through it change what this
// block evaluates and saves. Returns null when no path matches.
std::shared_ptr<ZT::RControl> CCompoundData::GetControl(const WString& path) const {
  for (const auto& [key, a] : Attributes) {
    if (!a.Desc) continue;
    for (std::size_t i = 0; i < a.Curves.size(); ++i)
      if (CurvePath(*a.Desc, i) == path) return a.Curves[i].Curve;
  }
  return nullptr;
}

bool CCompoundData::AnyCurveModified() const {
  for (const auto& [key, a] : Attributes)
    for (const auto& c : a.Curves)
      if (c.Curve && c.Curve->Modified) return true;
  return false;
}

void CCompoundData::SetCurvesModified(bool modified) {
  for (auto& [key, a] : Attributes)
    for (auto& c : a.Curves)
      if (c.Curve) c.Curve->Modified = modified ? 1 : 0;
}

// Adds the attribute if the key is new. A null descriptor keeps the one already there, and
// existing curves are left as they are.
void CCompoundData::SetAttribute(std::uint32_t key, AttributeValue value, std::shared_ptr<CAttributeDesc> desc) {
  Attribute& a = Attributes[key];
  a.Value = std::move(value);
  if (desc) a.Desc = std::move(desc);
}

const CCompoundData::Attribute* CCompoundData::FindAttribute(std::uint32_t key) const {
  auto it = Attributes.find(key);
  return it == Attributes.end() ? nullptr : &it->second;
}

// Layout: u32 count; per attribute in key order: u32 key, u8 flags (bit 0
// a descriptor, bit 1 member curves), u8 value kind, the value; with curves
// a u32 curve count and per curve the class id (u32 units and UTF-16), a
// u32 byte count and the curve's own chunk bytes.
Result CCompoundData::SaveData(CIoStream& s, CProgress*) const {
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(Attributes.size())));
  for (const auto& [key, a] : Attributes) {
    const std::uint8_t flags = (a.Desc ? kHasDesc : 0) | (a.Curves.empty() ? 0 : kHasCurves);
    QV_TRY(WriteValue(s, key));
    QV_TRY(WriteValue(s, flags));
    // The kind follows the value actually held, not the descriptor's type: a rotation whose angles
    // have been set is stored as a vector (4), an untouched one as a quaternion (5).
    QV_TRY(WriteValue(s, static_cast<std::uint8_t>(a.Value.index())));
    QV_TRY(WriteValueOf(s, a.Value));
    if (a.Curves.empty()) continue;
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(a.Curves.size())));
    for (const auto& c : a.Curves) {
      QV_TRY(WriteValue(s, static_cast<std::uint32_t>(c.ClassId.size())));
      if (!c.ClassId.empty()) QV_TRY(s.Write(c.ClassId.data(), 2 * c.ClassId.size()));
      const std::vector<std::uint8_t> bytes = c.Curve ? CurveBytes(*c.Curve) : std::vector<std::uint8_t>{};
      QV_TRY(WriteValue(s, static_cast<std::uint32_t>(bytes.size())));
      if (!bytes.empty()) QV_TRY(s.Write(bytes.data(), bytes.size()));
    }
  }
  return QV_OK;
}

// Attributes are collected in a local map and swapped in after the last one is read, so LoadCurves
// can still find the block's present curves by key. When a key is repeated, the later entry wins.
Result CCompoundData::LoadData(CIoStream& s, CMemberLink&, CProgress*) {
  std::uint32_t count = 0;
  QV_TRY(ReadValue(s, count));
  std::map<std::uint32_t, Attribute> loaded;
  std::size_t nextDesc = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t key = 0;
    std::uint8_t hasDesc = 0, kind = 0;
    QV_TRY(ReadValue(s, key));
    QV_TRY(ReadValue(s, hasDesc));
    QV_TRY(ReadValue(s, kind));
    // Unknown flag bits would mean extra data this reader cannot skip, so they are rejected before
    // anything that follows is interpreted.
    if (hasDesc & ~(kHasDesc | kHasCurves)) return QV_E_BAD_DATA;
    Attribute a;
    QV_TRY(ReadValueOf(s, kind, a.Value));
    // Descriptors given at construction belong, in order, to the stored
    // attributes that carried one.
    if ((hasDesc & kHasDesc) && nextDesc < Descriptors.size()) a.Desc = Descriptors[nextDesc++];
    if (hasDesc & kHasCurves) QV_TRY(LoadCurves(s, key, a));
    if (!Sink) loaded[key] = std::move(a);
  }
  Attributes = std::move(loaded);
  return QV_OK;
}

// Curves load into the curve objects this block already holds under the key
// (so that holders bound to them see the loaded keys); others are made anew.
Result CCompoundData::LoadCurves(CIoStream& s, std::uint32_t key, Attribute& a) {
  std::uint32_t count = 0;
  QV_TRY(ReadValue(s, count));
  // SaveData sets the curve flag only when there are curves, so a count of zero is as invalid as
  // one above three.
  if (count == 0 || count > kMaxCurves) return QV_E_BAD_DATA;
  const Attribute* existing = FindAttribute(key);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t units = 0;
    QV_TRY(ReadValue(s, units));
    std::vector<std::uint8_t> raw;
    // The byte count is worked out in 64 bits, because 0x80000000 units times two would wrap to 0
    // in 32 bits. The bytes are read before the string is sized, so a damaged count fails at the
    // short read and not in a huge allocation.
    QV_TRY(ReadBytes(s, units * 2ull > UINT32_MAX ? UINT32_MAX : units * 2u, raw));
    WString classId(units, u'\0');
    if (units != 0) std::memcpy(classId.data(), raw.data(), raw.size());
    std::uint32_t size = 0;
    QV_TRY(ReadValue(s, size));
    std::vector<std::uint8_t> bytes;
    QV_TRY(ReadBytes(s, size, bytes));
    // Skipping comes after both the class id and the curve bytes are read, which leaves the stream
    // at the start of the next curve.
    if (Sink) continue;  // read and dropped
    CMemberCurve c;
    if (existing && i < existing->Curves.size() && existing->Curves[i].Curve && existing->Curves[i].ClassId == classId)
      c = existing->Curves[i];
    else
      c = CMemberCurve{CreateCurveOfClass(classId), classId};
    if (!c.Curve) return QV_E_BAD_DATA;
    // The curve reads from its own buffer, so whatever its Load does cannot move the position in
    // the outer stream.
    QVLoad load(std::move(bytes));
    if (!c.Curve->Load(&load).Succeeded) return QV_E_BAD_DATA;
    a.Curves.push_back(std::move(c));
  }
  return QV_OK;
}

// Mirrors the layout of SaveData and has to change with it. One float attribute without curves
// takes 4 for the count, 6 for key, flags and kind, and 4 for the value: 14 bytes.
std::uint64_t CCompoundData::GetDataDiskUsed() const {
  std::uint64_t n = 4;
  for (const auto& [key, a] : Attributes) {
    n += 6 + ValueBytes(a.Value);
    if (a.Curves.empty()) continue;
    n += 4;
    // The 8 bytes are the two u32 counts, one before the class id and one before the curve bytes.
    for (const auto& c : a.Curves) n += 8 + 2 * c.ClassId.size() + (c.Curve ? CurveBytes(*c.Curve).size() : 0);
  }
  return n;
}

// An estimate built from fixed allowances per attribute and curve plus 16 bytes per key. It does
// not serialize the curves, so it is cheaper than GetDataDiskUsed.
std::uint64_t CCompoundData::GetDataMemoryUsed() const {
  std::uint64_t n = sizeof(*this);
  for (const auto& [key, a] : Attributes) {
    n += sizeof(a) + 32 + ValueBytes(a.Value);
    for (const auto& c : a.Curves) n += 64 + (c.Curve ? 16 * c.Curve->GetKeyCount() : 0);
  }
  return n;
}

}  // namespace QV
