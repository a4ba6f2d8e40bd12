/*
 * Reads two groups of switches from a settings source and hands out one shared instance of each
 * settings class. Each getter builds its object on the first call and returns the same reference
 * ever after. The getters read no source themselves, so ReadSettings has to be called on the
 * returned object first.
 */
#include "qv/fbxstream/FbxSettings.h"

namespace QV {

void CImportFbxInternalSettings::ReadSettings(IInternalSettingSource& source) {
  SaveFbxAsRawData = source.GetBool(u"CoreFbxSetting", u"SaveFbxAsRawData", false);
  LoadFbxRawData = source.GetBool(u"CoreFbxSetting", u"LoadFbxRawData", false);
  FbxRawDataFolder = source.GetPath(u"CoreFbxSetting", u"FbxRawDataFolder", u"d:\\FbxRaw\\");
  ExportWithoutResetScale = source.GetBool(u"CoreFbxSetting", u"ExportWithoutResetScale", false);
}

void CSaveMotionPlusSettings::ReadSettings(IInternalSettingSource& source) {
  SaveFaceHairAnimationTalkData = source.GetBool(u"MotionPlus", u"SaveFaceHairAnimationTalkData", false);
}

CImportFbxInternalSettings& GetImportFbxInternalSettings() {
  static CImportFbxInternalSettings settings;
  return settings;
}

CSaveMotionPlusSettings& GetSaveMotionPlusSettings() {
  static CSaveMotionPlusSettings settings;
  return settings;
}

CStandardConverterSettings& GetInterchangeStandardConverterSettings() {
  static CStandardConverterSettings settings;
  return settings;
}

}  // namespace QV
