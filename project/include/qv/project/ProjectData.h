// A project's settings, kept as a custom-data record named "ProjectRawDATA"
// on a scene object: project length and description, shadow and render
// switches, output and preview ranges, volumes, four export setting blocks,
// time-line tracks, the physics engine with one settings object per engine,
// the Glenrith settings for manipulating props, bone display settings, the
// IK solver generation and per-prop start and end times.
//
// The library reads one value ("HumanIk Version", the IK solver core to
// use); every other value is carried for the host: created with its
// default, copied, cloned, described, saved and loaded. Every stored class
// version loads, from 2.0 on; older versions lack fields, which then take
// derived or default values.
//
// Neither the tracks nor the prop table own their objects. Both watch them
// instead: a track whose object dies reads null, and a prop whose object
// dies leaves the table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qv/foundation/FrameTime.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/project/PhysicsSceneSetting.h"

namespace QV {

// The watcher part of the project data: a copy starts watching nothing.
class CProjectDataWatcher : public CDestroyWatcher {
 public:
  CProjectDataWatcher() = default;
  CProjectDataWatcher(const CProjectDataWatcher&) : CDestroyWatcher() {}
};

class CProjectData : public TFieldRecord<CProjectData>, public CProjectDataWatcher {
 public:
  QV_DECLARE_RTTI(rtti::CProjectData)

  enum EPhysicsEngineType : std::int32_t { PET_BULLET = 0, PET_PHYSX = 1 };
  // The IK solver core generation: 2013, 2014 or 2016.
  enum EHumanIkVersion : std::int32_t { HIK_2013 = 0, HIK_2014 = 1, HIK_2016 = 2 };
  enum EStereoType : std::int32_t { ST_RED_BLUE = 0, ST_LEFT_RIGHT, ST_TOP_DOWN, ST_TWO_FILE };
  enum EWidgetFormat : std::int32_t { WF_gorvita = 0, WF_kzWidget = 1 };
  enum EGlenrithMode : std::int32_t { PM_CamViewMove = 0, PM_RelativeMove = 1 };
  // One bit per choice.
  enum EGlenrithTransformType : std::int32_t { PPT_MOVE = 1, PPT_ROT = 2, PPT_SCALE = 4 };
  enum EGlenrithCamMoveType : std::int32_t { PCMT_HORIZONTAL = 0, PCMT_VERTICAL = 1 };

  // The export settings of still images. The unnamed flags and values are
  // stored, copied and kept only.
  struct CImgExportSetting {
    static const TFieldTable<CImgExportSetting>& Fields();
    std::int32_t FormatID = 0;
    std::int32_t JpgQuality = 100;
    bool GifTransparency = false;
    std::int32_t TgaBits = 24;
    std::int32_t ExportWidth = 800;
    std::int32_t ExportHeight = 600;
    bool Stereo3D = false;
    std::int32_t ScreenDepth = 500;
    float Interocular = 6.0f;
    std::int32_t StereoType = ST_RED_BLUE;
    bool FlagA1 = false;
    std::int32_t ValueA1 = 0;
    bool FlagA2 = false, FlagA3 = true, FlagA4 = false, FlagA5 = false;
    std::int32_t ValueA2 = 100;
    std::int32_t ValueA3 = 2;
    bool FlagA6 = false, FlagA7 = false;
    std::int32_t ValueA4 = 15;
    std::int32_t ValueA5 = 0;
    bool Panorama = false;
    bool FlagA8 = false, FlagA9 = false, FlagA10 = false, FlagA11 = false, FlagA12 = false;
    QVTime DiscardTime = 0;
    bool FlagA13 = false;
  };

  struct CVideoExportSetting {
    static const TFieldTable<CVideoExportSetting>& Fields();
    std::int32_t FormatID = 0;
    std::int32_t ProfileID = 0;
    std::int32_t Mp4VideoBitrate = 524288;
    std::int32_t Mp4AudioBitrate = 65536;
    std::int32_t FlvVideoID = 4;
    std::int32_t FlvAudioID = 4;
    bool FlvProduceHtml = false;
    std::int32_t ExportWidth = 320;
    std::int32_t ExportHeight = 240;
    std::int32_t PixelAspect = 100;
    bool ExportAllRange = false;
    std::int32_t FrameRate = 15;
    bool Stereo3D = false;
    std::int32_t ScreenDepth = 500;
    float Interocular = 6.0f;
    std::int32_t StereoType = ST_RED_BLUE;
    std::int32_t WmvVideoID = 4;
    std::int32_t WmvAudioID = 4;
    bool AlphaOnly = false;
    std::int32_t ValueV1 = 0;
    bool FlagV1 = false, FlagV2 = false, FlagV3 = true, FlagV4 = false, FlagV5 = false;
    std::int32_t ValueV2 = 0;
    std::int32_t ValueV3 = 30;
    std::int32_t ValueV4 = 0;
    std::int32_t ValueV5 = 2;
    bool FlagV6 = false, FlagV7 = false;
    std::int32_t ValueV6 = 0;
    bool Panorama = false;
    bool VideoTag360 = true;
    bool FlagV8 = false, FlagV9 = false, FlagV10 = false, FlagV11 = false, FlagV12 = false;
    QVTime DiscardTime = 0;
    bool FlagV13 = false;
  };

