#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "qv/shape2d/Image.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qv/shape2d/Thumbnail.h"

using namespace QV;

// This program's folder holds no codec library: every load and save
// answers 0x80000000 and nothing crashes.
TEST(NoCodec, EveryLoadAndSaveAnswersFail) {
  RegisterShape2dClasses();
  CPointer<CImage> image(new CImage(1));
  EXPECT_EQ(image->LoadFromFile(u"/tmp/whatever.png", nullptr), QV_E_FAIL);
  const std::uint8_t bytes[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(image->LoadFromMemory(3, bytes, 8, nullptr), QV_E_FAIL);
  ASSERT_EQ(ImageRecordCreate(&image->GetRecord(), 2, 2, 0), QV_OK);
  EXPECT_EQ(image->SaveToFile(u"/tmp/qv-nocodec.png"), QV_E_FAIL);
  EXPECT_EQ(image->PrepareSave(), QV_E_FAIL);
  std::uint8_t* out = nullptr;
  std::uint64_t count = 0;
  EXPECT_EQ(image->EncodeToMemory(&out, &count, 100, 0), QV_E_FAIL);
  EXPECT_EQ(ImageLibReleaseMemory(nullptr), QV_E_FAIL);
  EXPECT_EQ(ImageLibLoadDll(), QV_E_FAIL);
  EXPECT_EQ(ImageLibGetEntryPoint(4), nullptr);
  // Too late to point it elsewhere: the library is not looked for again.
  ImageLibSetLibraryFolder("/nonexistent");
  EXPECT_EQ(ImageLibLoadDll(), QV_E_FAIL);
  // Raw pixels still save and load without the codec.
  image->SetEnableEmbed(false);
  CStream s;
  s.AddRootNode(image.Get());
  const auto streamBytes = qvtest::WriteStream(s);
  CStream in;
  ASSERT_EQ(qvtest::ReadStream(in, streamBytes), QV_OK);
  auto* back = ObjectCast<CImage>(in.GetRootNode(0));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->HasSamePixels(image.Get()));
}
