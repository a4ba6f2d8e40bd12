// Small custom-data records with fixed sets of values: byte buffer, author
// information, application and data version, external-file marker, FBX node
// rotations, download addresses and video stream names.
#pragma once

#include <map>
#include <vector>

#include "qv/object/CustomData.h"

namespace QV {

namespace rtti {
extern const CRtti CBufferData;
extern const CRtti CAuthorInfo;
extern const CRtti CVersionData;
extern const CRtti CExternalFileFlag;
extern const CRtti CFbxRawData;
extern const CRtti CExCntData;
extern const CRtti CGorvitaInfoData;
}  // namespace rtti

// The protocol every small record overrides, declared once.
#define QV_SMALL_RECORD(Class)                                                              \
  QV_DECLARE_RTTI(rtti::Class)                                                              \
  Class() = default;                                                                        \
  Class(const Class&) = default;                                                            \
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }     \
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override;      \
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;          \
  Result Save(CIoStream& stream, CProgress* progress) const override;                       \
  void DescribeMembers(IMemberVisitor& visitor) override;                                   \
  std::uint64_t GetMemorySize() const override;

class CBufferData : public CCustomData {
 public:
  QV_SMALL_RECORD(CBufferData)
  virtual std::int32_t GetRawDataKind() const { return 0; }
  std::vector<std::uint8_t> Bytes;  // the array exists when not empty
};

class CAuthorInfo : public CCustomData {
 public:
  QV_SMALL_RECORD(CAuthorInfo)
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  WString Author, Company, Annotate, HomePage, Reserve;

 private:
  Result ReadMembers(CIoStream& stream);
};

class CVersionData : public CCustomData {
 public:
  QV_SMALL_RECORD(CVersionData)
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result SetApp(WString name, std::int32_t version);
  Result SetDataVersion(std::int32_t version);
  WString AppName, Description;
  std::int32_t AppVersion = 0, DataVersion = 0;

 private:
  Result ReadMembers(CIoStream& stream);
};

class CExternalFileFlag : public CCustomData {
 public:
  QV_SMALL_RECORD(CExternalFileFlag)
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  WString Info;
};

class CFbxRawData : public CCustomData {
 public:
  QV_SMALL_RECORD(CFbxRawData)
  bool Info = false;
  double PreRotation[3] = {0, 0, 0};
  double PostRotation[3] = {0, 0, 0};
};

class CExCntData : public CCustomData {
 public:
  QV_SMALL_RECORD(CExCntData)
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  WString DLURL, WebURL;

 private:
  Result ReadMembers(CIoStream& stream);
};

class CGorvitaInfoData : public CCustomData {
 public:
  QV_SMALL_RECORD(CGorvitaInfoData)
  // With replace: stores (0). Without: inserts only when absent (0), else 1.
  Result AddVideoName(std::uint32_t index, const WString& name, bool replace);
  std::int32_t Platform = 0;  // 0 "WINDOWS", 1 "MAC"
  std::map<std::uint32_t, WString> VideoNames;
};

#undef QV_SMALL_RECORD

}  // namespace QV
