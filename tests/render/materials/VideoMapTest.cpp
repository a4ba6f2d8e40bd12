// The video map: its record in both stream forms, the older record that
// named a video (a new track is made for it by class name), the class check
// of the resolved track, copies, clones and the walks over the track.
#include <gtest/gtest.h>

#include <algorithm>

#include "MaterialTestSupport.h"
#include "qv/effects/EffectsClasses.h"
#include "qv/effects/Video.h"
#include "qv/materials/VideoMap.h"
#include "qv/object/ClassCreator.h"
#include "qvtest/StreamDigest.h"

using namespace QV;
using stream_bytes::B;
using stream_bytes::Bytes;

namespace {

using material_test::LoadRoot;
using material_test::RoundTrip;

void Creators() {
  material_test::MaterialCreators();
  RegisterEffectsClasses();
}

struct Graph {
  CPointer<CVideoMap> Map{new CVideoMap};
  CPointer<CVideoTrack> Track{new CVideoTrack};
  CPointer<CVideo> Video{new CVideo};
  Graph() {
    Map->SetName(u"M");
    Map->UvwChannel = 7;
    Video->VideoPath = u"clip.mp4";
    EXPECT_EQ(Track->AddVideo(Video.Get()), QV_OK);
    EXPECT_EQ(Map->SetVideoTrack(Track.Get()), QV_OK);
  }
};

// Every run of the pattern replaced, searching on after each.
void ReplaceAll(Bytes& bytes, const B& pattern, const B& replacement) {
  for (std::size_t from = 0; from + pattern.v.size() <= bytes.size();) {
    Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    const std::size_t at = qvtest::FindBytes(rest, pattern.v.data(), pattern.v.size());
    if (at == SIZE_MAX) break;
    std::copy(replacement.v.begin(), replacement.v.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from + at));
    from += at + pattern.v.size();
  }
}

// The saved roots with the map's stored class version and the id in its
// track field replaced.
Bytes Patched(const std::vector<CBase*>& roots, std::uint64_t storedTrack, std::uint32_t version,
              std::uint64_t trackField) {
  CStream out;
  for (CBase* root : roots) EXPECT_EQ(out.AddRootNode(root), QV_OK);
  Bytes bytes = scene_test::WriteStream(out);
  B entry, newEntry;
  entry.U64(rtti::CVideoMap.ClassId).U32(101);
  newEntry.U64(rtti::CVideoMap.ClassId).U32(version);
  ReplaceAll(bytes, entry, newEntry);
  B field, newField;
  field.U32(7).U64(storedTrack);
  newField.U32(7).U64(trackField);
  EXPECT_NE(qvtest::FindBytes(bytes, field.v.data(), field.v.size()), SIZE_MAX);
  ReplaceAll(bytes, field, newField);
  EXPECT_TRUE(qvtest::RestampStreamDigest(bytes));
  return bytes;
}

Bytes Patched(const Graph& g, std::uint32_t version, std::uint64_t trackField) {
  return Patched({g.Map.Get()}, g.Track->GetNorqID(), version, trackField);
}

// The first root of a read stream as a video map.
CVideoMap* FirstRoot(CStream& s, const Bytes& bytes, Result& answer) {
  answer = scene_test::ReadStream(s, bytes);
  if (Failed(answer) || s.GetRootNodeCount() == 0) return nullptr;
  return ObjectCast<CVideoMap>(s.GetRootNode(0));
}

TEST(VideoMap, RecordRoundTripsWithTheTrack) {
  Creators();
  Graph g;
  CPointer<CTextureMap> plain(new CTextureMap);
  plain->SetName(u"M");
  EXPECT_EQ(g.Map->GetDiskSize(), plain->GetDiskSize());  // both add 12 bytes to the texture part
  CStream s;
  auto* back = RoundTrip<CVideoMap>(s, g.Map.Get(), 5000);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->UvwChannel, 7u);
  auto* track = ObjectCast<CVideoTrack>(back->GetVideoTrack());
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetVideos().size(), 1u);
  EXPECT_EQ(track->GetVideo(0)->VideoPath, u"clip.mp4");
  EXPECT_FALSE(back->IsValid());
  EXPECT_TRUE(back->HasCustomData());
}

