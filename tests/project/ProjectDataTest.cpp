// The project data record: its stored layout in both stream forms and every
// class version, the time-line tracks and prop times with their objects,
// copies, clones and the member description.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ProjectFixtures.h"
#include "SavedRecord.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/project/ProjectData.h"
#include "qv/scene/Node.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using namespace projecttest;

// Blocks saved from records that differ from the defaults.
Bytes ImgBlock() {
  P::CImgExportSetting s;
  s.ExportWidth = 1920;
  s.FlagA13 = true;
  return Written([&](CIoStream& o) { return SaveImgExportSetting(s, o); });
}
Bytes VideoBlock() {
  P::CVideoExportSetting s;
  s.FrameRate = 30;
  return Written([&](CIoStream& o) { return SaveVideoExportSetting(s, o); });
}
Bytes ImgSeqBlock() {
  P::CImgSeqExportSetting s;
  s.ValueS2 = 7;
  return Written([&](CIoStream& o) { return SaveImgSeqExportSetting(s, o); });
}
Bytes WidgetBlock() {
  P::CWidgetExportSetting s;
  s.WidgetFormat = P::WF_kzWidget;
  return Written([&](CIoStream& o) { return SaveWidgetExportSetting(s, o); });
}
Bytes GlenrithBlock() {
  P::CGlenrithSetting s;
  s.Mode = P::PM_RelativeMove;
  return Written([&](CIoStream& o) { return SaveGlenrithSetting(s, o); });
}
Bytes BulletBlock() {
  CBulletSceneSetting s;
  s.ConstraintIteration = 321;
  return Written([&](CIoStream& o) { return s.Save(o); });
}
Bytes PhysXBlock() {
  CPhysXSceneSetting s;
  s.MaxActors = 77;
  return Written([&](CIoStream& o) { return s.Save(o); });
}

// The rows of the current stream form that class version v holds, with
// fixed values; times are as stored (milliseconds before 2.31).
Bytes CurrentPart(std::int32_t v) {
  BB b;
  b.I32(12000).I32(3).Floats({1.5f, 2.5f}).I32(1024).I32(2048).Floats({0.25f, 0.5f, 0.125f}).Wide(u"Scene");
  b.I32(600).I32(9000);
  b.U8(1).F32(12.5f).F32(0.75f).F32(0.5f).I32(4).I32(2);
  if (v < 211) {
    b.Append(Bytes(24 + 48 + 32 + 32, 0));
  } else {
    b.Append(ImgBlock()).Append(VideoBlock()).Append(ImgSeqBlock()).Append(WidgetBlock());
  }
  b.U32(1).U64(0).Wide(u"Track").U8(1);
  b.Floats({0.2f, 0.8f, 2.0f, 0.3f}).U8(0).U8(1).F32(-0.5f).U8(1).Append(GlenrithBlock());
  b.U8(1).U8(1).F32(0.6f).Floats({0.1f, 0.2f, 0.3f}).I32(0).Append(BulletBlock()).Append(PhysXBlock());
  if (v > 223) b.U8(0);
  if (v > 223 && v < 228) b.U8(0xEE);
  if (v == 225) b.U32(1).U32(2).U32(3).U32(4).U32(5);
  if (v > 226) b.U8(1);
  if (v > 228) b.U8(0);
  if (v >= 230) b.I32(1200).I32(4800);
  if (v >= 232) b.I32(1);
  if (v >= 233) b.I32(3000);
  if (v >= 234) b.U32(0);
  return b.v;
}

// An unnamed record's object and custom-data parts as Load reads them.
Bytes RecordHead() {
  P blank;
  ByteStream out;
  EXPECT_EQ(blank.Save(out, nullptr), QV_OK);
  return Bytes(out.Data.begin() + 12, out.Data.begin() + qvtest::kCustomDataPart);
}

// Loads the record from `in` and binds its references to `objects`.
Result LoadWhole(P& p, ByteStream& in, std::map<std::uint64_t, CBase*> objects = {}) {
  in.Objects = std::move(objects);
  CLoadContext link;
  QV_TRY(p.Load(in, link, nullptr));
  EXPECT_EQ(in.BytesLeft(), 0u);
  return p.ResolveReferences(in, link);
}

