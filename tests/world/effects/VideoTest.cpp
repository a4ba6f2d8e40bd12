// Videos and video tracks: the stored records of every version, finding a
// moved file again, copies and clones, the track's video list through a
// stream, and the local time a track hands its current video.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../engine/control/ControlTestSupport.h"
#include "EffectsFixtures.h"
#include "qv/effects/Video.h"
#include "qv/effects/VideoControls.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/ExternalFileManager.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using namespace effects_test;

// Each byte becomes one character with no decoding, so this holds for ASCII text, the paths of the
// scratch folder included.
WString Wide(const std::string& s) { return WString(s.begin(), s.end()); }

// The saved record of a video of class version 1.08 after the world-object part.
B VideoFields(const std::u16string& path, const std::u16string& search, const std::u16string& rel) {
  // The three single bytes are Mute, Still and Loop in that order, here 1, 0, 1. Resolution index
  // and gamma stand last, four bytes each, which lets a test make an older record by cutting bytes
  // off the end.
  B b;
  b.Wide(path).I32(CVideo::PS_Paused).F32(0.5f).U8(1).U8(0).U8(1).Wide(search).Wide(rel).I32(3).F32(2.2f);
  return b;
}

// A scratch folder with files, and the file manager's process-wide lists
// put back afterwards.
class Folder {
 public:
  Folder() {
    // The object's address goes into the name, so two folders alive in the same process cannot
    // share a directory.
    root_ = std::filesystem::temp_directory_path() /
            ("qv_video_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Creates the root along with its subfolder. Make opens files without creating directories, so
    // a path below any folder other than clips needs that folder created first.
    std::filesystem::create_directories(root_ / "clips");
  }
  ~Folder() {
    // Both lists outlive the test, so template folders or path records left here could change how
    // a later test resolves its videos.
    CExternalFileManager::TemplatePathList().clear();
    CExternalFileManager::ExistPathRecord().clear();
    // With an error code the removal reports failure instead of throwing, which matters because an
    // exception leaving a destructor ends the process.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  WString Make(const std::string& relative) const {
    // One byte is enough, since the tests need the file to exist and not to play. The temporary
    // stream closes at the end of this statement, so the file is on disk before its path is
    // returned.
    std::ofstream(root_ / relative).put('x');
    return At(relative);
  }
  // Builds the path without touching the disk, which is how a test names a file that is meant to
  // be absent.
  WString At(const std::string& relative) const { return Wide((root_ / relative).string()); }
  // The closing slash is part of the value, because the test puts it in the template list as a
  // folder prefix.
  WString Root() const { return Wide(root_.string() + "/"); }

 private:
  std::filesystem::path root_;
};

// The names a description reports, in order.
class Names : public IMemberVisitor {
 public:
  // The leading bracket keeps a group title apart from a member name in the one flat list.
  void BeginGroup(const WString& t) override { all.push_back(u"[" + t); }
  void MemberBool(const WString& n, bool*, bool ro) override { Add(n, ro); }
  void MemberString(const WString& n, WString*, bool ro) override { Add(n, ro); }
  void MemberInt(const WString& n, std::int32_t*, bool ro) override { Add(n, ro); }
  void MemberUInt(const WString& n, std::uint32_t*, bool ro) override { Add(n, ro); }
  void MemberFloat(const WString& n, float*, bool ro) override { Add(n, ro); }
  // The value names replace those of the enum before, so after a walk enumNames belongs to the
  // last enum described. The array must hold at least count strings.
  void MemberEnum(const WString& n, std::int32_t*, const WString* names, std::int32_t count, bool ro) override {
    Add(n, ro);
    enumNames.assign(names, names + count);
  }
  // A trailing star marks a read-only member, so one string comparison checks name, order and
  // access together.
  void Add(const WString& n, bool ro) { all.push_back(ro ? n + u"*" : n); }
  std::vector<WString> all;
  std::vector<WString> enumNames;
  // The length is clamped to what was recorded, so a description that is too short gives an
  // unequal list instead of a read past the end.
  std::vector<WString> Head(std::size_t n) const { return {all.begin(), all.begin() + std::min(n, all.size())}; }
};

// The expected bytes are built by hand and compared with a save first; the same bytes then serve
// as input for loading. An error made alike in saving and loading would therefore still show
// against the hand-built record.
TEST(Video, StoredRecordOfEveryVersion) {
  // Saving writes exactly the documented layout.
  CPointer<CVideo> v(new CVideo);
  v->VideoPath = u"C:\\gone\\a.mp4";
  v->VideoSearchPath = u"D:\\b.mp4";
  v->ApRelativePath = u"$\\c.mp4";
  v->PlayState = CVideo::PS_Paused;
  v->Volume = 0.5f;
  // Still stays false between two true flags, so a swap of neighbouring bytes changes the record.
  v->Mute = v->Loop = true;
  v->ResolutionIndex = 3;
  v->Gamma = 2.2f;
  B golden = stream_bytes::CurrentTelra();
  golden.Append(VideoFields(v->VideoPath, v->VideoSearchPath, v->ApRelativePath));
  EXPECT_EQ(RecordOf(*v).v, golden.v);
  // The disk size counts 32 bytes more than the record bytes compared here; the wind's size test
  // has the same difference.
  EXPECT_EQ(golden.v.size() + 32, v->GetDiskSize());
  // 31 bytes and two per path character beyond the world-object part.
  CVideo sized;
  // Of the 31 fixed bytes, 19 are play state, volume, three flags, resolution and gamma
  // (4+4+3+4+4). The other 12 are a four-byte length for each of the three paths, present even
  // when a path is empty.
  const std::uint32_t bare = sized.GetDiskSize();
  sized.VideoPath = u"0123456789";
  sized.ApRelativePath = u"abcd";
  // Ten and four characters make 14, at two bytes each 28.
  EXPECT_EQ(sized.GetDiskSize(), bare + 28);

  // Version 1.07 ends before gamma, so four bytes go; 1.06 ends before the resolution index too,
  // so eight go. The members missing from the record must then hold their defaults, -1 and 1.0.
  const struct {
    std::uint32_t version;
    std::size_t drop;
    std::int32_t resolution;
    float gamma;
  } cases[] = {{108, 0, 3, 2.2f}, {107, 4, 3, 1.0f}, {106, 8, -1, 1.0f}};
  for (const auto& c : cases) {
    B data;
    // Adding drop on the left avoids an unsigned subtraction. For 107 the loop stops four bytes
    // before the end, just after the resolution index.
    for (std::size_t i = 0; i + c.drop < golden.v.size(); ++i) data.U8(golden.v[i]);
    CStream s;
    auto* back = LoadRecord<CVideo>(s, CVideo::Rtti(), c.version, data);
    ASSERT_NE(back, nullptr) << c.version;
    EXPECT_EQ(back->VideoPath, u"C:\\gone\\a.mp4");
    EXPECT_EQ(back->PlayState, CVideo::PS_Paused);
    EXPECT_EQ(back->Volume, 0.5f);
    EXPECT_TRUE(back->Mute && back->Loop && !back->Still);
    EXPECT_EQ(back->ApRelativePath, u"$\\c.mp4");
    EXPECT_EQ(back->ResolutionIndex, c.resolution) << c.version;
    EXPECT_EQ(back->Gamma, c.gamma) << c.version;
    // No file anywhere: lost, and the found path stays as stored.
    EXPECT_TRUE(back->LostVideo);
    EXPECT_EQ(back->VideoSearchPath, u"D:\\b.mp4");
  }
  // A newer class version than the reader knows is refused.
  CStream s;
  Result r = QV_OK;
  // 109 is one above the newest version in the table, and the bytes are the valid current ones, so
  // the version number alone causes the refusal.
  EXPECT_EQ(LoadRecord<CVideo>(s, CVideo::Rtti(), 109, golden, &r), nullptr);
  EXPECT_EQ(r, QV_E_TOO_NEW);
}

// Every row builds a record in the older layout, where a major and minor number stand in front of
// the class's own fields, and adds or leaves out fields by the minor number.
TEST(Video, OlderStreamRecords) {
  // Older records: the percentage volume before 1.03, the stand-ins for
  // the found and relative paths, the dropped int of 1.05, and 1.04 that
  // no reader accepts.
  const struct {
    std::uint32_t minor;
    float volume;
    bool search, relative;
    Result answer;
  } cases[] = {{0, 0.75f, false, false, QV_OK},
               {1, 0.75f, true, false, QV_OK},
               {2, 0.75f, true, true, QV_OK},
               {3, 0.25f, true, true, QV_OK},
               {4, 1.0f, false, false, static_cast<Result>(0x80000008u)},
               {5, 0.25f, true, true, QV_OK}};
  for (const auto& c : cases) {
    B rec = stream_bytes::OlderBaseAndTelra(1, u"V");
    rec.U32(1).U32(c.minor);
    // The extra int sits before the path. If the reader did not step over it, its bytes would be
    // taken for the path's length and everything after would be misread.
    if (c.minor == 5) rec.I32(1234);
    // For 1.04 the record stops right after the version numbers, so the expected answer has to
    // come from the version and not from any field.
    if (c.minor != 4) {
      rec.Wide(u"C:\\gone\\old.avi").I32(CVideo::PS_Playing);
      // The two forms have the same width but not the same meaning: the integer 75 must become
      // 0.75, while from 1.03 on the float 0.25 is taken as it is.
      if (c.minor < 3)
        rec.U32(75);
      else
        rec.F32(0.25f);
      // The middle byte is Still. Its value 2 must read as true, so any nonzero byte other than 1
      // may not be treated as false.
      rec.U8(0).U8(2).U8(0);
      if (c.search) rec.Wide(u"C:\\found.avi");
      if (c.relative) rec.Wide(u"$\\old.avi");
    }
    CPointer<CVideo> v;
    ASSERT_EQ(control_test::LoadOlderRecord(rec, v), c.answer) << c.minor;
    // A refused record leaves no loaded members to compare.
    if (c.answer != QV_OK) continue;
    EXPECT_EQ(v->VideoPath, u"C:\\gone\\old.avi");
    EXPECT_EQ(v->Volume, c.volume) << c.minor;
    EXPECT_TRUE(v->Still);
    // When a path is absent from the record, VideoPath stands in for it. Minor 0 lacks both, minor
    // 1 has the found path alone, and from minor 2 on both are stored, 1.04 aside.
    EXPECT_EQ(v->VideoSearchPath, c.search ? u"C:\\found.avi" : u"C:\\gone\\old.avi") << c.minor;
    EXPECT_EQ(v->ApRelativePath, c.relative ? u"$\\old.avi" : u"C:\\gone\\old.avi") << c.minor;
    EXPECT_TRUE(v->LostVideo);
  }
}

// The rows follow the order of the search: the chosen path, then the path found last time, then
// the relative path under a template folder. Each row makes the earlier candidates fail, so the
// result shows which step found the file.
TEST(Video, FindsItsFileAgain) {
  Folder dir;
  const WString chosen = dir.Make("chosen.mp4");
  const WString found = dir.Make("found.mp4");
  const WString moved = dir.Make("clips/moved.mp4");
  // This path is never created, so a row that uses it forces the search past the first step.
  const WString gone = dir.At("gone.mp4");
  const struct {
    const char* what;
    WString path, search, relative;
    bool withTemplate;
    WString expected;
    bool lost;
  } cases[] = {
      {"chosen path exists", chosen, u"elsewhere", u"", false, chosen, false},
      {"found path still exists", gone, found, u"", false, found, false},
      {"moved under a template folder", gone, u"old", u"$\\clips\\moved.mp4", true, moved, false},
      {"nothing found", gone, u"old", u"$\\clips\\missing.mp4", true, u"old", true},
  };
  for (const auto& c : cases) {
    // The list is process-wide. Without clearing it, the template folder of one row would still be
    // there for the next.
    CExternalFileManager::TemplatePathList().clear();
    if (c.withTemplate) CExternalFileManager::TemplatePathList().push_back(dir.Root());
    CVideo v;
    v.VideoPath = c.path;
    v.VideoSearchPath = c.search;
    v.ApRelativePath = c.relative;
    // The flag starts as the opposite of the expected value, so a resolve that forgets to write it
    // fails in the found rows as well as in the lost one.
    v.LostVideo = !c.lost;
    v.ResolveVideoPath(WString());
    // The moved file is found with the template's separators.
    if (c.expected == moved)
      EXPECT_TRUE(v.VideoSearchPath.find(u"moved.mp4") != WString::npos) << c.what;
    else
      EXPECT_EQ(v.VideoSearchPath, c.expected) << c.what;
    EXPECT_EQ(v.LostVideo, c.lost) << c.what;
  }
  // Loading resolves: a chosen file that exists replaces the stored found path.
  B data = stream_bytes::CurrentTelra();
  // The stale path does not exist and the chosen one does. Getting the chosen path back shows that
  // the load ran the search instead of keeping the stored field.
  data.Append(VideoFields(chosen, u"D:\\stale.mp4", u""));
  CStream s;
  auto* back = LoadRecord<CVideo>(s, CVideo::Rtti(), 108, data);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->VideoSearchPath, chosen);
  EXPECT_FALSE(back->LostVideo);
}

