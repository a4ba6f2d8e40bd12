// Script variable values: the getters' conversions, deep copies, the tagged
// stream form of every kind, failed and hostile reads, value lists, and the
// object references resolved after a load, re-pointed after a clone and
// dropped when their object dies.
#include <gtest/gtest.h>

#include <functional>

#include "OwnPartLoads.h"
#include "qv/object/CustomValue.h"
#include "qv/object/LuaRawData.h"

namespace {

using namespace recordtest;

// Returns the bytes written even when the write fails, so a caller can pass the expected error and
// still check what reached the sink.
Bytes Written(const CCustomValue& value, Result expected = QV_OK) {
  qvtest::ByteSink sink;
  EXPECT_EQ(WriteCustomValue(sink, value), expected);
  return sink.Data;
}

// Reads one value from the bytes; the read must take every byte when it
// succeeds.
Result Read(const Bytes& bytes, CCustomValue& value, CLoadContext& link, std::int32_t streamVersion = 306) {
  RecordReader in(bytes, streamVersion);
  const Result r = ReadCustomValue(in, link, value);
  // A failed read may stop anywhere in the data, so leftover bytes count as an error only after a
  // success.
  if (Succeeded(r)) {
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
  return r;
}

// Int and Text build a filled value in one expression, so that it can be passed straight in as a
// table key or entry.
CCustomValue Int(std::int32_t v) {
  CCustomValue c;
  c.SetInt(v);
  return c;
}

CCustomValue Text(const char* t) {
  CCustomValue c;
  c.SetString(t);
  return c;
}

TEST(CustomValue, GettersConvertOnlyWhereTheyShould) {
  CCustomValue v;
  EXPECT_EQ(v.GetType(), CVT_EMPTY);
  const struct {
    float f;
    std::int32_t rounded;
  } kRounding[] = {{2.5f, 3}, {-2.5f, -3}, {0.49f, 0}, {-0.49f, 0}, {1.5f, 2}};
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Truncation would give 2 and -2,
  // and rounding halves to even would also give 2 and -2.
  for (const auto& c : kRounding) {
    v.SetFloat(c.f);
    EXPECT_EQ(v.GetInt(), c.rounded) << c.f;
    v.SetDouble(c.f);
    EXPECT_EQ(v.GetInt(), c.rounded) << c.f;
  }
  v.SetInt64ForCopy(0x123456789ABCDEF0ll);
  // Only the low 32 bits survive, so 0x123456789ABCDEF0 reads as 0x9ABCDEF0, a negative number.
  EXPECT_EQ(v.GetInt(), static_cast<std::int32_t>(0x9ABCDEF0u));
  v.SetInt(7);
  EXPECT_EQ(v.GetFloat(), 0.0f) << "integers are not converted to floats";
  EXPECT_EQ(v.GetDouble(), 0.0);
  EXPECT_EQ(v.GetString(), nullptr);
  EXPECT_EQ(v.GetTable(), nullptr);
  v.SetFloat(0.25f);
  // Float and double do convert into each other. 0.25 and 0.5 are exact in both types, so plain
  // equality is enough.
  EXPECT_EQ(v.GetDouble(), 0.25);
  v.SetDouble(0.5);
  EXPECT_EQ(v.GetFloat(), 0.5f);
  EXPECT_EQ(v.GetChar(), 0);
  v.SetWString(u"wide");
  EXPECT_EQ(std::u16string(v.GetWString()), u"wide");
  EXPECT_EQ(v.GetString(), nullptr);
  v.Clear();
  EXPECT_EQ(v.GetType(), CVT_EMPTY);
}

TEST(CustomValue, TablesAndDeepCopies) {
  CCustomValue v = Int(4);
  // The integer 4 is lost in the change to a table, and the entry with the empty key is not
  // stored.
  v.SetTableEntry(CCustomValue(), Int(1));
  ASSERT_EQ(v.GetType(), CVT_TABLE) << "an empty key only turns the value into a table";
  EXPECT_EQ(v.GetTable()->GetSize(), 0u);

  CCustomValue inner;
  inner.SetTableEntry(Text("x"), Int(1));
  v.SetTableEntry(Text("a"), Int(2));
  // The second "a" is appended and does not replace the first: index 0 holds 2 and index 1 holds
  // the nested table.
  v.SetTableEntry(Text("a"), inner);  // keys may repeat
  ASSERT_EQ(v.GetTable()->GetSize(), 2u);

  CCustomValue copy(v);
  // The copy is changed at two depths, a direct value and a key inside the nested table. A copy
  // that shared either level would show the change in v.
  copy.GetTable()->GetValue(0).SetInt(99);
  copy.GetTable()->GetValue(1).GetTable()->GetKey(0).SetString("y");
  EXPECT_EQ(v.GetTable()->GetValue(0).GetInt(), 2) << "a copied table is independent";
  EXPECT_STREQ(v.GetTable()->GetValue(1).GetTable()->GetKey(0).GetString(), "x");

  CCustomValue assigned = Text("old");
  assigned = v;
  EXPECT_EQ(assigned.GetTable()->GetSize(), 2u);
  // The alias makes the next line a self-assignment, which must not clear the table before copying
  // from it.
  const CCustomValue& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.GetTable()->GetSize(), 2u);
  // The nested table was copied when it was entered, so turning inner into an integer leaves the
  // one in v with its single entry.
  inner = Int(5);
  EXPECT_EQ(v.GetTable()->GetValue(1).GetTable()->GetSize(), 1u);
}

TEST(CustomValue, StreamFormOfEveryKind) {
  // The pointer keeps the object alive for the whole test, because a value that refers to it does
  // not.
  CPointer<CLuaRawData> object(new CLuaRawData);
  const std::uint64_t id = object->GetNorqID();
  struct Case {
    const char* name;
    std::function<void(CCustomValue&)> make;
    Bytes bytes;
  };
  // Stored as tag 6 and count 1, then the key as tag 0 with 1, then the text as tag 2 with length
  // 2 and "ab". Keys and values each carry their own tag.
  CCustomValue table;
  table.SetTableEntry(Int(1), Text("ab"));
  // Every form starts with a 32-bit tag. Texts follow it with a length and no closing zero; a char
  // keeps its byte 7, while a bool set to 7 is stored as 1.
  const Case kCases[] = {
      {"int", [](CCustomValue& v) { v.SetInt(-2); }, B().I32(0).I32(-2).v},
      {"float", [](CCustomValue& v) { v.SetFloat(1.5f); }, B().I32(1).F32(1.5f).v},
      {"string", [](CCustomValue& v) { v.SetString("hey"); }, B().I32(2).U32(3).Ascii("hey").v},
      {"empty string", [](CCustomValue& v) { v.SetString(""); }, B().I32(2).U32(0).v},
      {"char 7", [](CCustomValue& v) { v.SetChar(7); }, B().I32(3).U8(7).v},
      {"bool 7", [](CCustomValue& v) { v.SetBool(7); }, B().I32(4).U8(1).v},
      {"null object", [](CCustomValue& v) { v.SetObject(nullptr); }, B().I32(5).U64(0).v},
      {"object", [&](CCustomValue& v) { v.SetObject(object.Get()); }, B().I32(5).U64(id).v},
      {"table", [&](CCustomValue& v) { v = table; }, B().I32(6).U32(1).I32(0).I32(1).I32(2).U32(2).Ascii("ab").v},
      {"double", [](CCustomValue& v) { v.SetDouble(0.125); }, B().I32(7).F64(0.125).v},
      {"wide", [](CCustomValue& v) { v.SetWString(u"é"); }, B().I32(8).Wide(u"é").v},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CCustomValue v;
    c.make(v);
    EXPECT_EQ(Written(v), c.bytes);
    // The size is worked out apart from the writing and must agree with it: "hey" takes 4 bytes of
    // tag, 4 of length and 3 of text, 11 in all.
    EXPECT_EQ(GetCustomValueDiskSize(v), c.bytes.size());
    CCustomValue back;
    CLoadContext link;
    ASSERT_EQ(Read(c.bytes, back, link), QV_OK);
    EXPECT_EQ(back.GetType(), v.GetType());
    // An object that was read stays null until its reference is resolved, so writing it now would
    // give id 0 and not the stored id.
    if (v.GetType() != CVT_OBJECT) {
      EXPECT_EQ(Written(back), c.bytes);
    }
  }

  // Kinds without a stream form write their tag and fail.
  CCustomValue empty;
  // The tag goes out before the failure, which is why the sink holds four bytes and the disk size
  // is 4.
  EXPECT_EQ(Written(empty, QV_E_INVALID_ARG), B().I32(-1).v);
  EXPECT_EQ(GetCustomValueDiskSize(empty), 4u);
  CCustomValue wide64;
  wide64.SetInt64ForCopy(5);
  EXPECT_EQ(Written(wide64, QV_E_INVALID_ARG), B().I32(9).v);
}

TEST(CustomValue, FailedAndHostileReads) {
  CLoadContext link;
  CCustomValue v = Int(3);
  // A zero byte ends a narrow text.
  ASSERT_EQ(Read(B().I32(2).U32(4).Ascii("ab").U8(0).Ascii("c").v, v, link), QV_OK);
  // All four counted bytes are consumed, yet the text ends at the zero, so the "c" after it is
  // dropped.
  EXPECT_STREQ(v.GetString(), "ab");

  // An unknown tag, and a cut payload, leave the value as it was.
  v.SetInt(3);
  EXPECT_EQ(Read(B().I32(10).v, v, link), QV_E_INVALID_ARG);
  // Tag 9 is refused on reading as it is on writing, even with all eight bytes of payload present.
  EXPECT_EQ(Read(B().I32(9).U64(1).v, v, link), QV_E_INVALID_ARG);
  // A double needs eight bytes and gets four; the text on the next line claims 50 bytes and has
  // five.
  EXPECT_NE(Read(B().I32(7).U32(0).v, v, link), QV_OK);
  EXPECT_NE(Read(B().I32(2).U32(50).Ascii("short").v, v, link), QV_OK);
  EXPECT_EQ(v.GetInt(), 3);

  // A table cut short keeps the entries read before the cut.
  EXPECT_NE(Read(B().I32(6).U32(2).I32(0).I32(1).I32(0).I32(2).I32(0).I32(3).I32(0).v, v, link), QV_OK);
  ASSERT_EQ(v.GetType(), CVT_TABLE);
  // The count promises two entries. The first, 1 to 2, is complete; the second has its key 3 but
  // only the tag of its value, so it is not kept.
  EXPECT_EQ(v.GetTable()->GetSize(), 1u);

  // Tables nested past the limit are refused instead of exhausting the stack.
  const auto nested = [](int depth) {
    B b;
    // Each pass opens a table with one entry whose value is the next table, and the empty table
    // after the loop closes the chain. A depth of n thus gives n + 1 tables.
    for (int i = 0; i < depth; ++i) b.I32(6).U32(1).I32(0).I32(i);
    b.I32(6).U32(0);
    return b.v;
  };
  // This makes kMaxCustomValueDepth tables in all, which must still be accepted.
  EXPECT_EQ(Read(nested(kMaxCustomValueDepth - 1), v, link), QV_OK);
  EXPECT_EQ(Read(nested(100000), v, link), QV_E_BAD_DATA);

  // Wide texts of streams before 2.0 are narrow bytes.
  ASSERT_EQ(Read(B().I32(8).U32(2).Ascii("hi").v, v, link, 150), QV_OK);
  EXPECT_EQ(std::u16string(v.GetWString()), u"hi");
}

TEST(CustomValue, ValueLists) {
  CCustomValueArray values;
  values.Resize(3);
  EXPECT_EQ(values.GetCapacity(), 3u);
  values.At(0).SetInt(1);
  values.At(1).SetString("two");
  // Capacity 3 is within twice the new size, 4, so the storage stays.
  values.Resize(2);
  EXPECT_EQ(values.GetCapacity(), 3u) << "a capacity up to twice the size is kept";
  values.Resize(5);
  EXPECT_EQ(values.GetCapacity(), 5u);
  EXPECT_EQ(values.At(0).GetInt(), 1);
  EXPECT_STREQ(values.At(1).GetString(), "two");
  EXPECT_EQ(values.At(2).GetType(), CVT_EMPTY) << "elements past the old size come back empty";
  // Capacity 5 is more than twice the new size, 4, so this time the storage shrinks to fit.
  values.Resize(2);
  EXPECT_EQ(values.GetCapacity(), 2u);

  qvtest::ByteSink sink;
  ASSERT_EQ(WriteCustomValueArray(sink, values), QV_OK);
  // A count of 2, then each value in its own tagged form.
  const Bytes stored = B().U32(2).I32(0).I32(1).I32(2).U32(3).Ascii("two").v;
  EXPECT_EQ(sink.Data, stored);
  EXPECT_EQ(GetCustomValueArrayDiskSize(values), stored.size());

  CCustomValueArray copy(values);
  copy.At(0).SetInt(9);
  EXPECT_EQ(values.At(0).GetInt(), 1);
  CCustomValueArray taken;
  // The target starts with four elements to show that MoveTo replaces them and does not append.
  taken.Resize(4);
  copy.MoveTo(taken);
  EXPECT_EQ(copy.GetSize(), 0u);
  ASSERT_EQ(taken.GetSize(), 2u);
  EXPECT_EQ(taken.At(0).GetInt(), 9);

  CLoadContext link;
  {
    RecordReader in(stored, 306);
    CCustomValueArray back;
    ASSERT_EQ(ReadCustomValueArray(in, link, back), QV_OK);
    EXPECT_EQ(back.GetSize(), 2u);
    // The list still holds two values from the read above, so a size of 0 afterwards shows that
    // they were removed.
    RecordReader none(B().U32(0).v, 306);
    ASSERT_EQ(ReadCustomValueArray(none, link, back), QV_OK);
    EXPECT_EQ(back.GetSize(), 0u) << "a count of 0 empties the list";
    // The count asks for about a billion elements with no bytes behind it, and the read must fail.
    RecordReader huge(B().U32(0x40000000).v, 306);
    EXPECT_NE(ReadCustomValueArray(huge, link, back), QV_OK);
  }
  // The older list holds object ids only.
  RecordReader older(B().U32(2).U64(11).U64(12).v, 306);
  CCustomValueArray refs;
  ASSERT_EQ(ReadLegacyCustomValueArray(older, link, refs), QV_OK);
  ASSERT_EQ(refs.GetSize(), 2u);
  EXPECT_EQ(refs.At(1).GetType(), CVT_OBJECT);
  // The older form has no tags, and each id is queued for resolving. The reads above shared this
  // link but held no objects, so the queue is exactly these two ids.
  EXPECT_EQ(link.PendingReferences(), (std::vector<std::uint64_t>{11, 12}));
}

TEST(CustomValue, ObjectReferencesResolveRemapAndWatch) {
  CPointer<CLuaRawData> a(new CLuaRawData), b(new CLuaRawData), clone(new CLuaRawData);
  // A table {1: a, "k": b} and a lone reference to a: the ids are used in
  // the order the read queued them.
  const Bytes bytes = B().I32(6).U32(2).I32(0).I32(1).I32(5).U64(a->GetNorqID()).I32(2).U32(1).Ascii("k").I32(5)
                          .U64(b->GetNorqID()).v;
  RecordReader in(Cat(bytes, B().I32(5).U64(a->GetNorqID()).v), 306);
  // Resolving looks the stored ids up here, so both objects must be listed before the calls below.
  in.Objects = {{a->GetNorqID(), a.Get()}, {b->GetNorqID(), b.Get()}};
  CLoadContext link;
  CCustomValue table, lone;
  ASSERT_EQ(ReadCustomValue(in, link, table), QV_OK);
  ASSERT_EQ(ReadCustomValue(in, link, lone), QV_OK);
  EXPECT_EQ(table.GetTable()->GetValue(0).GetObject(), nullptr) << "null until resolved";
  // The queue holds a, b, a: the table takes the first two and the lone value the third. Resolving
  // the lone value first would leave the table with b and a, the wrong way round.
  ASSERT_EQ(ResolveCustomValueReferences(in, link, table), QV_OK);
  ASSERT_EQ(ResolveCustomValueReferences(in, link, lone), QV_OK);
  EXPECT_EQ(table.GetTable()->GetValue(0).GetObject(), a.Get());
  EXPECT_EQ(table.GetTable()->GetValue(1).GetObject(), b.Get());
  EXPECT_EQ(lone.GetObject(), a.Get());
  CCustomValue empty;
  EXPECT_EQ(ResolveCustomValueReferences(in, link, empty), QV_E_INVALID_ARG);

  CCustomValueArray values;
  values.Resize(2);
  // The assignment copies the whole table, so the remap below changes the list and leaves the
  // table itself pointing at a and b.
  values.At(0) = table;
  values.At(1) = lone;
  ASSERT_EQ(RemapCustomValueArrayReferences(values, CloneMap{{a.Get(), clone.Get()}}), QV_OK);
  EXPECT_EQ(values.At(0).GetTable()->GetValue(0).GetObject(), clone.Get());
  EXPECT_EQ(values.At(0).GetTable()->GetValue(1).GetObject(), b.Get()) << "objects outside the map stay";
  EXPECT_EQ(values.At(1).GetObject(), clone.Get());
  // The added third element is empty, and that alone makes the remap fail, even with nothing to
  // map.
  values.Resize(3);
  EXPECT_EQ(RemapCustomValueArrayReferences(values, {}), QV_E_INVALID_ARG) << "an empty element";

  // A reference does not keep its object: it reads null once the object dies.
  b.Reset();
  EXPECT_EQ(table.GetTable()->GetValue(1).GetObject(), nullptr);
  // A reference to a dead object is written with id 0, the same bytes as a null object.
  EXPECT_EQ(Written(table.GetTable()->GetValue(1)), B().I32(5).U64(0).v);
}

}  // namespace