Result LoadCurrent(P& p, std::int32_t v, const Bytes& part, std::map<std::uint64_t, CBase*> objects = {}) {
  Bytes all = RecordHead();
  all.insert(all.end(), part.begin(), part.end());
  ByteStream in(all);
  in.ClassVersions[&rtti::CProjectData] = v;
  return LoadWhole(p, in, std::move(objects));
}

TEST(ProjectData, ANewRecordHasItsDefaultsAndSize) {
  P p;
  EXPECT_EQ(p.GetClassVersion(), 234);
  EXPECT_EQ(p.Time, 3600);
  EXPECT_EQ(p.HumanIkVersion, P::HIK_2016);
  EXPECT_EQ(p.PhysicsEngineType, P::PET_PHYSX);
  EXPECT_EQ(p.ScrollRatioStart, -1.0f);
  EXPECT_EQ(p.ShadowMapThreshold, -0.6f);
  EXPECT_EQ(p.WallShadowOffset.X, 10.0f);
  EXPECT_TRUE(p.AutoLoadHDRI && p.ShowDummyObjects && p.RigidSimulation && p.SoftSimulation);
  // Base + 141 fixed bytes + 355 of export and Glenrith blocks + 174 of
  // physics settings.
  EXPECT_EQ(qvtest::ClassPart(p).size(), 670u);
  EXPECT_EQ(p.GetDiskSize(), qvtest::kCustomDataPart + 670u);

  RegisterProjectClasses();
  ClassCreator create = FindClassCreator("CProjectData");
  ASSERT_NE(create, nullptr);
  CPointer<CBase> made;
  ASSERT_EQ(create(made), QV_OK);
  EXPECT_NE(ObjectCast<P>(made.Get()), nullptr);
}

// The current layout, row by row: what a 2.34 stream holds loads into the
// fields and saves back to the same bytes.
TEST(ProjectData, CurrentLayoutLoadsAndSavesRowByRow) {
  const Bytes part = CurrentPart(234);
  P p;
  ASSERT_EQ(LoadCurrent(p, 234, part), QV_OK);
  EXPECT_EQ(p.Time, 12000);
  EXPECT_EQ(p.ShadowMapSize.Y, 2048);
  EXPECT_EQ(p.Description, u"Scene");
  EXPECT_EQ(p.TimeEnd, 9000);
  EXPECT_EQ(p.TreeWindStrength, 4);
  EXPECT_EQ(p.ImgExport.ExportWidth, 1920);
  EXPECT_TRUE(p.ImgExport.FlagA13);
  EXPECT_EQ(p.VideoExport.FrameRate, 30);
  EXPECT_EQ(p.ImgSeqExport.ValueS2, 7);
  EXPECT_EQ(p.WidgetExport.WidgetFormat, P::WF_kzWidget);
  ASSERT_EQ(p.Tracks.size(), 1u);
  EXPECT_EQ(p.Tracks[0].TrackName, u"Track");
  EXPECT_TRUE(p.Tracks[0].GroupVisible);
  EXPECT_EQ(p.ScrollRatioEnd, 0.8f);
  EXPECT_EQ(p.ShadowThreshold, 0.3f);
  EXPECT_FALSE(p.SoftSimulation);
  EXPECT_TRUE(p.RigidSimulation);
  EXPECT_EQ(p.GlenrithSetting.Mode, P::PM_RelativeMove);
  EXPECT_EQ(p.BoneColor.B, 0.3f);
  EXPECT_EQ(p.PhysicsEngineType, P::PET_BULLET);
  EXPECT_EQ(p.BulletSetting.ConstraintIteration, 321u);
  EXPECT_EQ(p.PhysXSetting.MaxActors, 77u);
  EXPECT_FALSE(p.AutoLoadHDRI);
  EXPECT_TRUE(p.EnableDefaultLight);
  EXPECT_FALSE(p.ShowDummyObjects);
  EXPECT_EQ(p.TimePreviewEnd, 4800);
  EXPECT_EQ(p.HumanIkVersion, P::HIK_2014);
  EXPECT_EQ(p.CurrentTime, 3000);
  EXPECT_EQ(qvtest::ClassPart(p), part);
}