// Clone and CopyTo differ in one member here. LostVideo is set on a video whose file does exist,
// so a taken flag and a freshly worked out one give different answers.
TEST(Video, CopyCloneAndDescription) {
  Folder dir;
  CPointer<CVideo> a(new CVideo);
  a->VideoPath = dir.Make("a.mp4");
  a->Volume = 0.3f;
  a->Length = 9000;
  a->LostVideo = true;
  // A clone takes every member, LostVideo included.
  CPointer<CBase> clone;
  ASSERT_EQ(a->Clone(clone), QV_OK);
  auto* c = ObjectCast<CVideo>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->LostVideo);
  EXPECT_EQ(c->Length, 9000);
  // A copy does not take LostVideo: the target looks for the file itself.
  CPointer<CVideo> b(new CVideo);
  // CopyTo takes a list for objects that it pushes out of the target; the track's copy test shows
  // one arriving there.
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(b->VideoPath, a->VideoPath);
  // The source was never given a found path. The target has one because it resolved VideoPath
  // itself and the file exists.
  EXPECT_EQ(b->VideoSearchPath, a->VideoPath);
  EXPECT_EQ(b->Volume, 0.3f);
  EXPECT_EQ(b->Length, 9000);
  EXPECT_FALSE(b->LostVideo);
  CPointer<CVideoTrack> track(new CVideoTrack);
  // A target of another class and a null target get the same answer, so a caller cannot tell the
  // two apart by the result.
  EXPECT_EQ(a->CopyTo(track.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(a->CopyTo(nullptr, displaced), QV_E_BAD_DATA);

  Names names;
  a->DescribeMembers(names);
  // Stars mark the members shown as read-only. The comparison covers this leading part; names
  // recorded after it are not checked.
  const std::vector<WString> expected = {u"[CVideo Member", u"Gamma", u"ResolutionIndex", u"Mute", u"Still",
                                         u"Loop", u"Volume", u"VideoPath", u"VideoSearchPath", u"ApRelativePath",
                                         u"LostVideo*", u"Length*", u"SourceLength*", u"PlayState"};
  EXPECT_EQ(names.Head(expected.size()), expected);
  // PS_Quantity, the count entry, is listed among the value names too, which makes four strings
  // for three states.
  EXPECT_EQ(names.enumNames, (std::vector<WString>{u"PS_Playing", u"PS_Paused", u"PS_Stopped", u"PS_Quantity"}));
}

TEST(VideoTrack, VideoListAndLengths) {
  CPointer<CVideoTrack> track(new CVideoTrack);
  CPointer<CVideo> a(new CVideo), b(new CVideo);
  a->Length = 3000;
  b->Length = 4000;
  b->LostVideo = true;
  ASSERT_EQ(track->AddVideo(a.Get()), QV_OK);
  ASSERT_EQ(track->AddVideo(b.Get()), QV_OK);
  // Adding a video twice is an error and must leave the list as it was, hence the size check that
  // follows.
  EXPECT_EQ(track->AddVideo(a.Get()), QV_E_FAIL);
  EXPECT_EQ(track->GetVideos().size(), 2u);
  EXPECT_TRUE(track->HasCustomData());
  // A lost video, an index outside the list: zero length, answer 1.
  const struct {
    std::int32_t index;
    QVTime length;
    Result answer;
  } cases[] = {{0, 3000, QV_OK}, {1, 0, QV_NOTHING}, {2, 0, QV_NOTHING}, {-1, 0, QV_NOTHING}};
  for (const auto& c : cases) {
    // Starting from 77 shows that the call writes a zero in the QV_NOTHING cases and does not
    // leave the caller's value alone. Index 1 has a Length of 4000 and still gives 0, because that
    // video is lost.
    QVTime length = 77;
    EXPECT_EQ(track->GetVideoLength(c.index, length), c.answer) << c.index;
    EXPECT_EQ(length, c.length) << c.index;
  }
}

// The track subtracts its StartTime before it evaluates the current video. With a start of 6000,
// time 8999 is local 2999, just before the pause key, and 9000 is local 3000, exactly on it.
TEST(VideoTrack, CurrentVideoPlaysAtTheTrackLocalTime) {
  CPointer<CVideoTrack> track(new CVideoTrack);
  CPointer<CVideo> first(new CVideo), second(new CVideo);
  ASSERT_EQ(track->AddVideo(first.Get()), QV_OK);
  ASSERT_EQ(track->AddVideo(second.Get()), QV_OK);
  // The second video pauses 3000 ticks into its clip.
  CPointer<CVideoControl> states(new CVideoControl);
  // Two keys give one change of state at a known tick, so a local time that is off by one is seen.
  states->StateKeys.resize(2);
  states->StateKeys[0].Time = 0;
  states->StateKeys[0].PlayState = CVideo::PS_Playing;
  states->StateKeys[1].Time = 3000;
  states->StateKeys[1].PlayState = CVideo::PS_Paused;
  ASSERT_EQ(second->AddControl(states.Get()), QV_OK);
  EXPECT_EQ(track->EvaluateData(9000), QV_NOTHING);  // no current video
  EXPECT_EQ(second->PlayState, CVideo::PS_Stopped);
  track->PlayIndex = 1;
  track->StartTime = 6000;
  // This is the check that proves the subtraction: without it 8999 would lie beyond the key at
  // 3000 and the video would already be paused.
  ASSERT_EQ(track->EvaluateData(8999), QV_OK);
  EXPECT_EQ(second->PlayState, CVideo::PS_Playing);
  ASSERT_EQ(track->EvaluateData(9000), QV_OK);
  EXPECT_EQ(second->PlayState, CVideo::PS_Paused);
  // The other video in the list is left alone while the second one is current.
  EXPECT_EQ(first->PlayState, CVideo::PS_Stopped);
  // Two videos have the indexes 0 and 1, so 2 is the first value past the end.
  track->PlayIndex = 2;
  EXPECT_EQ(track->EvaluateData(9000), QV_NOTHING);
}

TEST(VideoTrack, StoredListThroughAStream) {
  Creators();
  ResetUniqueIDs(5000);
  CPointer<CVideoTrack> track(new CVideoTrack);
  CPointer<CVideo> a(new CVideo), b(new CVideo);
  a->SetName(u"A");
  b->SetName(u"B");
  a->VideoPath = u"C:\\a.mp4";
  ASSERT_EQ(track->AddVideo(a.Get()), QV_OK);
  ASSERT_EQ(track->AddVideo(b.Get()), QV_OK);
  track->PlayIndex = 1;
  track->PlayFrame = CVideoTrack::PF_LastFrame;
  track->Volume = 0.5f;
  // Mute and Loop stay false, so flags read back in the wrong order would show up below.
  track->TrackMute = track->Still = true;
  track->StartTime = 400;  // not stored
  CStream s;
  // The track is saved as a root and read into a second stream, so its videos must come back
  // through stored ids and not through pointers still in memory.
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(track.Get())), QV_OK);
  auto* back = ObjectCast<CVideoTrack>(s.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetVideos().size(), 2u);
  // Entries can be null after a load, so both are checked before their members are used.
  ASSERT_NE(back->GetVideo(0), nullptr);
  ASSERT_NE(back->GetVideo(1), nullptr);
  EXPECT_EQ(back->GetVideo(0)->GetName(), u"A");
  EXPECT_EQ(back->GetVideo(0)->VideoPath, u"C:\\a.mp4");
  EXPECT_EQ(back->GetVideo(1)->GetName(), u"B");
  EXPECT_EQ(back->PlayIndex, 1);
  EXPECT_EQ(back->PlayFrame, CVideoTrack::PF_LastFrame);
  EXPECT_EQ(back->Volume, 0.5f);
  EXPECT_TRUE(back->TrackMute && back->Still && !back->Mute && !back->Loop);
  EXPECT_EQ(back->StartTime, 0);

  // Class version 1.00 has no TrackMute; an id of nothing leaves the entry empty.
  B rec = stream_bytes::CurrentTelra();
  // The fields are play index, play frame, volume, then Mute, Still and Loop as 1, 0, 1, then a
  // count of one and a single id. No TrackMute byte stands before the count; reading one would
  // shift the count and the id.
  rec.I32(0).I32(CVideoTrack::PF_UpdateFrame).F32(1.0f).U8(1).U8(0).U8(1).U32(1).U64(0);
  CStream old;
  auto* v100 = LoadRecord<CVideoTrack>(old, CVideoTrack::Rtti(), 100, rec);
  ASSERT_NE(v100, nullptr);
  EXPECT_FALSE(v100->TrackMute);
  EXPECT_TRUE(v100->Mute && v100->Loop);
  // The empty entry keeps its place, so the indexes of other entries would not move. Code that
  // walks the list must therefore expect null.
  ASSERT_EQ(v100->GetVideos().size(), 1u);
  EXPECT_EQ(v100->GetVideo(0), nullptr);
  // The play index 0 is inside the list but points at the empty entry, which is answered like
  // having no current video.
  EXPECT_EQ(v100->EvaluateData(100), QV_NOTHING);
}

