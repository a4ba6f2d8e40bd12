// The in-memory buffer and the raw-data payload streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/RawDataStream.h"

namespace QV {
namespace {

// Two kinds of memory storage are driven to their limits: CMemoryIoBuffer, a block of fixed size
// with its own read position, and the pair CRawDataOStream and CRawDataIStream, which grows while
// writing and is bounded while reading. Requests outside the block must fail whole, leaving bytes
// and position as they were. The codes differ by class: the buffer reports a read past its end as
// QV_E_RANGE, the raw stream as QV_E_BAD_DATA.
TEST(MemoryIoBuffer, WriteNeverGrowsTheBlock) {
  CMemoryIoBuffer buffer;
  ASSERT_EQ(buffer.Allocate(4), QV_OK);
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(buffer.Write(bytes, 3, nullptr), QV_OK);
  EXPECT_EQ(buffer.Write(bytes, 2, nullptr), QV_E_RANGE);
  EXPECT_EQ(buffer.GetWritten(), 3u);
  EXPECT_EQ(buffer.GetData()[3], 0);  // nothing of the refused write landed
  EXPECT_EQ(buffer.Write(bytes + 3, 1, nullptr), QV_OK);
  EXPECT_EQ(buffer.Write(nullptr, 0, nullptr), QV_E_INVALID_ARG);

  std::uint8_t out[4] = {};
  EXPECT_EQ(buffer.Read(out, 3, 4, nullptr), QV_E_INVALID_ARG);  // destination too small
  EXPECT_EQ(buffer.Read(out, 4, 4, nullptr), QV_OK);
  EXPECT_EQ(std::memcmp(out, "\1\2\3\4", 4), 0);
  EXPECT_TRUE(buffer.IsAtEnd());
  EXPECT_EQ(buffer.GetRemaining(), 0u);
  EXPECT_EQ(buffer.Read(out, 4, 1, nullptr), QV_E_RANGE);
  EXPECT_EQ(buffer.Skip(1), QV_E_RANGE);
  EXPECT_EQ(buffer.SetPosition(10), 0);  // unchecked
  EXPECT_EQ(buffer.GetRemaining(), 0u);
  EXPECT_EQ(buffer.Read(out, 4, 1, nullptr), QV_E_RANGE);
  EXPECT_EQ(buffer.Skip(0), QV_E_RANGE);
}

TEST(MemoryIoBuffer, SubBufferBoundsAndSharing) {
  CMemoryIoBuffer buffer(u"/data/folder");
  ASSERT_EQ(buffer.Allocate(8), QV_OK);
  // Each byte holds its own index, so a value read back tells where it came from.
  for (int i = 0; i < 8; ++i) buffer.GetData()[i] = static_cast<std::uint8_t>(i);

  TIoRef<CIoBuffer> whole = buffer.CreateSubBuffer(0, 8);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->GetSize(), 8u);
  EXPECT_FALSE(buffer.CreateSubBuffer(0, 9));
  // A start beyond the end is refused even for zero bytes.
  EXPECT_FALSE(buffer.CreateSubBuffer(9, 0));
  // Start plus length would wrap to 0 here, so a check on the plain sum would let it pass.
  EXPECT_FALSE(buffer.CreateSubBuffer(1, UINT64_MAX));  // no wrap-around

  TIoRef<CIoBuffer> middle = buffer.CreateSubBuffer(3, 2);
  ASSERT_TRUE(middle);
  std::uint8_t out[2] = {};
  // The sub-buffer counts from its own start: its first two bytes are bytes 3 and 4 of the parent.
  EXPECT_EQ(middle->Read(out, 2, 2, nullptr), QV_OK);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 4);
  // The preset text shows that the call itself empties the string.
  WString folder = u"x";
  EXPECT_EQ(middle->GetFolder(folder), QV_OK);
  EXPECT_TRUE(folder.empty());
  EXPECT_EQ(buffer.GetFolder(folder), QV_OK);
  EXPECT_EQ(folder, u"/data/folder");
}

TEST(MemoryIoBuffer, AttachReadsCallerBytesWithoutOwningThem) {
  std::vector<std::uint8_t> bytes = {9, 8, 7};
  {
    // Made with new because the last Release deletes the object. It starts with one reference,
    // AddRef makes two, and the two Release calls bring it to none.
    auto* buffer = new CMemoryIoBuffer();
    EXPECT_FALSE(buffer->Exists(u""));
    ASSERT_EQ(buffer->Attach(bytes.size(), bytes.data()), QV_OK);
    EXPECT_TRUE(buffer->Exists(u""));
    std::uint8_t b = 0;
    EXPECT_EQ(buffer->Skip(2), QV_OK);
    EXPECT_EQ(buffer->Read(&b, 1, 1, nullptr), QV_OK);
    EXPECT_EQ(b, 7);
    buffer->AddRef();
    buffer->Release();
    buffer->Release();  // last reference: deleted, the caller's bytes stay
  }
  EXPECT_EQ(bytes[0], 9);
}