// Every class version of the current stream form: each reads exactly its
// rows, and the rows it lacks take their derived values.
TEST(ProjectData, EveryCurrentFormVersionReadsItsRows) {
  for (std::int32_t v = 200; v <= 234; ++v) {
    SCOPED_TRACE(v);
    P p;
    ASSERT_EQ(LoadCurrent(p, v, CurrentPart(v)), QV_OK);
    // Milliseconds before 2.31: 12000 ms is 720 frames at 60 per second.
    const bool ticks = v >= 231;
    EXPECT_EQ(p.Time, ticks ? 12000 : 72000);
    EXPECT_EQ(p.TimeStart, ticks ? 600 : 3600);
    EXPECT_EQ(p.TimeEnd, ticks ? 9000 : 54000);
    EXPECT_EQ(p.ImgExport.ExportWidth, v < 211 ? 0 : 1920) << "fixed layout before 2.11";
    EXPECT_EQ(p.ImgExport.FlagA13, v >= 211);
    EXPECT_EQ(p.WidgetExport.WidgetFormat, P::WF_kzWidget);
    EXPECT_EQ(p.AutoLoadHDRI, v <= 223) << "read as false from 2.24";
    EXPECT_EQ(p.EnableDefaultLight, v > 226);
    EXPECT_EQ(p.ShowDummyObjects, v <= 228);
    EXPECT_EQ(p.TimePreviewStart, v < 230 ? p.TimeStart : 1200);
    EXPECT_EQ(p.TimePreviewEnd, v < 230 ? p.TimeEnd : 4800);
    EXPECT_EQ(p.HumanIkVersion, v < 232 ? P::HIK_2013 : P::HIK_2014);
    EXPECT_EQ(p.CurrentTime, v < 233 ? p.TimeStart : 3000);
    EXPECT_TRUE(p.PropStartEnd.empty());
  }
}

// The older stream form (up to 301), class version v, with fixed values.
Bytes LegacyRecord(std::int32_t v) {
  BB b;
  b.I32(2).I32(2).U64(4242).Wide(u"ProjectRawDATA");  // object part 2.2
  b.I32(2).I32(3).U64(0);                             // custom-data part 2.3, no next record
  b.I32(v / 100).I32(v % 100);                        // the record's class version
  if (v < 213) b.F32(2.5f);
  else b.I32(2500);
  b.I32(1).Floats({3, 4}).I32(256).I32(512).Floats({0.1f, 0.2f, 0.3f});
  if (v > 200) b.Wide(u"Old");
  if (v < 215) {
    if (v > 201) b.Floats({0.2f, 0.8f});
  } else {
    b.I32(500).I32(2000);
  }
  if (v > 202) b.U8(1);
  if (v > 203) b.F32(20.0f);
  if (v > 204) b.Floats({0.5f, 0.25f});
  if (v > 205) b.I32(7);
  if (v > 206) {
    b.I32(3);
    if (v < 211) b.Append(Bytes(24 + 48 + 32 + 32, 0));
    else b.Append(ImgBlock()).Append(VideoBlock()).Append(ImgSeqBlock()).Append(WidgetBlock());
  }
  if (v > 207) b.U32(0).Floats({0.1f, 0.9f});
  if (v >= 209) b.F32(1.5f);
  if (v >= 210) b.F32(0.7f);
  if (v >= 212 && v <= 222) b.Floats({0, 0, -5});
  if (v >= 212) b.U8(0);
  if (v >= 212 && v <= 222) b.U32(30);
  if (v >= 214 && v <= 222) b.F32(0.02f);
  if (v >= 214) b.U8(0);
  if (v >= 216) b.F32(-0.4f);
  if (v >= 217) b.U8(1);
  if (v >= 218) b.Append(GlenrithBlock());
  if (v >= 219) b.U8(1);
  if (v >= 220 && v <= 222) b.U32(150);
  if (v >= 221) b.U8(1);
  if (v >= 222) b.F32(0.5f).Floats({0.4f, 0.5f, 0.6f});
  if (v >= 223) b.I32(1).Append(BulletBlock()).Append(PhysXBlock());
  return b.v;
}

