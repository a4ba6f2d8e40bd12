// The setting blocks embedded in the project data: the physics scene
// settings of both engines and the export and Glenrith blocks, each with its
// own version. Saved blocks read back whole; older blocks hold fewer fields
// (or wider counts) and leave the rest alone; newer ones are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ProjectFixtures.h"
#include "qv/object/MemberVisitor.h"
#include "qv/project/ProjectData.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using namespace projecttest;

// A block head, then `n` bytes of a fixed 0/1 pattern: every bool reads
// back as written and every 4-byte value differs from its neighbours.
Bytes PatternBlock(const Bytes& head, std::size_t n) {
  Bytes b = head;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 214013u + 2531011u;
    b.push_back(static_cast<std::uint8_t>((x >> 16) & 1u));
  }
  return b;
}

Bytes Head(std::uint32_t major, std::uint32_t minor) { return BB().U32(major).U32(minor).v; }

// Every block and settings object: the bytes of a pattern that sets every
// stored field (named or not) load, consume the block exactly and save
// again unchanged, and the sizes are the documented ones.
TEST(SettingBlocks, EveryBlockRoundTripsEveryField) {
  struct Case {
    const char* Name;
    Bytes Pattern;
    std::uint32_t Size;
    std::function<Result(CIoStream&)> Load;
    std::function<Result(CIoStream&)> Save;
  };
  P::CImgExportSetting img;
  P::CVideoExportSetting video;
  P::CImgSeqExportSetting seq;
  P::CWidgetExportSetting widget;
  P::CGlenrithSetting glenrith;
  CPhysicsSceneSetting base;
  CBulletSceneSetting bullet;
  CPhysXSceneSetting physx;
  const Bytes baseHead = PatternBlock(Head(1, 2), 22);
  const auto after = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Case cases[] = {
      {"Img", PatternBlock(Head(2, 10), 72), 80, [&](CIoStream& s) { return LoadImgExportSetting(img, s, false); },
       [&](CIoStream& s) { return SaveImgExportSetting(img, s); }},
      {"Video", PatternBlock(Head(2, 13), 107), 115,
       [&](CIoStream& s) { return LoadVideoExportSetting(video, s, false); },
       [&](CIoStream& s) { return SaveVideoExportSetting(video, s); }},
      {"ImgSeq", PatternBlock(Head(2, 1), 44), 52,
       [&](CIoStream& s) { return LoadImgSeqExportSetting(seq, s, false); },
       [&](CIoStream& s) { return SaveImgSeqExportSetting(seq, s); }},
      {"Widget", PatternBlock(Head(2, 1), 30), 38,
       [&](CIoStream& s) { return LoadWidgetExportSetting(widget, s, false); },
       [&](CIoStream& s) { return SaveWidgetExportSetting(widget, s); }},
      {"Glenrith", PatternBlock(Head(1, 1), 62), 70, [&](CIoStream& s) { return LoadGlenrithSetting(glenrith, s); },
       [&](CIoStream& s) { return SaveGlenrithSetting(glenrith, s); }},
      {"scene", baseHead, 30, [&](CIoStream& s) { return base.Load(s); }, [&](CIoStream& s) { return base.Save(s); }},
      {"Bullet", after(baseHead, PatternBlock(Head(1, 1), 8)), 46, [&](CIoStream& s) { return bullet.Load(s); },
       [&](CIoStream& s) { return bullet.Save(s); }},
      {"PhysX", after(baseHead, PatternBlock(Head(1, 3), 90)), 128, [&](CIoStream& s) { return physx.Load(s); },
       [&](CIoStream& s) { return physx.Save(s); }},
  };
  for (Case& c : cases) {
    ASSERT_EQ(c.Pattern.size(), c.Size) << c.Name;
    ByteStream in(c.Pattern);
    ASSERT_EQ(c.Load(in), QV_OK) << c.Name;
    EXPECT_EQ(in.BytesLeft(), 0u) << c.Name;
    EXPECT_EQ(Written(c.Save), c.Pattern) << c.Name;
  }
  EXPECT_EQ(base.GetDiskSize(), 30u);
  EXPECT_EQ(bullet.GetDiskSize(), 46u);
  EXPECT_EQ(physx.GetDiskSize(), 128u);
  EXPECT_EQ(Written([&](CIoStream& s) { return SaveImgExportSetting(P::CImgExportSetting{}, s); }).size(),
            GetImgExportSettingDiskSize());
}