// Class version 1.0 named the video: it gets a new track holding it. From
// 1.1 the id names the track; an object of the other kind is not taken.
TEST(VideoMap, OlderRecordsNamingAVideoGetANewTrack) {
  Creators();
  Graph g;
  struct Case {
    const char* Name;
    std::uint32_t Version;
    bool NameTheVideo;
    bool WantTrack;
  };
  const Case cases[] = {{"1.0 naming the video", 100, true, true},
                        {"1.0 naming a track", 100, false, false},
                        {"1.1 naming a video", 101, true, false},
                        {"1.1 naming the track", 101, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CStream s;
    Result answer = QV_E_FAIL;
    auto* map = LoadRoot<CVideoMap>(
        s, Patched(g, c.Version, c.NameTheVideo ? g.Video->GetNorqID() : g.Track->GetNorqID()), &answer);
    ASSERT_EQ(answer, QV_OK);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->UvwChannel, 7u);
    auto* track = ObjectCast<CVideoTrack>(map->GetVideoTrack());
    if (!c.WantTrack) {
      EXPECT_EQ(map->GetVideoTrack(), nullptr);
      continue;
    }
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetVideos().size(), 1u);
    EXPECT_EQ(track->GetVideo(0)->VideoPath, u"clip.mp4");
    // A new track saves as a track: the record reads back at 1.1.
    if (c.Version == 100) {
      CStream again;
      auto* twice = LoadRoot<CVideoMap>(again, scene_test::SaveRoot(map));
      ASSERT_NE(twice, nullptr);
      ASSERT_NE(ObjectCast<CVideoTrack>(twice->GetVideoTrack()), nullptr);
      EXPECT_EQ(ObjectCast<CVideoTrack>(twice->GetVideoTrack())->GetVideos().size(), 1u);
    }
  }
  // An id of 0 leaves the map without a track.
  CStream s;
  auto* map = LoadRoot<CVideoMap>(s, Patched(g, 100, 0));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetVideoTrack(), nullptr);
}

// The track is made by class name; a creator that makes something else is
// refused and the load fails with the class answer, a failing creator's
// answer is passed on.
TEST(VideoMap, TrackCreatorIsCheckedForItsClass) {
  Creators();
  // The map and the video as two roots: the stream holds no track.
  CPointer<CVideoMap> map(new CVideoMap);
  map->UvwChannel = 7;
  CPointer<CVideo> video(new CVideo);
  const Bytes bytes = Patched({map.Get(), video.Get()}, 0, 100, video->GetNorqID());
  {
    CStream s;
    Result answer = QV_E_FAIL;
    CVideoMap* back = FirstRoot(s, bytes, answer);
    ASSERT_EQ(answer, QV_OK);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(ObjectCast<CVideoTrack>(back->GetVideoTrack()), nullptr);
    ASSERT_EQ(ObjectCast<CVideoTrack>(back->GetVideoTrack())->GetVideos().size(), 1u);
    EXPECT_EQ(ObjectCast<CVideoTrack>(back->GetVideoTrack())->GetVideo(0), s.GetRootNode(1));
  }
  struct Case {
    const char* Name;
    ClassCreator Creator;
    Result Want;
  };
  const Case cases[] = {
      {"another class", &CreateObjectOf<CVideo>, QV_E_UNKNOWN_CLASS},
      {"out of memory", [](CPointer<CBase>& h) { h.Reset(); return QV_E_OUT_OF_MEMORY; }, QV_E_OUT_OF_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RegisterClassCreator("CVideoTrack", c.Creator);
    CStream s;
    Result answer = QV_OK;
    FirstRoot(s, bytes, answer);
    EXPECT_EQ(answer, c.Want);
  }
  RegisterClassCreator("CVideoTrack", &CVideoTrack::CreateInstance);
}

// The older stream form: the same two fields after the version chunks; the
// id is 8 bytes at every class version.
TEST(VideoMap, OlderStreamLayout) {
  Creators();
  for (std::uint32_t v : {100u, 101u}) {
    B rec = stream_bytes::OlderBaseAndTelra(3, u"Old");
    rec.U32(2).U32(0).U32(2).U32(0);  // CMaterialBase, CTexture
    rec.U32(v / 100).U32(v % 100).U32(4).U64(0);
    CStream s;
    Result answer = QV_E_FAIL;
    auto* map = LoadRoot<CVideoMap>(s, stream_bytes::OlderStream("CVideoMap", rec), &answer);
    ASSERT_EQ(answer, QV_OK) << v;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->UvwChannel, 4u);
    EXPECT_EQ(map->GetVideoTrack(), nullptr);
  }
  // A record newer than the reader is refused.
  Graph g;
  CStream s;
  Result answer = QV_OK;
  LoadRoot<CVideoMap>(s, Patched(g, 102, g.Track->GetNorqID()), &answer);
  EXPECT_EQ(answer, QV_E_TOO_NEW);
}

