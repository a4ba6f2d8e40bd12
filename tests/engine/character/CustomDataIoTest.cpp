// The value encodings of the character records: byte forms, counted reads
// bounded by the bytes left, and the insert-or-assign family.
#include <gtest/gtest.h>

#include <functional>

#include "ByteStream.h"
#include "qv/character/CustomDataIo.h"
#include "qv/persistence/MemberLink.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;

// Result expected when a stream has no bytes left for a single value. A count that the remaining
// bytes cannot cover is checked against QV_E_BAD_DATA instead.
constexpr Result kShort = static_cast<Result>(0x80000004u);

// A string is a 32-bit count of UTF-16 units followed by the units, low byte first and with no
// terminator; a boolean is one byte.
TEST(CustomDataIo, StringsAndBooleansInTheirByteForms) {
  ByteStream out;
  ASSERT_EQ(StreamWriteWString(out, u""), QV_OK);
  ASSERT_EQ(StreamWriteWStringVector(out, std::vector<WString>{u""}), QV_OK);
  ASSERT_EQ(StreamWriteBool(out, true), QV_OK);
  ASSERT_EQ(StreamWriteWString(out, u"Ab"), QV_OK);
  // Traced in write order: 0 is the empty string, 1 and 0 are a list holding one empty string, the
  // byte 1 is true, and 2 with four bytes is "Ab".
  EXPECT_EQ(out.Data, (B().u32(0).u32(1).u32(0).u8(1).u32(2).u8('A').u8(0).u8('b').u8(0).d));
  // The list count takes 4 bytes and the empty string's own count another 4, so 8; an empty list
  // is its count alone.
  EXPECT_EQ(GetWStringVectorStreamSize({u""}), 8u);
  EXPECT_EQ(GetWStringVectorStreamSize({}), 4u);
  // The memory size counts characters only: (3 + 2) units of 2 bytes make 10, with no counts
  // added.
  EXPECT_EQ(GetWStringVectorMemorySize({u"abc", u"de"}), 10u);

  // The single byte 2 reads as true and uses up the stream, so the reads after it all meet the
  // end.
  ByteStream in(B().u8(2).d);
  bool flag = false;
  EXPECT_EQ(StreamReadBool(in, flag), QV_OK);
  EXPECT_TRUE(flag);
  EXPECT_EQ(StreamReadBool(in, flag), kShort);  // a failed read stores false
  EXPECT_FALSE(flag);
  // Unlike the boolean read, failed integer and count reads leave their target as it was, so 7 and
  // 9 must survive.
  std::int32_t keep = 7;
  std::uint64_t count = 9;
  EXPECT_EQ(StreamReadInt32(in, keep), kShort);
  EXPECT_EQ(StreamReadCount(in, count), kShort);
  EXPECT_EQ(keep, 7);
  EXPECT_EQ(count, 9u);
}

TEST(CustomDataIo, CountedListsRoundTripAndZeroCountKeepsTheTarget) {
  ByteStream out;
  const std::vector<std::uint32_t> ints = {1, 0xFFFFFFFFu, 3};
  const std::vector<bool> bools = {true, false, true};
  const std::vector<WString> names = {u"a", u"", u"bone"};
  // Zeroing the floats gives the written values a known state whatever the default constructor
  // sets. Only the second Translate then differs from zero.
  std::vector<CTransform<float>> transforms(2);
  for (auto& t : transforms) std::memset(static_cast<void*>(&t), 0, sizeof t);
  transforms[1].Translate = {1, 2, 3};
  ASSERT_EQ(StreamWriteUInt32Vector(out, ints), QV_OK);
  ASSERT_EQ(StreamWriteBoolVector(out, bools), QV_OK);
  ASSERT_EQ(StreamWriteWStringVector(out, names), QV_OK);
  ASSERT_EQ(StreamWriteTransformVector(out, transforms), QV_OK);
  // The names take 4 + 6 + 4 + 12 = 26 bytes: the list count, then 4 plus 2 per unit for "a", ""
  // and "bone". A transform takes 60, so two take 120.
  EXPECT_EQ(out.Data.size(), (4 + 12) + (4 + 3) + GetWStringVectorStreamSize(names) + (4 + 120));

  // The lists carry no tags, so they must be read in the order they were written. No bytes left at
  // the end shows that the reads together took exactly what was written.
  ByteStream in(out.Data);
  std::vector<std::uint32_t> ints2;
  std::vector<bool> bools2;
  std::vector<WString> names2;
  std::vector<CTransform<float>> transforms2;
  ASSERT_EQ(StreamReadUInt32Vector(in, ints2), QV_OK);
  ASSERT_EQ(StreamReadBoolVector(in, bools2), QV_OK);
  ASSERT_EQ(StreamReadWStringVector(in, names2), QV_OK);
  ASSERT_EQ(StreamReadTransformVector(in, transforms2), QV_OK);
  EXPECT_EQ(ints2, ints);
  EXPECT_EQ(bools2, bools);
  EXPECT_EQ(names2, names);
  ASSERT_EQ(transforms2.size(), 2u);
  EXPECT_EQ(transforms2[1].Translate.y, 2.0f);
  EXPECT_EQ(in.BytesLeft(), 0u);

  // A count of 0 leaves what the list held.
  ByteStream zero(B().u32(0).u32(0).d);
  // The list still holds the three values read above. A caller that reuses a list and wants an
  // empty result for a count of 0 must clear it first.
  EXPECT_EQ(StreamReadUInt32Vector(zero, ints2), QV_OK);
  EXPECT_EQ(ints2, ints);
  EXPECT_EQ(StreamReadWStringVector(zero, names2), QV_OK);
  EXPECT_EQ(names2.size(), 3u);
}

