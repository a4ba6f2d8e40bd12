// The class records and settings objects of the character and animation code.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "qv/object/Catalogue.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/Rtti.h"

namespace QV {
namespace {

// One expected registration. idName is what MakeClassId turns into the lookup id, while name is
// what the found record reports as its own name. The two differ for some rows: both rows named
// "CKey" are told apart only by "CWind6ControlCKey" and "CPopcornFxKeyControlCKey", so name cannot
// serve as the key.
struct Row {
  const char* name;
  const char* idName;
  const char* base;  // null: no base
  std::int32_t version;
};

// The 36 registrations, typed from the class table.
const Row kRows[] = {
    {"CIkMan", "CIkMan", "CTelra", 213},
    {"CIkManData", "CIkManData", "CCustomData", 100},
    {"CIKSolverControl", "CIKSolverControl", "CControl", 101},
    {"CEffectorControl", "CEffectorControl", "CControl", 101},
    {"CEffectorClipControl", "CEffectorClipControl", "CEffectorBaseControl", 101},
    {"CEffectorLayerControl", "CEffectorLayerControl", "CEffectorBaseControl", 200},
    {"CEffectorKeyControl", "CEffectorKeyControl", "CEffectorBaseControl", 100},
    {"CReachBaseControl", "CReachBaseControl", "CControl", 101},
    {"CReachKey", "CReachKey", "CTimeKey", 102},
    {"CReachClipControl", "CReachClipControl", "CReachBaseControl", 100},
    {"CReachControl", "CReachControl", "CReachBaseControl", 100},
    {"CReachOffsetsControl", "CReachOffsetsControl", "CConstraintOffsetControl", 101},
    {"CRetargetControl", "CRetargetControl", "CRTSControl", 100},
    {"CRetargetData", "CRetargetData", "CTelra", 100},
    {"CTargetControl", "CTargetControl", "CControl", 100},
    {"CTargetKey", "CTargetControlCTargetKey", "CTimeKey", 101},
    {"CBoneMesh", "CBoneMesh", "CTriMesh", 213},
    {"CBoneShapeMesh", "CBoneShapeMesh", "CBoneMesh", 213},
    {"CBoneNodeMesh", "CBoneNodeMesh", "CBoneMesh", 213},
    {"CTree6", "CTree6", "CTelra", 101},
    {"CGrass6", "CGrass6", "CSpatial", 100},
    {"CTree6Instance", "CTree6Instance", "CSpatial", 100},
    {"CWind6", "CWind6", "CSpatial", 100},
    {"CData", "CWind6CData", nullptr, 100},
    {"CWind6Control", "CWind6Control", "CWind6BaseControl", 100},
    {"CKey", "CWind6ControlCKey", "CTransitionKey", 100},
    {"CPopcornFx", "CPopcornFx", "CSpatial", 114},
    {"SPopcornFxAttributes", "CPopcornFxSPopcornFxAttributes", nullptr, 103},
    {"SPopcornFxAttributeSampler", "CPopcornFxSPopcornFxAttributeSampler", nullptr, 113},
    {"CPopcornFxBaseControl", "CPopcornFxBaseControl", "CDataControl", 100},
    {"CPopcornFxKeyControl", "CPopcornFxKeyControl", "CPopcornFxBaseControl", 100},
    {"CKey", "CPopcornFxKeyControlCKey", "CTransitionKey", 100},
    {"CPopcornFxClipControl", "CPopcornFxClipControl", "CPopcornFxBaseControl", 100},
    {"CPopcornFxLayerControl", "CPopcornFxLayerControl", "CPopcornFxBaseControl", 100},
    {"CPhysicsSoftRecordControl", "CPhysicsSoftRecordControl", "CPhysicsSoftBaseControl", 101},
    {"CBoneControlData", "CBoneControlData", "CCustomData", 100},
};

TEST(CharacterClasses, ThirtySixRecordsUnderTheirIdNames) {
  // A row lost or added by mistake stops the build here, which leaves the run-time count further
  // down to test the ids alone.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == 36);
  std::set<std::uint64_t> ids;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.idName);
    const std::uint64_t id = MakeClassId(r.idName, 0);
    ids.insert(id);
    const CRtti* record = FindRttiById(id);
    // The test ends at the first row without a record, because the checks after this one read
    // through the pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->Name, r.name);
    EXPECT_EQ(record->ClassId, id);
    EXPECT_EQ(record->Version(), r.version);
    if (r.base) {
      ASSERT_NE(record->Base, nullptr);
      EXPECT_STREQ(record->Base->Name, r.base);
      // Looking the base up by its id must give the very same record, so a base link to a second
      // record with an equal name would fail here.
      EXPECT_EQ(FindRttiById(record->Base->ClassId), record->Base);
    } else {
      // Three rows take this branch: "CData", "SPopcornFxAttributes" and
      // "SPopcornFxAttributeSampler".
      EXPECT_EQ(record->Base, nullptr);
    }
  }
  // The set drops repeats, so 36 elements mean that no two rows share an id.
  EXPECT_EQ(ids.size(), 36u);
  // No id of the whole catalogue is taken twice.
  std::set<std::uint64_t> all;
  std::size_t registrations = 0;
  for (const CatalogueEntry& e : GetClassCatalogue()) {
    ++registrations;
    all.insert(e.ClassId);
  }
  // The counter grows with each entry but the set only with new ids, so a single repeated id makes
  // the set smaller than the count.
  EXPECT_EQ(all.size(), registrations);
  // The two "CKey" records are different records.
  EXPECT_NE(FindRttiById(MakeClassId("CWind6ControlCKey")), FindRttiById(MakeClassId("CPopcornFxKeyControlCKey")));
  // Both checks need IsA to follow more than one base link. Here the path is CBoneShapeMesh,
  // CBoneMesh, CTriMesh.
  EXPECT_TRUE(rtti::CBoneShapeMesh.IsA(rtti::CTriMesh));
  EXPECT_TRUE(rtti::CEffectorKeyControl.IsA(rtti::CControl));
}

