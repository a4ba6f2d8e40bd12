// Animated images: embedded frames in both stream forms, linked files read
// through the codec's animated loader and shared through the link cache,
// the paths links lead to, copies and member tables.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ImageTestFolder.h"
#include "RecordTestSupport.h"
#include "qv/foundation/Path.h"
#include "qv/object/MemberVisitor.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/Stream.h"
#include "qv/shape2d/AnmImage.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qv/shape2d/Thumbnail.h"

using namespace QV;
using qvtest::Bytes;

namespace {

// The codec library is set up by the image tests' environment of this
// program.
using shape2d_test::TempDir;

// A 4x3 GIF of three frames, each a 2x2 block of one colour at its own
// place, with delays 10, 20 and 30 and disposals 1, 2 and 3; the last
// frame's right column is palette index 0, its transparent colour.
std::string WriteAnimation(const std::string& name) {
  // Disposal, delay, position and colour all differ from frame to frame, so a reader that mixes up
  // frames or fields gives a wrong value in the tests.
  const std::string path = TempDir() + "/" + name;
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  // An empty path tells the caller that the file could not be opened.
  if (!gif) return "";
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // Graphics control extensions belong to GIF89a, and the version has to be chosen before the
  // screen descriptor, which writes the file's signature.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 4, 3, 2, 0, map);
  const int places[3][2] = {{0, 0}, {2, 0}, {1, 1}};
  for (int f = 0; f < 3; ++f) {
    // For f = 2 this gives disposal 3, delay 30 and transparent index 0; the first two frames
    // declare no transparent index.
    GraphicsControlBlock gcb{f + 1, false, 10 * (f + 1), f == 2 ? 0 : NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    // The control extension applies to the image that follows it, so it has to be written before
    // the image descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    // Without a local colour map the frame uses the global palette, where index 1 is red, 2 green
    // and 3 blue.
    EGifPutImageDesc(gif, places[f][0], places[f][1], 2, 2, false, nullptr);
    GifPixelType row[2] = {static_cast<GifPixelType>(f + 1), static_cast<GifPixelType>(f == 2 ? 0 : f + 1)};
    EGifPutLine(gif, row, 2);
    EGifPutLine(gif, row, 2);
  }
  // Closing frees gif, but the screen descriptor took its own copy of the palette, so map is freed
  // separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return path;
}

// The names of the members reported inside the first group of a title,
// up to the next group.
struct MemberNames : IMemberVisitor {
  // The bracket marks a title in the flat list, so InGroup can tell it from a member name.
  void BeginGroup(const WString& t) override { Names.push_back(u"[" + t); }
  void MemberInt(const WString& n, std::int32_t*, bool) override { Names.push_back(n); }
  void MemberByte(const WString& n, std::uint8_t*, bool) override { Names.push_back(n); }
  void MemberString(const WString& n, WString*, bool) override { Names.push_back(n); }
  // The wanted title is compared before the check for another group, so consecutive groups with
  // the same title are gathered into one list; the first different title after them ends the
  // search.
  std::vector<WString> InGroup(const WString& title) const {
    std::vector<WString> out;
    bool in = false;
    for (const WString& n : Names) {
      if (n == u"[" + title) {
        in = true;
      } else if (in && !n.empty() && n[0] == u'[') {
        break;
      } else if (in) {
        out.push_back(n);
      }
    }
    return out;
  }
  std::vector<WString> Names;
};

// Reads bytes into s and returns its root, or null when reading fails or the stream does not hold
// exactly one root. The pointer holds no reference of its own, so s has to stay alive while it is
// used.
template <class T>
T* RootOf(CStream& s, const Bytes& bytes, Result* answer = nullptr) {
  const Result r = qvtest::ReadStream(s, bytes);
  // Stored before the check so that a failed read can still be reported.
  if (answer) *answer = r;
  return Failed(r) || s.GetRootNodeCount() != 1 ? nullptr : ObjectCast<T>(s.GetRootNode(0));
}

}  // namespace

TEST(AnmImages, LinkedFilesDecodeEveryFrame) {
  const std::string file = WriteAnimation("three.gif");
  ASSERT_FALSE(file.empty());
  CPointer<CAnmImage> anm(new CAnmImage);
  ASSERT_EQ(anm->LoadFromFile(FromNativePath(file)), QV_OK);
  ASSERT_EQ(anm->GetFrameCount(), 3u);
  const struct {
    int dispose, delay, x, y;
    // Colours stand in the order of the decoded bytes, blue first, so the red of frame 0 is 0, 0,
    // 255, 255.
    std::uint8_t b, g, r, a;
  } want[] = {{1, 10, 0, 0, 0, 0, 255, 255}, {2, 20, 2, 0, 0, 255, 0, 255}, {3, 30, 1, 1, 255, 0, 0, 255}};
  for (std::size_t i = 0; i < 3; ++i) {
    CAnmImage::Frame f;
    ASSERT_EQ(anm->GetFrame(i, f), QV_OK);
    EXPECT_EQ(f.Dispose, want[i].dispose) << i;
    EXPECT_EQ(f.Delay, want[i].delay) << i;
    EXPECT_EQ(f.PosX, want[i].x) << i;
    EXPECT_EQ(f.PosY, want[i].y) << i;
    ASSERT_TRUE(f.Image) << i;
    ASSERT_EQ(f.Image->GetWidth(), 2);
    ImageRecord& rec = f.Image->GetRecord();
    ASSERT_EQ(f.Image->LockPixels() >= 0, true);
    // The pointer is taken after the lock because a record's Pixels can be null until then; rec is
    // a reference and sees what the lock sets.
    const std::uint8_t* p = rec.Pixels;
    EXPECT_EQ(p[0], want[i].b) << i;
    EXPECT_EQ(p[1], want[i].g) << i;
    EXPECT_EQ(p[2], want[i].r) << i;
    EXPECT_EQ(p[3], want[i].a) << i;
    if (i == 2) {
      // Byte 7 is the alpha of the top row's second pixel, which was written as index 0.
      EXPECT_EQ(p[4 + 3], 0) << "the transparent index";
    }
    f.Image->UnlockPixels();
  }
  CAnmImage::Frame none;
  // Three frames have the indices 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(anm->GetFrame(3, none), QV_E_INVALID_ARG);
  EXPECT_TRUE(Failed(anm->LoadFromFile(u"/no/such/file.gif")));
  EXPECT_EQ(anm->GetFrameCount(), 3u) << "a failed load keeps the frames";
}

TEST(AnmImages, LinkPaths) {
  // The absolute path to this existing file is expected back unchanged, whereas absolute paths
  // that lead nowhere become their last component inside the folder. This test writes neither
  // a.gif nor b.gif, so QV_OK does not promise that the resolved file exists.
  const std::string file = WriteAnimation("here.gif");
  const WString folder = FromNativePath(TempDir());
  const struct {
    WString link;
    WString want;
    Result answer;
  } cases[] = {
      {u".\\a.gif", folder + u"/a.gif", QV_OK},
      {u"a.gif", folder + u"/a.gif", QV_OK},
      {u"sub\\a.gif", folder + u"/a.gif", QV_OK},  // the first component is dropped
      {FromNativePath(file), FromNativePath(file), QV_OK},
      {u"C:\\gone\\here.gif", folder + u"/here.gif", QV_OK},
      {u"/gone/away/b.gif", folder + u"/b.gif", QV_OK},
      {u"C:missing.gif", u"", QV_E_BAD_DATA},
  };
  for (const auto& c : cases) {
    WString out;
    EXPECT_EQ(CAnmImage::ResolveLinkPath(c.link, folder, out), c.answer);
    // The output is compared on success only, so the empty path of the failing case states nothing
    // about what out holds.
    if (c.answer == QV_OK) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(AnmImages, EmbeddedRecordsAndCopies) {
  CPointer<CAnmImage> empty(new CAnmImage);
  const Bytes bare = qvtest::SaveBytes(*empty);
  // Guards the iterator arithmetic below, which steps back eight bytes from the end.
  ASSERT_GE(bare.size(), 8u);
  EXPECT_EQ(Bytes(bare.end() - 8, bare.end()), Bytes(8, 0)) << "no name, no frames";

  CPointer<CAnmImage> anm(new CAnmImage);
  CPointer<CImage> picture(new CImage(0));
  ImageRecordCreate(&picture->GetRecord(), 2, 2, 0);
  CAnmImage::Frame f;
  f.Dispose = 2;
  f.Delay = 7;
  f.PosX = -1;
  f.PosY = 3;
  f.B = 1;
  f.G = 2;
  f.R = 3;
  f.A = 4;
  f.Image = picture;
  // The second frame keeps its default values and has no image, so the null image is saved and
  // read back too.
  anm->GetFrames() = {f, CAnmImage::Frame{}};
  // A frame takes 28 bytes with or without an image, so two add 56; the 16 pixel bytes of the
  // picture are not counted here.
  EXPECT_EQ(anm->GetDiskSize(), empty->GetDiskSize() + 2 * 28);
  EXPECT_TRUE(anm->HasCustomData());

  CStream s;
  Result answer = QV_OK;
  auto* back = RootOf<CAnmImage>(s, qvtest::WriteRoots({anm.Get()}), &answer);
  ASSERT_NE(back, nullptr) << std::hex << answer;
  ASSERT_EQ(back->GetFrameCount(), 2u);
  CAnmImage::Frame g;
  ASSERT_EQ(back->GetFrame(0, g), QV_OK);
  EXPECT_EQ(g.Delay, 7);
  EXPECT_EQ(g.PosX, -1);
  EXPECT_EQ(g.A, 4);
  ASSERT_TRUE(g.Image);
  EXPECT_EQ(g.Image->GetWidth(), 2) << "the frame image is a saved object of its own";
  // g still holds the first frame's image, so finding null afterwards shows that GetFrame
  // overwrites it.
  ASSERT_EQ(back->GetFrame(1, g), QV_OK);
  EXPECT_FALSE(g.Image);

  // Clones share the frame images and never carry the link.
  anm->SetLinkName(u"x.gif");
  CPointer<CBase> clone;
  ASSERT_EQ(anm->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CAnmImage>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->GetLinkName().empty());
  EXPECT_EQ(copy->GetFrames()[0].Image.Get(), picture.Get());
  CPointer<CAnmImage> target(new CAnmImage);
  target->GetFrames() = {f};
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(copy->CopyTo(target.Get(), displaced), QV_OK);
  // The image that target held before the copy is handed over in displaced, one entry for its one
  // old frame.
  EXPECT_EQ(displaced.size(), 1u);
  EXPECT_EQ(target->GetFrameCount(), 2u);
  CPointer<CImage> other(new CImage(0));
  // An image of another class is refused as a target.
  EXPECT_EQ(copy->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(anm->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* deepCopy = ObjectCast<CAnmImage>(deep.Get());
  ASSERT_NE(deepCopy, nullptr);
  EXPECT_NE(deepCopy->GetFrames()[0].Image.Get(), picture.Get()) << "the frame image cloned through the map";

  MemberNames names;
  anm->DescribeMembers(names);
  EXPECT_EQ(names.InGroup(u"CAnmImage Members"), (std::vector<std::u16string>{u"Link Name"}));
  // Eight members for each of the two frames make 16 names; the frame's image is not among them.
  EXPECT_EQ(names.InGroup(u"Frames"),
            (std::vector<std::u16string>{u"Dispose", u"Delay", u"Pos.X", u"Pos.Y", u"B", u"G", u"R", u"A", u"Dispose",
                                         u"Delay", u"Pos.X", u"Pos.Y", u"B", u"G", u"R", u"A"}));
}

TEST(AnmImages, OlderRecordsAndTheLinkCache) {
  // Class version 1.01: three dropped values, an empty name, raw frames.
  qvtest::B rec;
  // After the base data come the version pair 1, 1, the three dropped 9s, an empty name's 0 and a
  // frame count of 1.
  rec.Append(qvtest::LegacyBase(5, u"A")).U32(1).U32(1).U32(9).U32(9).U32(9).U32(0).U32(1);
  // One frame: disposal 1, delay 25, position 4, 5, then the bytes B, G, R, A. The last two values
  // fill up the raw frame, and the 64-bit one must not be looked up as an object.
  rec.I32(1).I32(25).I32(4).I32(5).U8(10).U8(20).U8(30).U8(40).U32(0).U64(0xDEADBEEF);
  CStream s;
  Result answer = QV_OK;
  auto* old = RootOf<CAnmImage>(s, qvtest::Stream301(qvtest::Item301("CAnmImage", rec.v, true)), &answer);
  ASSERT_NE(old, nullptr) << std::hex << answer;
  ASSERT_EQ(old->GetFrameCount(), 1u);
  EXPECT_EQ(old->GetFrames()[0].Delay, 25);
  EXPECT_EQ(old->GetFrames()[0].R, 30);
  EXPECT_FALSE(old->GetFrames()[0].Image) << "raw frames carry no object id";

  // Two links to one file resolve to one animated image; a dead cached one
  // is never handed out.
  ClearAnmImageLinkCache();
  const std::string file = WriteAnimation("shared.gif");
  CPointer<CAnmImage> linked(new CAnmImage);
  linked->SetLinkName(FromNativePath(file));
  // linked was given a name but no frames, so the three frames found after reading can only come
  // from the file.
  const Bytes bytes = qvtest::WriteRoots({linked.Get()});
  // Both streams stay alive together: first has to keep its animation in use while second is read,
  // or there would be no live cached one to find.
  CStream first, second;
  ASSERT_EQ(qvtest::ReadStream(first, bytes), QV_OK);
  ASSERT_EQ(qvtest::ReadStream(second, bytes), QV_OK);
  auto* a = ObjectCast<CAnmImage>(first.GetRootNode(0));
  auto* b = ObjectCast<CAnmImage>(second.GetRootNode(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetFrameCount(), 3u);
  EXPECT_EQ(b->GetFrameCount(), 0u) << "the second link loads as the cached animation, not from the file";
  EXPECT_EQ(a->GetLinkName(), FromNativePath(file));
  // Resetting both streams drops their hold on the animations, so the third read has to decode the
  // file again. Being served from the cache would leave c with no frames, as it did b.
  first.Reset();
  second.Reset();
  CStream third;
  ASSERT_EQ(qvtest::ReadStream(third, bytes), QV_OK);
  auto* c = ObjectCast<CAnmImage>(third.GetRootNode(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetFrameCount(), 3u);
}