TEST(SettingBlocks, ImgBlockLayoutByVersion) {
  // The fields common to every version, then the unnamed run of 2.1 to 2.3,
  // Panorama, five flags, Interocular, DiscardTime and the last flag.
  const auto Common = [] {
    return BB().I32(3).I32(80).U8(1).I32(32).I32(1920).I32(1080).U8(1).I32(700).I32(2);
  };
  BB full = Common();
  full.U8(1).I32(11).U8(1).U8(0).U8(1).U8(1).I32(12);  // 2.1
  full.I32(13).U8(1).U8(1).I32(14);                     // 2.2
  full.I32(15).U8(1).U8(1).U8(1).U8(1).U8(1).U8(1);     // 2.3 to 2.7
  full.F32(6.5f).I32(6000).U8(1);                       // 2.8 to 2.10
  P::CImgExportSetting img;
  ByteStream in(BB().U32(2).U32(10).Append(full).v);
  ASSERT_EQ(LoadImgExportSetting(img, in, false), QV_OK);
  EXPECT_EQ(img.FormatID, 3);
  EXPECT_EQ(img.ExportHeight, 1080);
  EXPECT_EQ(img.StereoType, P::ST_TOP_DOWN);
  EXPECT_FALSE(img.FlagA3);
  EXPECT_EQ(img.ValueA5, 15);
  EXPECT_TRUE(img.Panorama);
  EXPECT_EQ(img.Interocular, 6.5f);
  EXPECT_EQ(img.DiscardTime, 6000);
  EXPECT_TRUE(img.FlagA13);

  // 2.0 holds the common fields only; 2.7 stops before Interocular.
  P::CImgExportSetting old;
  ByteStream v200(BB().U32(2).U32(0).Append(Common()).v);
  ASSERT_EQ(LoadImgExportSetting(old, v200, false), QV_OK);
  EXPECT_EQ(v200.BytesLeft(), 0u);
  EXPECT_EQ(old.ExportWidth, 1920);
  EXPECT_TRUE(old.FlagA3) << "later fields keep their values";
  EXPECT_EQ(old.ValueA4, 15);
  P::CImgExportSetting mid;
  BB v207 = Common();
  v207.U8(0).I32(0).U8(0).U8(0).U8(0).U8(0).I32(0).I32(0).U8(0).U8(0).I32(0).I32(0).U8(0).U8(0).U8(0);
  v207.U8(1).U8(1).U8(1);
  ByteStream in207(BB().U32(2).U32(7).Append(v207).v);
  ASSERT_EQ(LoadImgExportSetting(mid, in207, false), QV_OK);
  EXPECT_EQ(in207.BytesLeft(), 0u);
  EXPECT_TRUE(mid.FlagA10 && mid.FlagA11 && mid.FlagA12);
  EXPECT_EQ(mid.Interocular, 6.0f);
}