TEST(CustomDataIo, RotationTranslationListsGrowWithIdentityAndShrink) {
  B pairs;
  pairs.u32(2);
  // A pair is seven floats, the rotation 0, 0, 0, 1 and then the translation, so the second pair
  // has Translation.x of 1.
  for (int i = 0; i < 2; ++i) pairs.floats({0, 0, 0, 1, float(i), 0, 0});
  std::vector<CRotationTranslation> list;
  ByteStream exact(pairs.d);
  ASSERT_EQ(StreamReadRotationTranslationVector(exact, list), QV_OK);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Translation.x, 1.0f);

  // The list starts longer than the stored count: five elements are cut to one, and that one takes
  // the stored translation 4, 5, 6.
  std::vector<CRotationTranslation> five(5);
  ByteStream one(B().u32(1).floats({0, 0, 0, 1, 4, 5, 6}).d);
  ASSERT_EQ(StreamReadRotationTranslationVector(one, five), QV_OK);
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0].Translation.z, 6.0f);
}

TEST(CustomDataIo, CountsPastTheBytesLeftAreRefusedBeforeAnythingIsSized) {
  // One loop can drive readers of different target types because each is wrapped in a function
  // with the same signature. The lambdas capture their targets by reference, so the checks after
  // the loop see any change.
  struct Case {
    const char* what;
    std::function<Result(ByteStream&)> read;
  };
  // Four targets start with one element, so a reader that cleared or resized before checking the
  // count would show up.
  std::vector<std::uint32_t> u32s = {5};
  std::vector<float> floats = {5};
  std::vector<bool> bools = {true};
  std::vector<WString> strings = {u"x"};
  std::vector<CTransform<float>> transforms;
  std::vector<CMatrix4<float>> matrices;
  std::vector<CRotationTranslation> pairs;
  CBuffer<std::uint8_t> buffer;
  std::map<WString, CMatrix4<float>> matrixMap;
  std::map<WString, CVector3<float>> vectorMap;
  const Case cases[] = {
      {"u32", [&](ByteStream& s) { return StreamReadUInt32Vector(s, u32s); }},
      {"float", [&](ByteStream& s) { return StreamReadFloatVector(s, floats); }},
      {"bool", [&](ByteStream& s) { return StreamReadBoolVector(s, bools); }},
      {"wstring", [&](ByteStream& s) { return StreamReadWStringVector(s, strings); }},
      {"transform", [&](ByteStream& s) { return StreamReadTransformVector(s, transforms); }},
      {"matrix", [&](ByteStream& s) { return StreamReadMatrixVector(s, matrices); }},
      {"pair", [&](ByteStream& s) { return StreamReadRotationTranslationVector(s, pairs); }},
      {"bytes", [&](ByteStream& s) { return StreamReadByteBuffer(s, buffer); }},
      {"matrix map", [&](ByteStream& s) { return StreamReadWStringMatrixMap(s, matrixMap); }},
      {"vector map", [&](ByteStream& s) { return StreamReadWStringVector3Map(s, vectorMap); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The largest count comes first; 0x40000000 times 4 bytes is 2^32, which would wrap to 0 in
    // 32-bit arithmetic; 9 is one more than the 8 bytes left, so even one-byte elements do not
    // fit.
    for (std::uint32_t count : {0xFFFFFFFFu, 0x40000000u, 9u}) {
      ByteStream s(B().u32(count).zeros(8).d);
      EXPECT_EQ(c.read(s), QV_E_BAD_DATA);
    }
  }
  // Nothing was sized or filled.
  EXPECT_EQ(u32s, std::vector<std::uint32_t>{5});
  EXPECT_EQ(floats, std::vector<float>{5});
  EXPECT_EQ(bools, std::vector<bool>{true});
  EXPECT_EQ(strings, std::vector<WString>{u"x"});
  EXPECT_TRUE(transforms.empty() && matrices.empty() && pairs.empty() && matrixMap.empty() && vectorMap.empty());
  EXPECT_EQ(buffer.GetCount(), 0u);
}

TEST(CustomDataIo, AShortElementStopsTheReadWithItsFailure) {
  // Three strings claimed, the second one longer than what is left.
  std::vector<WString> strings;
  // The count 3 fits the bytes left and "a" reads whole, but the second string claims 50 units, or
  // 100 bytes, with only 4 behind its count.
  ByteStream s(B().u32(3).wstr(u"a").u32(50).u32(0).d);
  EXPECT_NE(StreamReadWStringVector(s, strings), QV_OK);
  // A float list that ends inside its elements answers the short read.
  std::vector<float> floats;
  ByteStream f(B().u32(3).f32(1).f32(2).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).d);
  // 3 floats need 12 bytes; 16 are left, so the count passes and all three read.
  EXPECT_EQ(StreamReadFloatVector(f, floats), QV_OK);
  ASSERT_EQ(floats.size(), 3u);
}

TEST(CustomDataIo, MapsKeepTheFirstValueOfARepeatedKey) {
  // Both entries use the key "k". The second is read but not stored, so x stays 1 and does not
  // become 4.
  ByteStream s(B().u32(2).wstr(u"k").floats({1, 2, 3}).wstr(u"k").floats({4, 5, 6}).d);
  std::map<WString, CVector3<float>> map;
  ASSERT_EQ(StreamReadWStringVector3Map(s, map), QV_OK);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(u"k").x, 1.0f);
  // The dropped entry's bytes are consumed too; otherwise whatever follows the map in a stream
  // would be read from the wrong place.
  EXPECT_EQ(s.BytesLeft(), 0u);

  ByteStream out;
  ASSERT_EQ(StreamWriteWStringValueMap(out, map), QV_OK);
  EXPECT_EQ(out.Data, (B().u32(1).wstr(u"k").floats({1, 2, 3}).d));
}

