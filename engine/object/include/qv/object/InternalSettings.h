// Internal settings: switches and small values of engine modules that a host
// could change through a settings source. Every settings object registers
// with the one process-wide registry, which watches it and forgets it when
// it dies.
#pragma once

#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"

namespace QV {

// Implemented by the host: answers the default when it has no value.
class IInternalSettingSource {
 public:
  virtual ~IInternalSettingSource() = default;
  virtual void Reserved1() {}
  virtual WString GetString(const WString& section, const WString& key, const WString& def) = 0;
  virtual WString GetPath(const WString& section, const WString& key, const WString& def) = 0;
  virtual float GetFloat(const WString& section, const WString& key, float def) = 0;
  virtual std::int32_t GetInt(const WString& section, const WString& key, std::int32_t def) { return def; }
  virtual bool GetBool(const WString& section, const WString& key, bool def) = 0;
};

class CInternalSettingInterface : public CDestoryWatchableObject {
 public:
  CInternalSettingInterface();  // registers with the registry
  CInternalSettingInterface(const CInternalSettingInterface&) = delete;
  virtual void ReadSettings(IInternalSettingSource& source) = 0;
};

class CInternalSettings : public CDestroyWatcher {
 public:
  ~CInternalSettings() override;
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;
  void Register(CInternalSettingInterface* settings);
  // Every registered settings object, in registration order.
  const std::vector<CInternalSettingInterface*>& GetSettings() const { return Settings; }
  // Reads every registered settings object from the source, in order.
  void ReadAll(IInternalSettingSource& source);

 private:
  std::vector<CInternalSettingInterface*> Settings;
};

// The registry (made on first use).
CInternalSettings& GetInternalSettings();

// Names the size-report file of the object-graph stream.
class CSaveTelraSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool EnableSaveSize = false;
  WString SaveSizeFile;
};

class CValidateKitKZ8InternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool ValidateKZ8RootLayerConstraintWeight = true;
};

// Switches of the scene engine; true turns the named update off.
class CTelraInternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool DisableTbbUpdate = false;
  bool DisableFacialObjectUpdate = false;
  bool DisableHikUpdate = false;
};

// Characterization: an avatar profile read from an INI file and applied.
class CCharacterizeInternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool ExternalAvatarProfileEnable = false;
  WString ExternalAvatarProfilePath;
  float CandidateProfilePercentage = 0.8f;
  WString BoneNameValidationDebugPath;
};

// The FBX export: the text form of the format.
class CFbxInternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool ExportAsciiFormat = false;
  bool ExportTPoseFbx = false;  // a settings source falls back to true
};

// Motion retargeting and sampling.
class CCoreMotionInternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool RetargetWithMultiThread = true;
  bool SampleHipRotateToRoot = true;
};

// The character conversion that marks its result as converted.
class CStandardConverterSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
  bool ConvertToKestra3PlusV3 = false;
};

// The registered face of the external-file search settings, whose values
// live in the process's CExternalFileSetting.
class CExternalFileInternalSettings final : public CInternalSettingInterface {
 public:
  void ReadSettings(IInternalSettingSource& source) override;
};

// The scene engine installs the routine that picks its parallel or serial
// world update; a settings read of CTelraInternalSettings calls it.
using WorldUpdateSelector = void (*)(bool parallel);
void SetWorldUpdateSelector(WorldUpdateSelector selector);

// The single instances (built in load order by the class registration).
CSaveTelraSettings& GetSaveTelraSettings();
CValidateKitKZ8InternalSettings& GetValidateKitKZ8InternalSettings();
CTelraInternalSettings& GetTelraInternalSettings();
CCharacterizeInternalSettings& GetCharacterizeInternalSettings();
CFbxInternalSettings& GetFbxInternalSettings();
CCoreMotionInternalSettings& GetCoreMotionInternalSettings();
CStandardConverterSettings& GetStandardConverterSettings();
CExternalFileInternalSettings& GetExternalFileInternalSettings();

}  // namespace QV