TEST(VideoMap, CopiesClonesAndWalks) {
  Creators();
  Graph g;
  EXPECT_EQ(g.Map->SetVideoTrack(g.Video.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(g.Map->GetVideoTrack(), g.Track.Get()) << "a refused object leaves the track";

  // Clone: the channel, no track.
  CPointer<CBase> clone;
  ASSERT_EQ(g.Map->Clone(clone), QV_OK);
  auto* plain = ObjectCast<CVideoMap>(clone.Get());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->UvwChannel, 7u);
  EXPECT_EQ(plain->GetVideoTrack(), nullptr);

  // Clone with a map: a cloned track holding a cloned video.
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(g.Map->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* deepMap = ObjectCast<CVideoMap>(deep.Get());
  ASSERT_NE(deepMap, nullptr);
  auto* deepTrack = ObjectCast<CVideoTrack>(deepMap->GetVideoTrack());
  ASSERT_NE(deepTrack, nullptr);
  EXPECT_NE(deepTrack, g.Track.Get());
  EXPECT_EQ(map.at(g.Track.Get()), deepTrack);

  // CopyTo shares the track and hands the target's previous one over; into
  // another kind it fails.
  CPointer<CVideoMap> target(new CVideoMap);
  CPointer<CVideoTrack> old(new CVideoTrack);
  ASSERT_EQ(target->SetVideoTrack(old.Get()), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(g.Map->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetVideoTrack(), g.Track.Get());
  EXPECT_EQ(target->UvwChannel, 7u);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  CPointer<CTextureMap> other(new CTextureMap);
  EXPECT_EQ(g.Map->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);

  // The walks reach the track and its video.
  std::vector<CBase*> reached;
  g.Map->CollectObjects(reached, ObjectFilter{});
  EXPECT_NE(std::find(reached.begin(), reached.end(), g.Video.Get()), reached.end());
  const WString wanted = u"clip";
  g.Video->SetName(wanted);
  ObjectFilter byName;
  byName.Name = &wanted;
  EXPECT_EQ(g.Map->FindObject(byName), g.Video.Get());

  // Created by class name; never the same look as another texture.
  CPointer<CBase> made;
  ASSERT_NE(FindClassCreator("CVideoMap"), nullptr);
  ASSERT_EQ(FindClassCreator("CVideoMap")(made), QV_OK);
  EXPECT_NE(ObjectCast<CVideoMap>(made.Get()), nullptr);
  EXPECT_FALSE(g.Map->IsSameMaterial(target.Get()));
}

}  // namespace