TEST(ProjectData, EveryOlderFormVersionReadsItsRows) {
  for (std::int32_t v = 200; v <= 234; ++v) {
    SCOPED_TRACE(v);
    P p;
    ByteStream in(LegacyRecord(v), 301);
    ASSERT_EQ(LoadWhole(p, in), QV_OK);
    EXPECT_EQ(p.NameRef(), u"ProjectRawDATA");
    // 2.5 s before 2.13, else 2500 ms; both become 150 frames of ticks
    // before 2.31.
    EXPECT_EQ(p.Time, v < 231 ? 15000 : 2500);
    EXPECT_EQ(p.Description, v > 200 ? u"Old" : u"");
    // Fractions of the length before 2.15 (0.2 and 0.8 of 2500 ms).
    if (v <= 201) {
      EXPECT_EQ(p.TimeStart, 0);
    } else if (v < 215) {
      EXPECT_EQ(p.TimeStart, 3000);
      EXPECT_EQ(p.TimeEnd, 12000);
    } else {
      EXPECT_EQ(p.TimeStart, v < 231 ? 3000 : 500);
      EXPECT_EQ(p.TimeEnd, v < 231 ? 12000 : 2000);
    }
    EXPECT_EQ(p.TreeWindStrength, v > 205 ? 7 : 2);
    EXPECT_EQ(p.ImgExport.ExportWidth, v <= 206 ? 800 : v < 211 ? 0 : 1920);
    EXPECT_EQ(p.WidgetExport.WidgetFormat, v > 206 ? P::WF_kzWidget : P::WF_gorvita);
    EXPECT_EQ(p.ScrollRatioEnd, v > 207 ? 0.9f : -1.0f);
    EXPECT_EQ(p.SoftSimulation, v < 212);
    EXPECT_EQ(p.RigidSimulation, v < 214);
    EXPECT_EQ(p.GlenrithSetting.Mode, v >= 218 ? P::PM_RelativeMove : P::PM_CamViewMove);
    EXPECT_EQ(p.BoneOpacity, v >= 222 ? 0.5f : 1.0f);
    // The Bullet values at the top level up to 2.22; the engine is Bullet
    // before 2.23.
    EXPECT_EQ(p.PhysicsEngineType, v < 223 ? P::PET_BULLET : P::PET_PHYSX);
    EXPECT_EQ(p.BulletSetting.Gravity.z, v >= 212 && v <= 222 ? -5.0f : -9.8f);
    EXPECT_EQ(p.BulletSetting.UpdateRate, v >= 212 && v <= 222 ? 30u : 60u);
    EXPECT_EQ(p.BulletSetting.WorldScale, v >= 214 && v <= 222 ? 0.02f : 0.01f);
    EXPECT_EQ(p.BulletSetting.ConstraintIteration, v >= 223 ? 321u : v >= 220 ? 150u : 200u);
    EXPECT_EQ(p.PhysXSetting.MaxActors, v >= 223 ? 77u : 65536u);
    // The older form holds nothing from AutoLoadHDRI on.
    EXPECT_TRUE(p.AutoLoadHDRI);
    EXPECT_EQ(p.HumanIkVersion, P::HIK_2016);
    EXPECT_EQ(p.TimePreviewStart, 0);
  }
  P tooNew;
  ByteStream in(LegacyRecord(235), 301);
  CLoadContext link;
  EXPECT_EQ(tooNew.Load(in, link, nullptr), QV_E_TOO_NEW);
}

// Counts beyond the bytes left are refused before anything is made, and a
// record cut short anywhere fails.
TEST(ProjectData, DamagedRecordsAreRefused) {
  const Bytes part = CurrentPart(234);
  const std::size_t trackCount = 58 + 21 + 80 + 115 + 52 + 38;
  ASSERT_EQ(part[trackCount], 1u);
  const auto Patched = [&](std::size_t at, std::uint32_t count) {
    Bytes b = part;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(count >> (8 * i));
    return b;
  };
  P tracks;
  EXPECT_EQ(LoadCurrent(tracks, 234, Patched(trackCount, 0x01000000u)), QV_E_BAD_DATA);
  P props;
  EXPECT_EQ(LoadCurrent(props, 234, Patched(part.size() - 4, 0x10000000u)), QV_E_BAD_DATA);
  for (std::size_t cut : {std::size_t(3), std::size_t(60), trackCount + 2, part.size() - 200, part.size() - 1}) {
    P p;
    const Bytes shortPart(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(cut));
    Bytes all = RecordHead();
    all.insert(all.end(), shortPart.begin(), shortPart.end());
    ByteStream in(all);
    CLoadContext link;
    EXPECT_TRUE(Failed(p.Load(in, link, nullptr))) << cut;
  }
}