TEST(RawDataOStream, GrowsByDoublingAndKeepsBytes) {
  struct Case {
    std::size_t first, second, capacity;
  };
  // Capacity starts at 64 and doubles until the data fits: 10 + 60 = 70 needs 128, and 1 + 300 =
  // 301 goes through 128 and 256 to 512. Exactly 64 bytes cause no growth.
  for (const Case c : {Case{64, 0, 64}, Case{100, 0, 128}, Case{10, 60, 128}, Case{1, 300, 512}}) {
    CRawDataOStream stream;
    EXPECT_EQ(stream.GetCapacity(), 64u);
    std::vector<std::uint8_t> all(c.first + c.second);
    // Neighbouring bytes differ, so bytes lost or shifted while the block grows would show.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_EQ(stream.Write(all.data(), c.first), QV_OK);
    if (c.second) {
      ASSERT_EQ(stream.Write(all.data() + c.first, c.second), QV_OK);
    }
    EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.first << "+" << c.second;
    ASSERT_EQ(stream.GetLength(), all.size());
    EXPECT_EQ(std::memcmp(stream.GetData(), all.data(), all.size()), 0);
  }
}

TEST(RawDataStreams, FixedAnswersOfTheObjectGraphOperations) {
  CRawDataOStream out(101);
  CRawDataIStream in(nullptr, 0, 205);
  // The casts to the common base let both stream types share one list.
  for (CIoStream* s : {static_cast<CIoStream*>(&out), static_cast<CIoStream*>(&in)}) {
    WString folder;
    EXPECT_EQ(s->SetIoBuffer(nullptr), QV_E_NOT_SUPPORTED);
    EXPECT_EQ(s->SetProgress(nullptr), QV_E_NOT_SUPPORTED);
    EXPECT_EQ(s->GetFolder(folder), QV_E_NOT_SUPPORTED);
    EXPECT_EQ(s->SetClassVersion(nullptr, 3), QV_E_NOT_SUPPORTED);
    EXPECT_FALSE(s->RegisterObject(5, nullptr));
    EXPECT_FALSE(s->HasClassVersion(nullptr));
    EXPECT_EQ(s->FindObjectById(5), nullptr);
  }
  std::int32_t v = 0;
  // The class is null, and the answer is the version given to the stream.
  EXPECT_EQ(out.GetClassVersion(v, nullptr), QV_OK);
  EXPECT_EQ(v, 101);
  EXPECT_EQ(in.GetVersion(v), QV_OK);
  EXPECT_EQ(v, 205);
  std::uint8_t b = 0;
  EXPECT_EQ(out.Read(&b, 1, 1), QV_E_NOT_SUPPORTED);
  EXPECT_EQ(in.Write(&b, 1), QV_E_NOT_SUPPORTED);
  EXPECT_EQ(out.Write(nullptr, 1), QV_E_BAD_DATA);
}

TEST(RawDataStreams, PayloadRoundTripAndReadBounds) {
  CRawDataOStream out(101);
  ASSERT_EQ(out.WriteVersionHeader(), QV_OK);
  ASSERT_EQ(WriteValue(out, std::uint32_t{0xA1B2C3D4}), QV_OK);
  ASSERT_EQ(out.GetLength(), 12u);
  // Version 101 is stored as the two words 1 and 1, major and minor, followed by the value with
  // its lowest byte first. Reading the header joins them again as 1 * 100 + 1.
  const std::uint8_t expected[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::memcmp(out.GetData(), expected, 12), 0);

  CRawDataIStream in(out.GetData(), out.GetLength());
  ASSERT_EQ(in.ReadVersionHeader(), QV_OK);
  EXPECT_EQ(in.Version(), 101);
  std::uint32_t value = 0;
  std::uint8_t small[2];
  // The two refused reads must not move the position, or the ReadValue after them would miss its
  // four bytes.
  EXPECT_EQ(in.Read(small, 2, 4), QV_E_BAD_DATA);  // destination too small
  EXPECT_EQ(in.Read(nullptr, 4, 4), QV_E_BAD_DATA);
  EXPECT_EQ(ReadValue(in, value), QV_OK);
  EXPECT_EQ(value, 0xA1B2C3D4u);
  EXPECT_EQ(in.Read(small, 2, 1), QV_E_BAD_DATA);  // past the end
  EXPECT_EQ(in.Skip(1), QV_E_RANGE);
  // Standing exactly at the end is still a valid position, so skipping nothing succeeds.
  EXPECT_EQ(in.Skip(0), QV_OK);
}

}  // namespace
}  // namespace QV