TEST(VideoTrack, CloneCopyAndWalks) {
  CPointer<CVideoTrack> track(new CVideoTrack);
  CPointer<CVideo> a(new CVideo), b(new CVideo);
  a->SetName(u"A");
  b->SetName(u"B");
  ASSERT_EQ(track->AddVideo(a.Get()), QV_OK);
  ASSERT_EQ(track->AddVideo(b.Get()), QV_OK);
  track->PlayIndex = 1;
  // A plain clone has no videos; one through a map has clones of them, in order.
  CPointer<CBase> plain;
  ASSERT_EQ(track->Clone(plain), QV_OK);
  auto* p = ObjectCast<CVideoTrack>(plain.Get());
  ASSERT_NE(p, nullptr);
  // The plain clone keeps PlayIndex 1 although its list is empty, so the index can point past the
  // end after cloning.
  EXPECT_TRUE(p->GetVideos().empty());
  EXPECT_EQ(p->PlayIndex, 1);
  CloneMap map;
  CPointer<CBase> deep;
  // The map makes this a deep clone: the track's videos are cloned too and the new track refers to
  // those.
  ASSERT_EQ(track->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CVideoTrack>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetVideos().size(), 2u);
  EXPECT_EQ(d->GetVideo(0)->GetName(), u"A");
  EXPECT_EQ(d->GetVideo(1)->GetName(), u"B");
  // Equal names alone could come from shared videos; a different address proves that the entry is
  // a clone.
  EXPECT_NE(d->GetVideo(0), a.Get());
  // The walks reach the videos.
  std::vector<CBase*> reached;
  track->CollectObjects(reached, ObjectFilter());
  EXPECT_NE(std::find(reached.begin(), reached.end(), b.Get()), reached.end());
  // Copying onto a track hands over its videos and takes this one's.
  CPointer<CVideoTrack> target(new CVideoTrack);
  CPointer<CVideo> old(new CVideo);
  ASSERT_EQ(target->AddVideo(old.Get()), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(track->CopyTo(target.Get(), displaced), QV_OK);
  ASSERT_EQ(displaced.size(), 1u);
  // The target's former video ends up in the displaced list, which holds a reference, so it stays
  // alive after it has left the track.
  EXPECT_EQ(displaced[0].Get(), old.Get());
  ASSERT_EQ(target->GetVideos().size(), 2u);
  // Unlike the deep clone, a copy shares the videos: both tracks now hold the same object.
  EXPECT_EQ(target->GetVideo(0), a.Get());
  EXPECT_EQ(target->PlayIndex, 1);
  // The refusal applies to any target that is no track, here one of the track's own videos.
  EXPECT_EQ(track->CopyTo(a.Get(), displaced), QV_E_BAD_DATA);

  Names names;
  track->DescribeMembers(names);
  const std::vector<WString> expected = {u"[CVideoTrack Member", u"StartTime*", u"PlayIndex", u"PlayFrame",
                                         u"Volume", u"Mute", u"Loop", u"Still", u"TrackMute"};
  EXPECT_EQ(names.Head(expected.size()), expected);
}

}  // namespace
}  // namespace QV