TEST(SettingBlocks, FixedLayoutsOfTheOldestProjects) {
  // Img: six slots; the bool takes the first byte of its slot only.
  P::CImgExportSetting img;
  ByteStream in(BB().I32(1).I32(90).U8(1).U8(0xAA).U8(0xBB).U8(0xCC).I32(16).I32(640).I32(480).v);
  ASSERT_EQ(LoadImgExportSetting(img, in, true), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_TRUE(img.GifTransparency);
  EXPECT_EQ(img.TgaBits, 16);
  EXPECT_EQ(img.ExportHeight, 480);
  EXPECT_EQ(img.ScreenDepth, 500) << "not in the fixed layout";

  struct Size {
    const char* Name;
    std::size_t Bytes;
    std::function<Result(CIoStream&)> Load;
  };
  P::CVideoExportSetting video;
  P::CImgSeqExportSetting seq;
  P::CWidgetExportSetting widget;
  const Size sizes[] = {
      {"Video", 48, [&](CIoStream& s) { return LoadVideoExportSetting(video, s, true); }},
      {"ImgSeq", 32, [&](CIoStream& s) { return LoadImgSeqExportSetting(seq, s, true); }},
      {"Widget", 32, [&](CIoStream& s) { return LoadWidgetExportSetting(widget, s, true); }},
  };
  for (const Size& c : sizes) {
    ByteStream block(Bytes(c.Bytes, 0));
    ASSERT_EQ(c.Load(block), QV_OK) << c.Name;
    EXPECT_EQ(block.BytesLeft(), 0u) << c.Name;
    ByteStream shortBlock(Bytes(c.Bytes - 1, 0));
    EXPECT_NE(c.Load(shortBlock), QV_OK) << c.Name;
  }
  EXPECT_EQ(video.FrameRate, 0);
  EXPECT_EQ(video.Stereo3D, false);
  EXPECT_EQ(widget.WidgetFormat, P::WF_kzWidget);
  EXPECT_EQ(P::CWidgetExportSetting{}.WidgetFormat, P::WF_gorvita);

  // A versioned Widget block of 2.0 has no format either.
  P::CWidgetExportSetting old;
  ByteStream v200(BB().U32(2).U32(0).I32(1).I32(2).U8(0).I32(3).I32(4).I32(5).U8(0).I32(6).v);
  ASSERT_EQ(LoadWidgetExportSetting(old, v200, false), QV_OK);
  EXPECT_EQ(old.WidgetFormat, P::WF_kzWidget);
  EXPECT_EQ(old.FrameRate, 6);
}

TEST(SettingBlocks, NewerBlocksAreRefusedAfterTheirVersion) {
  struct Case {
    const char* Name;
    std::uint32_t Major, Minor;
    std::function<Result(CIoStream&)> Load;
  };
  P::CImgExportSetting img;
  P::CVideoExportSetting video;
  P::CImgSeqExportSetting seq;
  P::CWidgetExportSetting widget;
  P::CGlenrithSetting glenrith;
  CPhysicsSceneSetting base;
  const Case cases[] = {
      {"Img", 2, 11, [&](CIoStream& s) { return LoadImgExportSetting(img, s, false); }},
      {"Video", 2, 14, [&](CIoStream& s) { return LoadVideoExportSetting(video, s, false); }},
      {"ImgSeq", 2, 2, [&](CIoStream& s) { return LoadImgSeqExportSetting(seq, s, false); }},
      {"Widget", 2, 2, [&](CIoStream& s) { return LoadWidgetExportSetting(widget, s, false); }},
      {"Glenrith", 1, 2, [&](CIoStream& s) { return LoadGlenrithSetting(glenrith, s); }},
      {"scene", 1, 3, [&](CIoStream& s) { return base.Load(s); }},
  };
  for (const Case& c : cases) {
    ByteStream in(BB().U32(c.Major).U32(c.Minor).U32(7).v);
    EXPECT_EQ(c.Load(in), QV_E_TOO_NEW) << c.Name;
    EXPECT_EQ(in.BytesLeft(), 4u) << c.Name << ": nothing after the version is read";
  }
  // The derived blocks are checked after a valid base block.
  const Bytes baseBlock = Written([](CIoStream& s) { return CPhysicsSceneSetting().Save(s); });
  CBulletSceneSetting bullet;
  ByteStream newBullet(BB().Append(baseBlock).U32(1).U32(2).v);
  EXPECT_EQ(bullet.Load(newBullet), QV_E_TOO_NEW);
  CPhysXSceneSetting physx;
  ByteStream newPhysX(BB().Append(baseBlock).U32(1).U32(4).v);
  EXPECT_EQ(physx.Load(newPhysX), QV_E_TOO_NEW);
}

// Older physics blocks keep counts in 8 bytes and lack later fields.
TEST(SettingBlocks, OlderPhysicsBlocks) {
  // Base 1.0: 8-byte counts, the switches stay as they were.
  CBulletSceneSetting bullet;
  bullet.EngineSwitchA = false;
  ByteStream v100(BB().U32(1).U32(0).Floats({0, 1, -2}).U64(0x100000030ull).U64(0x200000004ull)
                      .U32(1).U32(0).F32(0.5f).U64(0x300000077ull).v);
  ASSERT_EQ(bullet.Load(v100), QV_OK);
  EXPECT_EQ(v100.BytesLeft(), 0u);
  EXPECT_EQ(bullet.UpdateRate, 0x30u);
  EXPECT_EQ(bullet.MaxSubStepCounts, 4u);
  EXPECT_FALSE(bullet.EngineSwitchA);
  EXPECT_EQ(bullet.WorldScale, 0.5f);
  EXPECT_EQ(bullet.ConstraintIteration, 0x77u);

  const Bytes base = Written([](CIoStream& s) { return CPhysicsSceneSetting().Save(s); });
  // The PhysX fields up to CPU Thread Counts, with counts `wide` bytes wide.
  const auto Upto = [&](std::uint32_t minor, bool wide) {
    BB b;
    b.Append(base).U32(1).U32(minor).Floats({1, 2, 3}).I32(1);
    for (std::uint32_t i = 0; i < 6; ++i) wide ? b.U32(100 + i) : b.U64(0xF00000000ull + 100 + i);
    b.I32(2).Floats({0.5f, 0.25f}).U8(1).U8(0).U8(1);
    wide ? b.U32(9) : b.U64(9);
    b.U8(0).U8(1).U8(1).U8(1).F32(3.0f).U8(1).I32(3).U8(0);
    wide ? b.U32(6) : b.U64(6);
    return b;
  };
  struct Case {
    std::uint32_t Minor;
    Bytes Tail;
    bool Switch;
    std::uint32_t Count;
    float Factor;
  } cases[] = {
      {0, {}, false, 8, 2.0f},                                              // ends after CPU Thread Counts
      {1, BB().U64(0x500000011ull).Floats({1.5f, 0.5f}).v, false, 0x11, 1.5f},  // 8-byte extra count
      {2, BB().U32(12).Floats({1.25f, 0.5f}).v, false, 12, 1.25f},            // no extra switch
      {3, BB().U8(1).U32(13).Floats({1.75f, 0.5f}).v, true, 13, 1.75f},
  };
  for (const Case& c : cases) {
    Bytes block = Upto(c.Minor, c.Minor >= 2).v;
    block.insert(block.end(), c.Tail.begin(), c.Tail.end());
    CPhysXSceneSetting physx;
    ByteStream in(block);
    ASSERT_EQ(physx.Load(in), QV_OK) << c.Minor;
    EXPECT_EQ(in.BytesLeft(), 0u) << c.Minor;
    EXPECT_EQ(physx.MaxActors, 100u) << c.Minor;
    EXPECT_EQ(physx.MaxBroadPhaseRegions, 105u) << c.Minor;
    EXPECT_EQ(physx.MaxCCDPasses, 9u) << c.Minor;
    EXPECT_EQ(physx.CPUThreadCounts, 6u) << c.Minor;
    EXPECT_EQ(physx.SubStepStrategy, CPhysXSceneSetting::SSS_FULL_STEP) << c.Minor;
    EXPECT_EQ(physx.ExtraSwitch, c.Switch) << c.Minor;
    EXPECT_EQ(physx.ExtraCount, c.Count) << c.Minor;
    EXPECT_EQ(physx.ExtraFactorA, c.Factor) << c.Minor;
  }
}

TEST(SettingBlocks, ResetRestoresTheClassDefaults) {
  CBulletSceneSetting bullet;
  CPhysXSceneSetting physx;
  EXPECT_EQ(bullet.MaxSubStepCounts, 1u);
  EXPECT_EQ(physx.MaxSubStepCounts, 2u);
  EXPECT_EQ(physx.Gravity.z, -980.0f);
  EXPECT_EQ(bullet.Gravity.z, -9.8f);
  const Bytes bulletDefault = Written([&](CIoStream& s) { return bullet.Save(s); });
  const Bytes physxDefault = Written([&](CIoStream& s) { return physx.Save(s); });
  // Change every field through a pattern, then reset through the base.
  ByteStream b(PatternBlock(Head(1, 2), 22));
  ASSERT_EQ(bullet.CPhysicsSceneSetting::Load(b), QV_OK);
  Bytes physxPattern = PatternBlock(Head(1, 2), 22);
  Bytes tail = PatternBlock(Head(1, 3), 90);
  physxPattern.insert(physxPattern.end(), tail.begin(), tail.end());
  ByteStream xp(physxPattern);
  ASSERT_EQ(physx.Load(xp), QV_OK);
  CPhysicsSceneSetting& asBullet = bullet;
  CPhysicsSceneSetting& asPhysX = physx;
  asBullet.Reset();
  asPhysX.Reset();
  EXPECT_EQ(Written([&](CIoStream& s) { return bullet.Save(s); }), bulletDefault);
  EXPECT_EQ(Written([&](CIoStream& s) { return physx.Save(s); }), physxDefault);
}

TEST(SettingBlocks, DescriptionsListTheNamedMembers) {
  P::CGlenrithSetting glenrith;
  glenrith.TransformType = 3;
  P::CVideoExportSetting video;
  video.StereoType = P::ST_TWO_FILE;
  CPhysXSceneSetting physx;
  CBulletSceneSetting bullet;
  struct Case {
    const char* Name;
    std::function<void(IMemberVisitor&)> Describe;
    std::size_t Count;  // members shown
    std::vector<std::pair<std::size_t, std::string>> Lines;
  } cases[] = {
      {"Glenrith", [&](IMemberVisitor& m) { DescribeGlenrithSetting(glenrith, m, u"Glenrith"); }, 17,
       {{0, "Glenrith/=PM_CamViewMove/2"}, {1, "Glenrith/=/5"}, {2, "Glenrith/=PCMT_VERTICAL/2"},
        {5, "Glenrith/RelViewTransform"}, {16, "Glenrith/RelScaleWeight.Z"}}},
      {"Video", [&](IMemberVisitor& m) { DescribeVideoExportSetting(video, m, u"Video"); }, 22,
       {{14, "Video/StereoType=ST_TWO_FILE/4"}, {19, "Video/360VideoTag"}, {21, "Video/DiscardTime"}}},
      // Neither the base switches nor the four trailing PhysX fields.
      {"PhysX", [&](IMemberVisitor& m) { DescribePhysXSetting(physx, m, u"PhysX"); }, 29,
       {{0, "PhysX/Gravity"}, {6, "PhysX/Broad Phase Type=BPT_SWEEP_AND_PRUNE/2"}, {28, "PhysX/CPU Thread Counts"}}},
      {"Bullet", [&](IMemberVisitor& m) { DescribeBulletSetting(bullet, m, u"Bullet"); }, 5,
       {{0, "Bullet/Gravity"}, {1, "Bullet/Update Rate"}, {2, "Bullet/Max Sub Step Counts"},
        {3, "Bullet/World Scale"}, {4, "Bullet/Constraint Iteration"}}},
  };
  for (const Case& c : cases) {
    qvtest::MemberPaths shown;
    c.Describe(shown);
    EXPECT_TRUE(shown.Stack.empty()) << c.Name;
    ASSERT_EQ(shown.Lines.size(), c.Count) << c.Name;
    for (const auto& [at, line] : c.Lines) EXPECT_EQ(shown.Lines[at], line) << c.Name;
  }
}

}  // namespace
}  // namespace QV
