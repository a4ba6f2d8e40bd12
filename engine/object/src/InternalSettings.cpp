#include "qv/object/InternalSettings.h"

#include <algorithm>

#include "qv/foundation/ExternalFileSetting.h"

namespace QV {

CInternalSettings& GetInternalSettings() {
  static CInternalSettings registry;
  return registry;
}

CInternalSettingInterface::CInternalSettingInterface() {
  CInternalSettings& registry = GetInternalSettings();
  AddWatcher(&registry);
  registry.Register(this);
}

CInternalSettings::~CInternalSettings() {
  for (CInternalSettingInterface* s : Settings) s->RemoveWatcher(this);
  Settings.clear();
}

void CInternalSettings::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  auto it = std::find(Settings.begin(), Settings.end(), object);
  if (it != Settings.end()) Settings.erase(it);
}

void CInternalSettings::Register(CInternalSettingInterface* settings) { Settings.push_back(settings); }

void CInternalSettings::ReadAll(IInternalSettingSource& source) {
  for (CInternalSettingInterface* s : Settings) s->ReadSettings(source);
}

void CSaveTelraSettings::ReadSettings(IInternalSettingSource& source) {
  EnableSaveSize = source.GetBool(u"SaveTelraSettings", u"EnableSaveSize", false);
  SaveSizeFile = source.GetPath(u"SaveTelraSettings", u"SaveSizeFile", u"d:\\SaveSize.txt");
}

void CValidateKitKZ8InternalSettings::ReadSettings(IInternalSettingSource& source) {
  ValidateKZ8RootLayerConstraintWeight = source.GetBool(u"Validate", u"ValidateKZ8RootLayerConstraintWeight", false);
}

namespace {
WorldUpdateSelector g_worldUpdateSelector = nullptr;
}  // namespace

void SetWorldUpdateSelector(WorldUpdateSelector selector) { g_worldUpdateSelector = selector; }

void CTelraInternalSettings::ReadSettings(IInternalSettingSource& source) {
  DisableTbbUpdate = source.GetBool(u"Telra", u"DisableTbbUpdate", DisableTbbUpdate);
  DisableFacialObjectUpdate = source.GetBool(u"Telra", u"DisableFacialObjectUpdate", DisableFacialObjectUpdate);
  DisableHikUpdate = source.GetBool(u"Telra", u"DisableHikUpdate", DisableHikUpdate);
  if (g_worldUpdateSelector) g_worldUpdateSelector(!DisableTbbUpdate);
}

void CCharacterizeInternalSettings::ReadSettings(IInternalSettingSource& source) {
  ExternalAvatarProfileEnable = source.GetBool(u"Characterize", u"ExternalAvatarProfile_Enable", false);
  ExternalAvatarProfilePath = source.GetPath(u"Characterize", u"ExternalAvatarProfile_Path", u"");
  CandidateProfilePercentage = source.GetFloat(u"Characterize", u"CandidateProfilePercentage", 0.8f);
  BoneNameValidationDebugPath = source.GetPath(u"Characterize", u"BoneNameValidationDebugPath", u"");
}

void CFbxInternalSettings::ReadSettings(IInternalSettingSource& source) {
  ExportAsciiFormat = source.GetBool(u"CoreFbxSetting", u"ExportAsciiFormat", false);
  ExportTPoseFbx = source.GetBool(u"CoreFbxSetting", u"ExportTPoseFbx", true);
}

void CCoreMotionInternalSettings::ReadSettings(IInternalSettingSource& source) {
  RetargetWithMultiThread = source.GetBool(u"CoreMotionSetting", u"RetargetWithMultiThread", true);
  SampleHipRotateToRoot = source.GetBool(u"CoreMotionSetting", u"SampleHipRotateToRoot", true);
}

void CStandardConverterSettings::ReadSettings(IInternalSettingSource& source) {
  ConvertToKestra3PlusV3 = source.GetBool(u"StandardConverterSettings", u"ConvertToKestra3PlusV3", false);
}

void CExternalFileInternalSettings::ReadSettings(IInternalSettingSource& source) {
  // The search log's default lies in the temporary folder, never at a fixed path.
  GetExternalFileSetting().ReadSettings(
      [&](const WString& section, const WString& key, bool def) { return source.GetBool(section, key, def); },
      [&](const WString& section, const WString& key, const WString& def) {
        return source.GetPath(section, key, def);
      });
}

CSaveTelraSettings& GetSaveTelraSettings() {
  static CSaveTelraSettings settings;
  return settings;
}

CValidateKitKZ8InternalSettings& GetValidateKitKZ8InternalSettings() {
  static CValidateKitKZ8InternalSettings settings;
  return settings;
}

CTelraInternalSettings& GetTelraInternalSettings() {
  static CTelraInternalSettings settings;
  return settings;
}

CCharacterizeInternalSettings& GetCharacterizeInternalSettings() {
  static CCharacterizeInternalSettings settings;
  return settings;
}

CFbxInternalSettings& GetFbxInternalSettings() {
  static CFbxInternalSettings settings;
  return settings;
}

CCoreMotionInternalSettings& GetCoreMotionInternalSettings() {
  static CCoreMotionInternalSettings settings;
  return settings;
}

CStandardConverterSettings& GetStandardConverterSettings() {
  static CStandardConverterSettings settings;
  return settings;
}

CExternalFileInternalSettings& GetExternalFileInternalSettings() {
  static CExternalFileInternalSettings settings;
  return settings;
}

}  // namespace QV
