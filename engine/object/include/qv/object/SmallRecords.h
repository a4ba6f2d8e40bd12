// Small custom-data records with fixed sets of values: byte buffer, author
// information, application and data version, external-file marker, FBX node
// rotations, download addresses and video stream names.
#pragma once

#include <map>
#include <vector>

#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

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

// The byte buffer and the video names are written by hand; the other
// records are field tables.
class CBufferData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CBufferData)
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)
  virtual std::int32_t GetRawDataKind() const { return 0; }
  std::vector<std::uint8_t> Bytes;  // the array exists when not empty
};

class CAuthorInfo : public TFieldRecord<CAuthorInfo> {
 public:
  QV_DECLARE_RTTI(rtti::CAuthorInfo)
  static const TFieldTable<CAuthorInfo>& Fields();
  WString Author, Company, Annotate, HomePage, Reserve;
};

class CVersionData : public TFieldRecord<CVersionData> {
 public:
  QV_DECLARE_RTTI(rtti::CVersionData)
  static const TFieldTable<CVersionData>& Fields();
  // The legacy chunk holds the version as a (major, minor) pair.
  QV_PROTOCOL(LoadLegacy)
  Result SetApp(WString name, std::int32_t version);
  Result SetDataVersion(std::int32_t version);
  WString AppName, Description;
  std::int32_t AppVersion = 0, DataVersion = 0;
};

class CExternalFileFlag : public TFieldRecord<CExternalFileFlag> {
 public:
  QV_DECLARE_RTTI(rtti::CExternalFileFlag)
  static const TFieldTable<CExternalFileFlag>& Fields();
  WString Info;
};

class CFbxRawData : public TFieldRecord<CFbxRawData, false> {
 public:
  QV_DECLARE_RTTI(rtti::CFbxRawData)
  static const TFieldTable<CFbxRawData>& Fields();
  // Shown pre before post, one row a component.
  QV_PROTOCOL(Describe, Memory)
  bool Info = false;
  double PreRotation[3] = {0, 0, 0};
  double PostRotation[3] = {0, 0, 0};
};

class CExCntData : public TFieldRecord<CExCntData> {
 public:
  QV_DECLARE_RTTI(rtti::CExCntData)
  static const TFieldTable<CExCntData>& Fields();
  WString DLURL, WebURL;
};

class CGorvitaInfoData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CGorvitaInfoData)
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)
  // With replace: stores (0). Without: inserts only when absent (0), else 1.
  Result AddVideoName(std::uint32_t index, const WString& name, bool replace);
  std::int32_t Platform = 0;  // 0 "WINDOWS", 1 "MAC"
  std::map<std::uint32_t, WString> VideoNames;
};


}  // namespace QV