TEST(ProjectData, TracksAndPropsBindTheirObjects) {
  CPointer<CBase> a(new CNode()), b(new CNode()), c(new CNode());
  a->SetName(u"A");
  b->SetName(u"B");
  P saved;
  saved.Tracks.resize(2);
  saved.Tracks[0].Object = a.Get();
  saved.Tracks[0].TrackName = u"first";
  saved.Tracks[1].TrackName = u"empty";
  ASSERT_EQ(saved.InsertPropStartEnd(a.Get(), 10, 20, false), QV_OK);
  ASSERT_EQ(saved.InsertPropStartEnd(b.Get(), 30, 40, false), QV_OK);
  EXPECT_EQ(saved.InsertPropStartEnd(b.Get(), 50, 60, false), QV_NOTHING) << "insert-only keeps the times";
  EXPECT_EQ(saved.InsertPropStartEnd(nullptr, 1, 2, true), QV_NOTHING);
  const Bytes whole = qvtest::Saved(saved);
  EXPECT_EQ(saved.GetDiskSize(), whole.size());
  EXPECT_EQ(whole.size(), qvtest::kCustomDataPart + 670 + 2 * 13 + 2 * (5 + 5) + 2 * 16);

  P loaded;
  ByteStream in(Bytes(whole.begin() + 12, whole.end()));
  ASSERT_EQ(LoadWhole(loaded, in, {{a->GetNorqID(), a.Get()}, {b->GetNorqID(), b.Get()}}), QV_OK);
  ASSERT_EQ(loaded.Tracks.size(), 2u);
  EXPECT_EQ(loaded.Tracks[0].Object.Get(), a.Get());
  EXPECT_EQ(loaded.Tracks[1].Object.Get(), nullptr);
  ASSERT_EQ(loaded.PropStartEnd.size(), 2u);
  EXPECT_EQ(loaded.PropStartEnd.find(b.Get())->second.End, 40);
  EXPECT_EQ(qvtest::ClassPart(loaded), qvtest::ClassPart(saved));

  // Two entries of one object keep the first times; an id without an
  // object drops its entry.
  Bytes part = CurrentPart(233);
  BB props;
  props.U32(3).U64(c->GetNorqID()).I32(1).I32(2).U64(c->GetNorqID()).I32(3).I32(4).U64(999999).I32(5).I32(6);
  part.insert(part.end(), props.v.begin(), props.v.end());
  P twice;
  ASSERT_EQ(LoadCurrent(twice, 234, part, {{c->GetNorqID(), c.Get()}}), QV_OK);
  ASSERT_EQ(twice.PropStartEnd.size(), 1u);
  EXPECT_EQ(twice.PropStartEnd.find(c.Get())->second.Start, 1);

  // The loaded record watches its objects: a dying prop leaves the table
  // and a dying track object reads null.
  a.Reset();
  EXPECT_EQ(loaded.PropStartEnd.size(), 1u);
  EXPECT_EQ(loaded.Tracks[0].Object.Get(), nullptr);
  EXPECT_EQ(saved.PropStartEnd.size(), 1u);
  c.Reset();
  EXPECT_TRUE(twice.PropStartEnd.empty());
}

