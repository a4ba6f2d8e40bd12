#include "qv/opentelra/DataBlock.h"

#include <algorithm>

#include "qv/persistence/IoStream.h"

namespace QV {
namespace {

// Value kinds as stored: one byte before each value.
enum ValueKind : std::uint8_t { kFloat = 0, kInt = 1, kString = 2, kBool = 3, kVec3 = 4, kQuat = 5 };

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

}  // namespace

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
    Attributes[key++] = Attribute{d, d ? DefaultValueFor(d->GetType()) : AttributeValue(0.0f)};
  }
}

std::shared_ptr<ZT::RDataBlock> CCompoundData::DeepCopy() const {
  auto copy = std::make_shared<CCompoundData>(Id, AttributeDescList{});
  copy->Descriptors = Descriptors;
  copy->Attributes = Attributes;  // descriptors are immutable and shared
  return copy;
}

Result CCompoundData::CopyInto(ZT::RDataBlock& target) const {
  auto* t = dynamic_cast<CCompoundData*>(&target);
  if (!t) return QV_E_BAD_DATA;
  if (t != this) {
    t->Descriptors = Descriptors;
    t->Attributes = Attributes;
  }
  return QV_OK;
}

void CCompoundData::SetAttribute(std::uint32_t key, AttributeValue value, std::shared_ptr<CAttributeDesc> desc) {
  Attribute& a = Attributes[key];
  a.Value = std::move(value);
  if (desc) a.Desc = std::move(desc);
}

const CCompoundData::Attribute* CCompoundData::FindAttribute(std::uint32_t key) const {
  auto it = Attributes.find(key);
  return it == Attributes.end() ? nullptr : &it->second;
}

// Layout: u32 count; per attribute in key order: u32 key, u8 has-descriptor,
// u8 value kind, the value.
Result CCompoundData::SaveData(CIoStream& s, CProgress*) const {
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(Attributes.size())));
  for (const auto& [key, a] : Attributes) {
    QV_TRY(WriteValue(s, key));
    QV_TRY(WriteValue<std::uint8_t>(s, a.Desc ? 1 : 0));
    QV_TRY(WriteValue(s, static_cast<std::uint8_t>(a.Value.index())));
    QV_TRY(WriteValueOf(s, a.Value));
  }
  return QV_OK;
}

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
    Attribute a;
    QV_TRY(ReadValueOf(s, kind, a.Value));
    // Descriptors given at construction belong, in order, to the stored
    // attributes that carried one.
    if (hasDesc && nextDesc < Descriptors.size()) a.Desc = Descriptors[nextDesc++];
    loaded[key] = std::move(a);
  }
  Attributes = std::move(loaded);
  return QV_OK;
}

std::uint64_t CCompoundData::GetDataDiskUsed() const {
  std::uint64_t n = 4;
  for (const auto& [key, a] : Attributes) n += 6 + ValueBytes(a.Value);
  return n;
}

std::uint64_t CCompoundData::GetDataMemoryUsed() const {
  std::uint64_t n = sizeof(*this);
  for (const auto& [key, a] : Attributes) n += sizeof(a) + 32 + ValueBytes(a.Value);
  return n;
}

}  // namespace QV
