#include "qv/object/DataBlockCustomData.h"

#include <map>

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

const WString& AttributeTypeName(std::int32_t type) {
  static const std::map<std::int32_t, WString> names = {
      {ZT::AT_POSITION, u"AT_POSITION"}, {ZT::AT_ROTATION, u"AT_ROTATION"}, {ZT::AT_SCALE, u"AT_SCALE"},
      {ZT::AT_FLOAT, u"AT_FLOAT"},       {ZT::AT_INT, u"AT_INT"},           {ZT::AT_STRING, u"AT_STRING"},
      {ZT::AT_BOOL, u"AT_BOOL"}};
  static const WString none;
  auto it = names.find(type);
  return it == names.end() ? none : it->second;
}

const WString& AttributeFlagName(std::int32_t flag) {
  static const std::map<std::int32_t, WString> names = {
      {ZT::AF_NONE, u"AF_NONE"}, {ZT::AF_KEYABLE, u"AF_KEYABLE"}, {ZT::AF_STORABLE, u"AF_STORABLE"},
      {ZT::AF_DEFAULT, u"AF_DEFAULT"}};
  static const WString none;
  auto it = names.find(flag);
  return it == names.end() ? none : it->second;
}

CDataBlockCustomData::CDataBlockCustomData(const CDataBlockCustomData& other)
    : CCustomData(other), DataBlockId(other.DataBlockId), Block(other.Block ? other.Block->Clone() : nullptr) {}

Result CDataBlockCustomData::RelinkByName(CBase* newRoot) {
  if (!newRoot) return QV_E_BAD_DATA;
  return CCustomData::RelinkByName(newRoot);
}

Result CDataBlockCustomData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CDataBlockCustomData>(target);
  if (!t) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->DataBlockId = DataBlockId;
  if (Block && t->Block && dynamic_cast<CDataBlock*>(Block.get()) && dynamic_cast<CDataBlock*>(t->Block.get()))
    return Block->CopyTo(*t->Block);
  return QV_OK;
}

Result CDataBlockCustomData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadWString(stream, DataBlockId));
  bool hasBlock = false;
  QV_TRY(ReadBool8(stream, hasBlock));
  if (!hasBlock) return QV_OK;
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 1));
  AttributeDescList descriptors;
  for (std::uint32_t i = 0; i < count; ++i) {
    bool described = false;
    QV_TRY(ReadBool8(stream, described));
    if (!described) continue;
    WString name;
    std::int32_t type = 0, flags = 0;
    QV_TRY(ReadWString(stream, name));
    QV_TRY(ReadI32(stream, type));
    QV_TRY(ReadI32(stream, flags));
    auto desc = CAttributeDesc::CreateAttribute(name, static_cast<ZT::EAttributeType>(type),
                                                static_cast<ZT::EAttributeFlag>(flags));
    if (!desc) return QV_E_BAD_DATA;
    descriptors.push_back(std::move(desc));
  }
  auto block = std::make_shared<CCompoundData>(0, descriptors);
  Block = block;
  return block->LoadData(stream, link, progress);
}

Result CDataBlockCustomData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteWString(stream, DataBlockId));
  QV_TRY(WriteBool8(stream, Block != nullptr));
  if (!Block) return QV_OK;
  auto* compound = dynamic_cast<const CCompoundData*>(Block.get());
  if (!compound) return WriteValue<std::uint32_t>(stream, 0);
  const auto& attributes = compound->GetAttributes();
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(attributes.size())));
  for (const auto& [key, a] : attributes) {
    QV_TRY(WriteBool8(stream, a.Desc != nullptr));
    if (!a.Desc) continue;
    QV_TRY(WriteWString(stream, a.Desc->GetName()));
    QV_TRY(WriteValue<std::int32_t>(stream, a.Desc->GetType()));
    QV_TRY(WriteValue<std::int32_t>(stream, a.Desc->GetFlags()));
  }
  return compound->SaveData(stream, progress);
}

void CDataBlockCustomData::DescribeMembers(IMemberVisitor& v) {
  auto* compound = dynamic_cast<CCompoundData*>(Block.get());
  if (!compound) return;
  v.BeginGroup(u"CDataBlockCustomData Member");
  v.EnterGroup();
  v.MemberString(u"DataBlock ID", &DataBlockId, false);
  for (const auto& [key, a] : compound->GetAttributes()) {
    v.BeginListItem(static_cast<std::int32_t>(key));
    v.EnterGroup();
    if (a.Desc) {
      WString name = a.Desc->GetName();
      v.MemberString(u"Name", &name, false);
      v.MemberText(u"Type", AttributeTypeName(a.Desc->GetType()));
      v.MemberText(u"Flag", AttributeFlagName(a.Desc->GetFlags()));
    }
    v.LeaveGroup();
  }
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CDataBlockCustomData::GetMemorySize() const {
  std::uint64_t n = CCustomData::GetMemorySize() + 32 + 2 * DataBlockId.size() + 16;
  if (auto* block = dynamic_cast<const CDataBlock*>(Block.get())) n += block->GetDataMemoryUsed();
  return n;
}

}  // namespace QV