  struct CImgSeqExportSetting {
    static const TFieldTable<CImgSeqExportSetting>& Fields();
    std::int32_t FormatID = 0;
    std::int32_t JpgQuality = 100;
    bool GifTransparency = false;
    std::int32_t TgaBits = 24;
    std::int32_t ExportWidth = 100;
    std::int32_t ExportHeight = 100;
    bool ExportAllRange = false;
    std::int32_t FrameRate = 15;
    bool Stereo3D = false;
    std::int32_t ScreenDepth = 500;
    std::int32_t StereoType = ST_RED_BLUE;
    bool FlagS1 = false;
    std::int32_t ValueS1 = 0;
    std::int32_t ValueS2 = 30;
  };

  struct CWidgetExportSetting {
    static const TFieldTable<CWidgetExportSetting>& Fields();
    std::int32_t FlvVideoID = 5;
    std::int32_t FlvAudioID = 5;
    bool FlvProduceHtml = false;
    std::int32_t ExportWidth = 320;
    std::int32_t ExportHeight = 240;
    std::int32_t PixelAspect = 100;
    bool ExportAllRange = false;
    std::int32_t FrameRate = 15;
    std::int32_t WidgetFormat = WF_gorvita;
  };

  // How props are moved, turned and scaled.
  struct CGlenrithSetting {
    static const TFieldTable<CGlenrithSetting>& Fields();
    std::int32_t Mode = PM_CamViewMove;
    std::int32_t TransformType = PPT_MOVE;
    std::int32_t CamMoveType = PCMT_VERTICAL;
    float CamViewRotSentivity = 0.5f;
    float CamViewScaleSentivity = 0.5f;
    std::int32_t RelViewTransform = 1;
    bool RelLocal = false;
    bool RelScaleAll = false;
    CVector3<float> RelMoveWeight{0.0f, 0.0f, 0.0f};
    CVector3<float> RelRotWeight{0.0f, 0.0f, 0.0f};
    CVector3<float> RelScaleWeight{0.0f, 0.0f, 0.0f};
  };

  // One track of the time line. The object is watched, not owned.
  struct CTimeLineTrack {
    CWatchedPointer<CBase> Object;
    WString TrackName;
    bool GroupVisible = false;
  };

  struct CFloatPair {
    float X = 0.0f, Y = 0.0f;
  };
  struct CIntPair {
    std::int32_t X = 0, Y = 0;
  };
  struct CRgb {
    float R = 1.0f, G = 1.0f, B = 1.0f;
  };

  // A prop's start and end times.
  struct CPropTimes {
    QVTime Start = 0;
    QVTime End = 0;
  };

  // Props in ascending object id order (the saved order), each with its
  // times. The table watches every prop it holds and drops a prop's entry
  // when the prop dies; a null or dying object is never entered. A copy
  // starts empty.
  class CPropStartEndTable final : public CDestroyWatcher {
   public:
    struct ObjectIdLess {
      bool operator()(const CBase* a, const CBase* b) const;
    };
    using Map = std::map<CBase*, CPropTimes, ObjectIdLess>;
    using key_type = CBase*;
    using mapped_type = CPropTimes;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    CPropStartEndTable() = default;
    CPropStartEndTable(const CPropStartEndTable&) : CDestroyWatcher() {}
    CPropStartEndTable& operator=(const CPropStartEndTable& other);
    ~CPropStartEndTable() override { clear(); }

    // With assign the times replace a present prop's (0); without, a present
    // prop keeps its times (1). 1 for a null or dying prop; 0x80000002 when
    // memory runs out.
    Result Insert(CBase* prop, const CPropTimes& times, bool assign);
    void erase(CBase* prop);
    void clear();
    // Drops the entry of an object that is being destroyed (by address: the
    // object can no longer answer for itself).
    void Forget(const CDestoryWatchableObject* dying);
    void OnWatchedDestroyed(CDestoryWatchableObject* object) override { Forget(object); }

    iterator begin() { return Entries.begin(); }
    iterator end() { return Entries.end(); }
    const_iterator begin() const { return Entries.begin(); }
    const_iterator end() const { return Entries.end(); }
    const_iterator find(CBase* prop) const { return Entries.find(prop); }
    std::size_t count(CBase* prop) const { return Entries.count(prop); }
    std::size_t size() const { return Entries.size(); }
    bool empty() const { return Entries.empty(); }

   private:
    Map Entries;
  };

  CProjectData() = default;
  // Copies every field; the prop table of the copy starts empty and the
  // copy watches nothing.
  CProjectData(const CProjectData& other) = default;
  CProjectData& operator=(const CProjectData&) = delete;

  static Result Create(CPointer<CBase>& out);

  // Every stored member, in stored order, for both stream forms.
  static const TFieldTable<CProjectData>& Fields();
  QV_PROTOCOL(Describe, Memory)

  // Drops the prop entry of a destroyed object.
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;