// Answers each query with the default the caller passed and notes the key as "section/key". After
// a ReadSettings call the test can therefore see which keys were asked for and which defaults came
// with them.
class RecordingSource final : public IInternalSettingSource {
 public:
  // This getter keeps no note, so a key asked for as a plain string does not appear in Seen.
  WString GetString(const WString&, const WString&, const WString& def) override { return def; }
  WString GetPath(const WString& section, const WString& key, const WString& def) override {
    Seen.insert(section + u"/" + key);
    return def;
  }
  float GetFloat(const WString& section, const WString& key, float def) override {
    Seen.insert(section + u"/" + key);
    return def;
  }
  bool GetBool(const WString& section, const WString& key, bool def) override {
    Seen.insert(section + u"/" + key);
    // Only bool defaults are kept; for paths and floats the test can check just that the key was
    // asked for.
    Defaults[section + u"/" + key] = def;
    return def;
  }
  std::set<WString> Seen;
  std::map<WString, bool> Defaults;
};

TEST(CharacterClasses, SettingsHoldTheirRunTimeValuesAndNameTheirDefaults) {
  GetRttiMap();  // the registration run builds them
  const CFbxInternalSettings& fbx = GetFbxInternalSettings();
  // The held values have to be checked before ReadSettings runs below, since that call overwrites
  // them with the source's answers.
  EXPECT_FALSE(fbx.ExportAsciiFormat);
  EXPECT_FALSE(fbx.ExportTPoseFbx);
  const CCharacterizeInternalSettings& chr = GetCharacterizeInternalSettings();
  EXPECT_FALSE(chr.ExternalAvatarProfileEnable);
  EXPECT_TRUE(chr.ExternalAvatarProfilePath.empty());
  EXPECT_FLOAT_EQ(chr.CandidateProfilePercentage, 0.8f);
  EXPECT_TRUE(GetCoreMotionInternalSettings().RetargetWithMultiThread);
  EXPECT_TRUE(GetCoreMotionInternalSettings().SampleHipRotateToRoot);
  EXPECT_FALSE(GetStandardConverterSettings().ConvertToKestra3PlusV3);

  // All five of the object model are registered (the curve transform
  // control's settings come with its plug-in), and a source sees every key
  // with its default.
  const auto& registered = GetInternalSettings().GetSettings();
  // The settings objects have different types, so each is cast to the shared interface; std::find
  // then compares addresses, which proves that these very objects are registered.
  for (const CInternalSettingInterface* s :
       {static_cast<const CInternalSettingInterface*>(&fbx), static_cast<const CInternalSettingInterface*>(&chr),
        static_cast<const CInternalSettingInterface*>(&GetCoreMotionInternalSettings()),
        static_cast<const CInternalSettingInterface*>(&GetStandardConverterSettings()),
        static_cast<const CInternalSettingInterface*>(&GetExternalFileInternalSettings())})
    EXPECT_NE(std::find(registered.begin(), registered.end(), s), registered.end());
  RecordingSource source;
  GetFbxInternalSettings().ReadSettings(source);
  GetCharacterizeInternalSettings().ReadSettings(source);
  // The default passed to a source is true although the object held false at the start of the
  // test. A key that was never asked for makes at() throw, which also fails the test.
  EXPECT_TRUE(source.Defaults.at(u"CoreFbxSetting/ExportTPoseFbx"));
  EXPECT_TRUE(GetFbxInternalSettings().ExportTPoseFbx);  // the source answered the default
  // The settings object outlives this test, so the value checked at the start is put back for
  // whatever reads it next.
  GetFbxInternalSettings().ExportTPoseFbx = false;
  EXPECT_TRUE(source.Seen.count(u"Characterize/ExternalAvatarProfile_Path"));
  EXPECT_TRUE(source.Seen.count(u"Characterize/CandidateProfilePercentage"));
}

}  // namespace
}  // namespace QV