TEST(ProjectData, CloneCopyToAndRemap) {
  CPointer<CBase> prop(new CNode()), track(new CNode()), mapped(new CNode());
  P p;
  p.Description = u"source";
  p.HumanIkVersion = P::HIK_2014;
  p.PhysXSetting.ExtraCount = 99;
  p.ImgExport.FlagA7 = true;
  p.ScrollRatioStart = 0.5f;
  p.Tracks.resize(1);
  p.Tracks[0].Object = track.Get();
  ASSERT_EQ(p.InsertPropStartEnd(prop.Get(), 1, 2, false), QV_OK);

  CPointer<CBase> clone;
  ASSERT_EQ(p.Clone(clone), QV_OK);
  auto* c = ObjectCast<P>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Description, u"source");
  EXPECT_EQ(c->ScrollRatioStart, 0.5f);
  ASSERT_EQ(c->Tracks.size(), 1u);
  EXPECT_EQ(c->Tracks[0].Object.Get(), track.Get());
  EXPECT_TRUE(c->PropStartEnd.empty()) << "a clone starts without prop times";

  P target;
  target.Tracks.resize(3);
  target.ScrollRatioEnd = 0.25f;
  ASSERT_EQ(target.InsertPropStartEnd(mapped.Get(), 7, 8, false), QV_OK);
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(p.CopyTo(&target, replaced), QV_OK);
  EXPECT_EQ(target.Description, u"source");
  EXPECT_EQ(target.HumanIkVersion, P::HIK_2014);
  EXPECT_EQ(target.PhysXSetting.ExtraCount, 99u);
  EXPECT_TRUE(target.ImgExport.FlagA7);
  EXPECT_EQ(target.Tracks.size(), 3u) << "tracks, scroll ratios and prop times stay";
  EXPECT_EQ(target.ScrollRatioStart, -1.0f);
  EXPECT_EQ(target.ScrollRatioEnd, 0.25f);
  ASSERT_EQ(target.PropStartEnd.size(), 1u);
  EXPECT_EQ(target.PropStartEnd.begin()->first, mapped.Get());
  EXPECT_EQ(p.CopyTo(nullptr, replaced), QV_E_INVALID_ARG);

  // A prop missing from the clone map is dropped; a track keeps its object.
  P remapped;
  remapped.Tracks.resize(1);
  remapped.Tracks[0].Object = track.Get();
  ASSERT_EQ(remapped.InsertPropStartEnd(prop.Get(), 1, 2, false), QV_OK);
  ASSERT_EQ(remapped.InsertPropStartEnd(track.Get(), 3, 4, false), QV_OK);
  ASSERT_EQ(remapped.RemapReferences(CloneMap{{prop.Get(), mapped.Get()}}), QV_OK);
  ASSERT_EQ(remapped.PropStartEnd.size(), 1u);
  EXPECT_EQ(remapped.PropStartEnd.find(mapped.Get())->second.End, 2);
  EXPECT_EQ(remapped.Tracks[0].Object.Get(), track.Get());
  mapped.Reset();
  EXPECT_TRUE(remapped.PropStartEnd.empty()) << "the re-pointed prop is watched";
}

TEST(ProjectData, DescriptionTree) {
  CPointer<CBase> prop(new CNode());
  prop->SetName(u"Chair");
  P p;
  p.Tracks.resize(1);
  ASSERT_EQ(p.InsertPropStartEnd(prop.Get(), 1, 2, false), QV_OK);
  qvtest::MemberPaths r;
  p.DescribeMembers(r);
  EXPECT_TRUE(r.Stack.empty()) << "every group is closed";
  const auto has = [&](const std::string& path) { return r.Has(path); };
  const std::string top = "CProjectData Member/";
  for (const char* direct : {"HumanIk Version", "Tree Wind Strength", "ShadowMapThreshold", "FixedFpsSyncMode",
                             "CurrentTime"})
    EXPECT_TRUE(has(top + direct)) << direct;
  for (const char* line :
       {"Project Setting/Time", "Project Setting/Description", "Render Setting/bShowDummyObjects",
        "Render Setting/WallShadowOffset/", "Output Setting/1stCamMoveSpeed", "Preview Loop Setting/Time.PreviewEnd",
        "Volumn Setting/Music", "Export Setting/TActive", "Export Setting/Img/StereoType",
        "Export Setting/Widget/WidgetFormat", "TimeLine/Time Line Track Data/Track Name",
        "TimeLine/Time Line Track Data//Object", "TimeLine/Time Line Track Data//GroupVisible",
        "TimeLine/ScrollRatio.End", "Physics/Physics Engine Type", "Physics/Bullet/World Scale",
        "Physics/PhysX/Use GPU", "Glenrith Setting/Glenrith/", "Glenrith Setting/kBoneColor",
        "Glenrith Setting/AutoLoadHDRI", "Prop Start End Setting /Prop Name",
        "Prop Start End Setting //Start Time", "Prop Start End Setting //End Time"})
    EXPECT_TRUE(has(top + line)) << line;
  // The record's own groups come before the custom-data members.
  EXPECT_EQ(r.Lines.front(), top + "Project Setting/Time");
  const auto last = std::find(r.Lines.begin(), r.Lines.end(), top + "Prop Start End Setting //End Time");
  for (auto it = std::next(last); it != r.Lines.end(); ++it) EXPECT_NE(it->rfind(top, 0), 0u) << *it;
}

}  // namespace
}  // namespace QV
