// Settings of the interchange code and of the steps that follow an import.
// Each object registers with the process's internal settings when it is
// made; nothing in the library reads a settings source into them, so their
// values are the defaults set here.
#pragma once

#include "qv/foundation/WString.h"
#include "qv/object/InternalSettings.h"

namespace QV {

// The FBX import's raw-data switches ("CoreFbxSetting").
class CImportFbxInternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool SaveFbxAsRawData = false;
  bool LoadFbxRawData = false;
  WString FbxRawDataFolder;  // a settings source falls back to "d:\FbxRaw\"
  bool ExportWithoutResetScale = false;
};

// Whether a saved motion keeps the face, hair and talk data ("MotionPlus").
class CSaveMotionPlusSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool SaveFaceHairAnimationTalkData = false;
};

// The single instances, made on first use.
CImportFbxInternalSettings& GetImportFbxInternalSettings();
CSaveMotionPlusSettings& GetSaveMotionPlusSettings();
// The second, independent standard-converter switch of the interchange
// code (the first is the conversion scripts').
CStandardConverterSettings& GetInterchangeStandardConverterSettings();

}  // namespace QV