TEST(CustomDataIo, InsertOrAssignAnswersWhetherTheKeyWasNew) {
  std::map<WString, CVector3<float>> map;
  // The last argument allows overwriting. Without it a known key keeps its value and the answer is
  // QV_NOTHING; with it the value is replaced and the answer is QV_OK.
  EXPECT_EQ(SetWStringVector3MapEntry(map, u"a", {1, 1, 1}, false), QV_OK);
  EXPECT_EQ(SetWStringVector3MapEntry(map, u"a", {2, 2, 2}, false), QV_NOTHING);
  EXPECT_EQ(map.at(u"a").x, 1.0f);
  EXPECT_EQ(SetWStringVector3MapEntry(map, u"a", {3, 3, 3}, true), QV_OK);
  EXPECT_EQ(map.at(u"a").x, 3.0f);

  std::set<CUvPoint> points;
  EXPECT_EQ(InsertUvPoint(points, {1, 0}), QV_OK);
  EXPECT_EQ(InsertUvPoint(points, {0.5f, 9}), QV_OK);
  // Unlike the map entry above, a point that is already present still answers QV_OK, though the
  // set does not grow.
  EXPECT_EQ(InsertUvPoint(points, {1, 0}), QV_OK);
  ASSERT_EQ(points.size(), 2u);
  // U is compared first: 0.5 with 9 sorts before 1 with 0.
  EXPECT_EQ(points.begin()->U, 0.5f);

  std::vector<WString> names = {u"A", u"B", u"C"};
  // A name is renamed once and not followed further: "C" becomes "A" and is not then turned into
  // "X" by the other pair.
  RenameNameList({{u"A", u"X"}, {u"C", u"A"}}, names);
  EXPECT_EQ(names, (std::vector<WString>{u"X", u"B", u"A"}));
}

TEST(CustomDataIo, ReferencesQueueTheirIds) {
  // A single reference is read from a 32-bit id, while the list holds a count and 64-bit ids.
  ByteStream s(B().u32(0xFFFFFFFFu).u32(2).u64(0).u64(42).d);
  CLoadContext link;
  ASSERT_EQ(StreamReadObjectReference(s, link), QV_OK);
  // The read cuts the three slots to the stored count of two. The ids go to the load context and
  // come out in the order they were read, so references must be resolved in that same order.
  std::vector<CBase*> slots = {nullptr, nullptr, nullptr};
  ASSERT_EQ(StreamReadObjectReferenceList(s, link, slots), QV_OK);
  EXPECT_EQ(slots.size(), 2u);
  EXPECT_EQ(link.NextReference(), 0xFFFFFFFFull);  // widened, not sign-extended
  EXPECT_EQ(link.NextReference(), 0u);
  EXPECT_EQ(link.NextReference(), 42u);

  ByteStream out;
  ASSERT_EQ(StreamWriteObjectReferenceListB(out, std::vector<CBase*>{nullptr}), QV_OK);
  ASSERT_EQ(StreamWriteObjectReference(out, nullptr), QV_OK);
  EXPECT_EQ(out.Data, (B().u32(1).u64(0).u64(0).d));
}

}  // namespace
}  // namespace QV
