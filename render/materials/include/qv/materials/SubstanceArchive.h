// The Substance archive: a world object that holds the bytes of a Substance
// archive, so that several Substance objects can refer to one copy of them,
// with a text and a table of optional strings. The bytes are never opened
// here. Beside it: the search for the raw-data marker that flags a material
// as carrying Substance data, and the settings of baked Substance textures.
#pragma once

#include <map>
#include <string>

#include "qv/mmf/MmfBuffer.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/Protocol.h"
#include "qv/object/RawData.h"
#include "qv/scene/Telra.h"

namespace QV {

class CSubstanceArchive : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceArchive)

  CSubstanceArchive() = default;
  CSubstanceArchive(const CSubstanceArchive&) = delete;
  ~CSubstanceArchive() override;

  QV_PROTOCOL(Clone, CopyTo, Load, Resolve, CollectSave, Save, Describe, Memory)

  CMmfBuffer<char> ArchiveBytes;
  std::string ArchiveText;
  // Keys ordered byte by byte.
  std::map<std::string, std::string> OptionalStrings;
};

// The marker record "_SUBSTANCE_RAW_DATA_FLAG_" (a CRawData of exactly that
// name) anywhere in the object's custom-data chain: 0 with the record in
// `found`, else 0x80000005 and `found` null.
Result FindSubstanceRawDataFlag(CBase* object, CPointer<CRawData>& found);

}  // namespace QV

// The settings of baked Substance textures (section
// "SubstanceKitSettings_BakeTexture"). One object lives for the whole
// program; nothing in the library reads its values.
class CSubstanceKitSettings final : public QV::CInternalSettingInterface {
 public:
  void ReadSettings(QV::IInternalSettingSource& source) override;
  QV::WString EmbedFormat;  // a settings source falls back to "png"
  bool NormalOnly = true;
};

// The single instance (built by the Substance class registration).
CSubstanceKitSettings& GetSubstanceKitSettings();
