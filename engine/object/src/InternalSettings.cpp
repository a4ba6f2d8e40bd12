#include "qv/object/InternalSettings.h"

#include <algorithm>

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

}  // namespace QV