  // Puts a prop's times into the table (see CPropStartEndTable::Insert) and
  // marks the record modified when the table changed.
  Result InsertPropStartEnd(CBase* prop, QVTime start, QVTime end, bool assign);

  QVTime Time = 3600;  // the project length
  std::int32_t ShadowEffect = 0;
  CFloatPair WallShadowOffset{10.0f, 10.0f};
  CIntPair ShadowMapSize;
  float ShadowMapRatio = 1.0f;
  float ShadowOpacity = 0.0f;
  float ShadowThreshold = 0.0f;
  float ShadowBlur = 0.0f;
  float ShadowBias = 0.0f;
  bool StabilizedShadowMap = false;
  bool EnableDefaultLight = false;
  WString Description;
  QVTime TimeStart = 0;
  QVTime TimeEnd = 0;
  QVTime TimePreviewStart = 0;
  QVTime TimePreviewEnd = 0;
  bool ImageLDirModeOnly = false;
  float FirstCamMoveSpeed = 10.0f;
  float Voice = 1.0f;
  float Music = 1.0f;
  std::int32_t TreeWindStrength = 2;
  std::int32_t TActive = 0;
  CImgExportSetting ImgExport;
  CVideoExportSetting VideoExport;
  CImgSeqExportSetting ImgSeqExport;
  CWidgetExportSetting WidgetExport;
  std::vector<CTimeLineTrack> Tracks;
  float ScrollRatioStart = -1.0f;
  float ScrollRatioEnd = -1.0f;
  std::int32_t PhysicsEngineType = PET_PHYSX;
  bool RigidSimulation = true;
  bool SoftSimulation = true;
  CBulletSceneSetting BulletSetting;
  CPhysXSceneSetting PhysXSetting;
  float ShadowMapThreshold = -0.6f;
  bool FixedFpsSyncMode = false;
  CGlenrithSetting GlenrithSetting;
  bool ScriptHotKeyMode = false;
  float BoneOpacity = 1.0f;
  CRgb BoneColor;
  bool AutoLoadHDRI = true;
  bool ShowDummyObjects = true;
  std::int32_t HumanIkVersion = HIK_2016;
  QVTime CurrentTime = 0;
  CPropStartEndTable PropStartEnd;
  // The prop times a load read, until the resolve step binds their props.
  std::vector<CPropTimes> PendingPropTimes;
};

// The setting blocks embedded in the project data. Each block starts with
// its version (major, minor); a block newer than its reader answers
// 0x8000000A. With fixedLayout an export block is read in the layout of
// project data older than class version 2.11: no version, a fixed run of
// 4-byte slots, a bool in the first byte of its slot.
Result LoadImgExportSetting(CProjectData::CImgExportSetting& setting, CIoStream& stream, bool fixedLayout);
Result SaveImgExportSetting(const CProjectData::CImgExportSetting& setting, CIoStream& stream);
Result LoadVideoExportSetting(CProjectData::CVideoExportSetting& setting, CIoStream& stream, bool fixedLayout);
Result SaveVideoExportSetting(const CProjectData::CVideoExportSetting& setting, CIoStream& stream);
Result LoadImgSeqExportSetting(CProjectData::CImgSeqExportSetting& setting, CIoStream& stream, bool fixedLayout);
Result SaveImgSeqExportSetting(const CProjectData::CImgSeqExportSetting& setting, CIoStream& stream);
Result LoadWidgetExportSetting(CProjectData::CWidgetExportSetting& setting, CIoStream& stream, bool fixedLayout);
Result SaveWidgetExportSetting(const CProjectData::CWidgetExportSetting& setting, CIoStream& stream);
Result LoadGlenrithSetting(CProjectData::CGlenrithSetting& setting, CIoStream& stream);
Result SaveGlenrithSetting(const CProjectData::CGlenrithSetting& setting, CIoStream& stream);

// The bytes each block's Save writes.
inline constexpr std::uint32_t GetImgExportSettingDiskSize() { return 80; }
inline constexpr std::uint32_t GetVideoExportSettingDiskSize() { return 115; }
inline constexpr std::uint32_t GetImgSeqExportSettingDiskSize() { return 52; }
inline constexpr std::uint32_t GetWidgetExportSettingDiskSize() { return 38; }
inline constexpr std::uint32_t GetGlenrithSettingDiskSize() { return 70; }

// The member descriptions: a group titled `title` with the named members.
void DescribeImgExportSetting(CProjectData::CImgExportSetting& setting, IMemberVisitor& visitor, const WString& title);
void DescribeVideoExportSetting(CProjectData::CVideoExportSetting& setting, IMemberVisitor& visitor,
                                const WString& title);
void DescribeImgSeqExportSetting(CProjectData::CImgSeqExportSetting& setting, IMemberVisitor& visitor,
                                 const WString& title);
void DescribeWidgetExportSetting(CProjectData::CWidgetExportSetting& setting, IMemberVisitor& visitor,
                                 const WString& title);
void DescribeGlenrithSetting(CProjectData::CGlenrithSetting& setting, IMemberVisitor& visitor, const WString& title);

// Registers the creators of the project classes by class name (once).
void RegisterProjectClasses();

}  // namespace QV
