// Script data records: the layout after the raw bytes, every stored class
// version in both stream forms, the older record that names a custom-data
// record of its own, copies that move the values, clones that re-point the
// values' references, and the description of script kinds.
#include <gtest/gtest.h>

#include <algorithm>

#include "OwnPartLoads.h"
#include "qv/foundation/TextCodec.h"
#include "qv/object/LuaRawData.h"
#include "qv/object/ObjectList.h"
#include "qv/object/SmallRecords.h"

namespace {

using namespace recordtest;

CCustomValue Int(std::int32_t v) {
  CCustomValue c;
  c.SetInt(v);
  return c;
}

CCustomValue Ref(CBase* object) {
  CCustomValue c;
  c.SetObject(object);
  return c;
}

// A record's own load over hand-made bytes, keeping the queued ids.
struct OwnLoad {
  CPointer<CLuaRawData> Record{new CLuaRawData};
  CLoadContext Link;
  Result Answer = QV_E_FAIL;
  std::size_t Left = 0;
  OwnLoad(const Bytes& body, std::int32_t streamVersion, std::int32_t classVersion) {
    RecordReader in(body, streamVersion);
    // Streams above 301 do not carry the version inside the record body, so it has to be given to
    // the reader before the load. In the older form the body itself holds it and the classVersion
    // argument goes unused.
    if (streamVersion > 301) in.SetClassVersion(&CLuaRawData::Rtti(), classVersion);
    // The load queues object ids in Link and nothing here resolves them, so a test can compare the
    // raw ids in stream order.
    Answer = Record->Load(in, Link, nullptr);
    // Zero left over shows that the load consumed exactly the expected layout; a field skipped or
    // read at the wrong width would leave bytes behind or run short.
    Left = in.BytesLeft();
  }
};

TEST(LuaRawData, EmptyRecordWritesTwentyNineBytesAfterTheRawPart) {
  const std::uint8_t bytes[] = {1, 2, 3};
  CPointer<CLuaRawData> lua(new CLuaRawData);
  CPointer<CRawData> raw(new CRawData);
  lua->SetBytes(3, bytes);
  raw->SetBytes(3, bytes);
  const Bytes saved = qvtest::SaveBytes(*lua);
  // Measuring against a plain CRawData with the same bytes cancels out the base part, so the
  // difference is the script part alone: seven 4-byte fields and one flag byte, 7 * 4 + 1 = 29.
  ASSERT_EQ(saved.size(), qvtest::SaveBytes(*raw).size() + 29);
  EXPECT_EQ(lua->GetDiskSize(), raw->GetDiskSize() + 29);
  // In order: the counts of resources, file starts, kinds, names and values, then the flag byte,
  // the count of attached objects and the Lua version, which is 1 in a new record.
  EXPECT_EQ(Bytes(saved.end() - 29, saved.end()), B().U32(0).U32(0).U32(0).U32(0).U32(0).U8(0).U32(0).U32(1).v);
  // The raw bytes end right before the script part, three bytes from 32 to 29 before the end: 1,
  // 2, 3 become 0xFE, 0xFD, 0xFC.
  EXPECT_EQ(Bytes(saved.end() - 32, saved.end() - 29), B().U8(0xFE).U8(0xFD).U8(0xFC).v) << "bytes stored inverted";
  EXPECT_EQ(lua->LuaVersion, 1u);
  // An index past the end answers null, even on an empty list, so callers need no size check of
  // their own.
  EXPECT_EQ(lua->GetResourceObject(0), nullptr);
}

TEST(LuaRawData, FullRecordRoundTripsThroughAStream) {
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip([] {
    CPointer<CLuaRawData> lua(new CLuaRawData);
    const char script[] = "print(1)";
    // The length leaves out the terminating zero: the array has 9 bytes and 8 are stored.
    lua->SetBytes(sizeof(script) - 1, script);
    // Made in the order the save collects them, so that the ids read back equal.
    CPointer<CObjectList> attached(new CObjectList), image(new CObjectList);
    image->SetName(u"image");
    attached->SetName(u"attached");
    // The null in the second place must survive as an entry, or the indexes of later resources
    // would shift.
    lua->ResourceObjects = {CPointer<CBase>(image.Get()), nullptr};
    lua->AttachedObjects = {CPointer<CBase>(attached.Get())};
    lua->FileStart = {0, 5};
    lua->Type = {ST_Script, ST_NotSet};
    lua->VariableNames = {u"speed", u"r\u00e9f"};
    CCustomValue table, key;
    key.SetString("k");
    CCustomValue d;
    d.SetDouble(2.5);
    table.SetTableEntry(key, d);
    // A reference inside a table lies one level deeper than a plain value, so this entry shows
    // that saving and linking reach into nested tables as well.
    table.SetTableEntry(Int(1), Ref(image.Get()));
    lua->VariableValues.Resize(3);
    lua->VariableValues.At(0) = Int(42);
    lua->VariableValues.At(1) = table;
    lua->VariableValues.At(2) = Ref(attached.Get());
    lua->Flag = true;
    lua->LuaVersion = 3;
    return CPointer<CBase>(lua.Get());
  });
  auto* lua = ObjectCast<CLuaRawData>(back.Get());
  ASSERT_NE(lua, nullptr);
  EXPECT_EQ(lua->GetBytes(), (std::vector<std::uint8_t>{'p', 'r', 'i', 'n', 't', '(', '1', ')'}));
  ASSERT_EQ(lua->ResourceObjects.size(), 2u);
  ASSERT_NE(lua->GetResourceObject(0), nullptr);
  EXPECT_EQ(lua->GetResourceObject(0)->NameRef(), u"image");
  EXPECT_EQ(lua->GetResourceObject(1), nullptr) << "a null entry is stored as id 0";
  // Index 1 holds a stored null and index 2 lies past the end; both give null, so the size check
  // above is what tells them apart.
  EXPECT_EQ(lua->GetResourceObject(2), nullptr);
  ASSERT_EQ(lua->AttachedObjects.size(), 1u);
  EXPECT_EQ(lua->FileStart, (std::vector<std::uint32_t>{0, 5}));
  EXPECT_EQ(lua->Type, (std::vector<std::int32_t>{ST_Script, ST_NotSet}));
  EXPECT_EQ(lua->VariableNames, (std::vector<WString>{u"speed", u"r\u00e9f"}));
  ASSERT_EQ(lua->VariableValues.GetSize(), 3u);
  EXPECT_EQ(lua->VariableValues.At(0).GetInt(), 42);
  CCustomValueTable* table = lua->VariableValues.At(1).GetTable();
  ASSERT_NE(table, nullptr);
  // Table entries keep the order in which they were set: the entry under "k" is at 0 and the entry
  // under 1 is at 1.
  EXPECT_EQ(table->GetValue(0).GetDouble(), 2.5);
  EXPECT_EQ(table->GetValue(1).GetObject(), lua->GetResourceObject(0)) << "references resolve to the loaded objects";
  EXPECT_EQ(lua->VariableValues.At(2).GetObject(), lua->AttachedObjects[0].Get());
  EXPECT_TRUE(lua->Flag);
  EXPECT_EQ(lua->LuaVersion, 3u);
  EXPECT_TRUE(lua->HasCustomData());
}

// What each stored class version holds after the raw-data part, in the
// current (306) and the older (301) stream forms.
TEST(LuaRawData, EveryStoredVersionLoads) {
  // The flags say which optional fields the bytes below contain. They drive both the building of
  // the input and the expected values, so one table row describes a layout completely.
  struct Case {
    const char* Name;
    std::int32_t Stream;
    std::int32_t Version;
    bool WideNames;
    bool LegacyValues;  // ids only
    bool HasFlag;
    bool HasAttached;
    bool HasLegacyId;
    bool HasLuaVersion;
  };
  // The class version alone does not fix the layout; the stream form counts too. At 1.7 form 306
  // has wide names and no record id, while form 301 still has narrow names and the id. At 1.0 form
  // 306 already has the flag, attached objects, id and Lua version, and form 301 has none of them.
  const Case cases[] = {
      {"306 at 1.7", 306, 107, true, false, true, true, false, true},
      {"306 at 1.6", 306, 106, true, false, true, true, true, true},
      {"306 at 1.5", 306, 105, false, false, true, true, true, true},
      {"306 at 1.0", 306, 100, false, false, true, true, true, true},
      {"301 at 1.0", 301, 100, false, true, false, false, false, false},
      {"301 at 1.1", 301, 101, false, true, true, false, false, false},
      {"301 at 1.2", 301, 102, false, true, true, true, false, false},
      {"301 at 1.3", 301, 103, false, true, true, true, true, false},
      {"301 at 1.4", 301, 104, false, false, true, true, true, false},
      {"301 at 1.5", 301, 105, false, false, true, true, true, true},
      {"301 at 1.7", 301, 107, false, false, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    B b;
    if (c.Stream > 301) {
      // The one raw byte is stored inverted, so 0xFE must read back as 1. No versions appear in
      // the body in this form.
      b.Append(qvtest::CustomData306(77)).U32(1).U32(1).U8(0xFE);
    } else {
      b.Append(qvtest::LegacyCustomData(77)).Ver(2, 0).U32(1).U32(1).U8(0xFE);
      // In the older form the script part opens with its own version, split into two numbers: 104
      // is written as 1 and 4. The raw-data part before it has its own pair, 2 and 0.
      b.Ver(c.Version / 100, c.Version % 100);
    }
    b.U32(1).U64(21);                 // resources
    b.U32(1).U32(4).U32(1).I32(-1);   // file starts, kinds
    b.U32(1);                         // one name
    // Both encodings spell the same three letters, so the check after the load needs no case of
    // its own.
    if (c.WideNames)
      b.Wide(u"\u00e9t\u00e9");
    else
      b.U32(3).U8(0xE9).U8('t').U8(0xE9);  // Windows-1252
    // An old value is just an object id and loads as CVT_OBJECT with 22 queued for linking. A
    // newer value starts with its type, so CVT_INT followed by 9 queues nothing.
    if (c.LegacyValues)
      b.U32(1).U64(22);
    else
      b.U32(1).I32(CVT_INT).I32(9);
    // The four optional fields must be appended in this order, because the format has no tags and
    // a field is known by its position alone.
    if (c.HasFlag) b.U8(1);
    if (c.HasAttached) b.U32(1).U64(23);
    if (c.HasLegacyId) b.U64(24);
    if (c.HasLuaVersion) b.U32(5);
    OwnLoad load(b.v, c.Stream, c.Version);
    ASSERT_EQ(load.Answer, QV_OK);
    EXPECT_EQ(load.Left, 0u);
    const CLuaRawData& r = *load.Record;
    EXPECT_EQ(r.GetBytes(), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(r.FileStart, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(r.Type, (std::vector<std::int32_t>{ST_Invalid}));
    EXPECT_EQ(r.VariableNames, (std::vector<WString>{u"\u00e9t\u00e9"}));
    ASSERT_EQ(r.VariableValues.GetSize(), 1u);
    EXPECT_EQ(r.VariableValues.At(0).GetType(), c.LegacyValues ? CVT_OBJECT : CVT_INT);
    EXPECT_EQ(r.Flag, c.HasFlag);
    // A layout without the field leaves 0, unlike a newly made record, which has 1. A reader of
    // LuaVersion can thus meet 0 after loading old data.
    EXPECT_EQ(r.LuaVersion, c.HasLuaVersion ? 5u : 0u);
    // The expected ids stand in the order of their fields in the stream: "301 at 1.3" queues 21,
    // 22, 23, 24, while "306 at 1.7" queues 21 and 23.
    std::vector<std::uint64_t> ids = {21};
    if (c.LegacyValues) ids.push_back(22);
    if (c.HasAttached) ids.push_back(23);
    if (c.HasLegacyId) ids.push_back(24);
    // After the ids of the custom-data part.
    const std::vector<std::uint64_t>& pending = load.Link.PendingReferences();
    // Guards the iterator arithmetic below, which would step before the start of the list if too
    // few ids were queued.
    ASSERT_GE(pending.size(), ids.size());
    EXPECT_EQ(std::vector<std::uint64_t>(pending.end() - static_cast<std::ptrdiff_t>(ids.size()), pending.end()), ids);
  }
  // A newer record is refused; a name count beyond the bytes left is bad
  // data before anything is allocated.
  OwnLoad newer(qvtest::CustomData306(77), 306, 108);
  // Version 108 is one above the highest version in the table, 107.
  EXPECT_EQ(newer.Answer, QV_E_TOO_NEW);
  // After the custom-data part come two zeros for the raw bytes and three for the resources, file
  // starts and kinds, so the huge number lands exactly on the name count.
  const Bytes hostile = B().Append(qvtest::CustomData306(77)).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0xFFFFFFFFu).v;
  OwnLoad names(hostile, 306, 107);
  EXPECT_EQ(names.Answer, QV_E_BAD_DATA);
  EXPECT_TRUE(names.Record->VariableNames.empty());
}

// A 1.6 record names a custom-data record of its own: after the load it
// sits in the record's chain, and the record saves at 1.7 without it.
TEST(LuaRawData, OlderOwnRecordJoinsTheChain) {
  CPointer<CAuthorInfo> other(new CAuthorInfo);
  other->Author = u"someone";
  const Bytes otherBytes = qvtest::SaveBytes(*other);
  // The script record refers to the author record by this id, which ties together two items that
  // are joined by hand below.
  const std::uint64_t otherId = other->GetNorqID();
  // Builds the 1.6 layout, in which eight bytes of record id stand between the count of attached
  // objects and the Lua version.
  auto record = [](std::uint64_t legacyId) {
    return B().Append(qvtest::CustomData306(77))
        .U32(0).U32(0)                       // no raw bytes
        .U32(0).U32(0).U32(0).U32(0).U32(0)  // lists, names, values
        .U8(0).U32(0).U64(legacyId).U32(1).v;
  };
  const Bytes lua = record(otherId);
  const Bytes items = Cat(qvtest::Item306(rtti::CLuaRawData.ClassId, lua, true),
                          Bytes(otherBytes.begin(), otherBytes.end()));
  CStream s;
  // The class table states 106, and that makes the reader expect the record id. Declared as 107,
  // the same bytes would be read without it and the Lua version would be taken from the wrong
  // place.
  ASSERT_EQ(qvtest::ReadStream(s, qvtest::Stream306({{rtti::CLuaRawData.ClassId, 106}}, items)), QV_OK);
  auto* root = ObjectCast<CLuaRawData>(s.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  auto* chained = ObjectCast<CAuthorInfo>(root->GetCustomData());
  ASSERT_NE(chained, nullptr);
  EXPECT_EQ(chained->Author, u"someone");

  // Saved anew: class version 1.7, no id after the attached objects; the
  // chained record comes back through the chain.
  const Bytes again = qvtest::WriteRoots({root});
  CStream t;
  ASSERT_EQ(qvtest::ReadStream(t, again), QV_OK);
  auto* back = ObjectCast<CLuaRawData>(t.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(ObjectCast<CAuthorInfo>(back->GetCustomData()), nullptr);
  EXPECT_EQ(ObjectCast<CAuthorInfo>(back->GetCustomData())->Author, u"someone");
  // The record must come back once: a second entry here would mean that it had been saved both
  // through the chain and through a field of its own.
  EXPECT_EQ(back->GetCustomData()->GetNext(), nullptr);
  const Bytes own = qvtest::SaveBytes(*root);
  // The last 13 bytes are the value count, flag, attached count and Lua version, 4 + 1 + 4 + 4. A
  // record id would push the attached count out of its place.
  EXPECT_EQ(Bytes(own.end() - 13, own.end()), B().U32(0).U8(0).U32(0).U32(1).v) << "no record id after the lists";

  // A record naming itself would close its chain on itself: left out.
  CStream self;
  // The item's own id is 77, set by the custom-data part, and the same 77 goes into its record id
  // field.
  ASSERT_EQ(qvtest::ReadStream(self, qvtest::Stream306({{rtti::CLuaRawData.ClassId, 106}},
                                                        qvtest::Item306(rtti::CLuaRawData.ClassId, record(77), true))),
            QV_OK);
  ASSERT_NE(self.GetRootNode(0), nullptr);
  EXPECT_EQ(self.GetRootNode(0)->GetCustomData(), nullptr);
}

TEST(LuaRawData, CopyMovesTheValuesAndHandsOverResources) {
  CPointer<CLuaRawData> source(new CLuaRawData), target(new CLuaRawData);
  CPointer<CObjectList> mine(new CObjectList), theirs(new CObjectList), attached(new CObjectList);
  source->ResourceObjects = {CPointer<CBase>(mine.Get())};
  source->AttachedObjects = {CPointer<CBase>(attached.Get())};
  source->VariableNames = {u"a"};
  source->VariableValues.Resize(1);
  source->VariableValues.At(0) = Int(7);
  source->FileStart = {3};
  source->Type = {ST_Aml};
  source->Flag = true;
  source->LuaVersion = 4;
  target->ResourceObjects = {CPointer<CBase>(theirs.Get())};
  // Receives the resources that the target held before, so that they stay alive until the caller
  // lets go of them.
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(source->CopyTo(target.Get(), replaced), QV_OK);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].Get(), theirs.Get());
  ASSERT_EQ(target->ResourceObjects.size(), 1u);
  EXPECT_EQ(target->GetResourceObject(0), mine.Get()) << "shared, not cloned";
  EXPECT_TRUE(target->AttachedObjects.empty()) << "attached objects are not copied";
  ASSERT_EQ(target->VariableValues.GetSize(), 1u);
  EXPECT_EQ(target->VariableValues.At(0).GetInt(), 7);
  // CopyTo changes its source: after one copy the values are gone from it, so a second copy to
  // another target would hand over none.
  EXPECT_EQ(source->VariableValues.GetSize(), 0u) << "the values moved";
  // The names are copied and not moved, which leaves the source with one name and no values.
  EXPECT_EQ(target->VariableNames, source->VariableNames);
  EXPECT_EQ(target->FileStart, source->FileStart);
  EXPECT_EQ(target->Type, source->Type);
  EXPECT_TRUE(target->Flag);
  EXPECT_EQ(target->LuaVersion, 4u);
  CPointer<CRawData> plain(new CRawData);
  // The target must be a script record too; a plain CRawData, though it is the base class, is
  // refused.
  EXPECT_EQ(source->CopyTo(plain.Get(), replaced), QV_E_BAD_DATA);
}

TEST(LuaRawData, ClonesCopyValuesAndCloneWithMapRePointsThem) {
  CPointer<CLuaRawData> lua(new CLuaRawData);
  CPointer<CObjectList> resource(new CObjectList), attached(new CObjectList);
  lua->ResourceObjects = {CPointer<CBase>(resource.Get())};
  lua->AttachedObjects = {CPointer<CBase>(attached.Get())};
  lua->VariableValues.Resize(1);
  lua->VariableValues.At(0) = Ref(resource.Get());
  lua->Flag = true;

  // A plain clone: values copied, no objects.
  CPointer<CBase> plain;
  ASSERT_EQ(lua->Clone(plain), QV_OK);
  auto* copy = ObjectCast<CLuaRawData>(plain.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->ResourceObjects.empty());
  EXPECT_TRUE(copy->AttachedObjects.empty());
  EXPECT_TRUE(copy->Flag);
  // Although its resource list is empty, the copy's value still points at the original's resource,
  // so the clone is not independent of the source's objects.
  EXPECT_EQ(copy->VariableValues.At(0).GetObject(), resource.Get());

  // With a map: cloned objects, and the value follows its object's clone
  // once the references are re-pointed.
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(lua->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* clone = ObjectCast<CLuaRawData>(deep.Get());
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->ResourceObjects.size(), 1u);
  ASSERT_EQ(clone->AttachedObjects.size(), 1u);
  // The map leads from an original to its clone, and RemapReferences needs these pairs.
  EXPECT_EQ(map.at(resource.Get()), clone->GetResourceObject(0));
  EXPECT_NE(clone->GetResourceObject(0), resource.Get());
  EXPECT_NE(clone->AttachedObjects[0].Get(), attached.Get());
  // Re-pointing is a step of its own after cloning. It looks up the value's target in the map and
  // puts the clone in its place, so a caller that leaves it out keeps values that point into the
  // source.
  ASSERT_EQ(clone->RemapReferences(map), QV_OK);
  EXPECT_EQ(clone->VariableValues.At(0).GetObject(), clone->GetResourceObject(0));

  // The walks reach both lists.
  std::vector<CBase*> reached;
  // The list may hold further objects besides these two, so they are searched for and not compared
  // by position.
  lua->CollectObjects(reached, ObjectFilter{});
  EXPECT_NE(std::find(reached.begin(), reached.end(), resource.Get()), reached.end());
  EXPECT_NE(std::find(reached.begin(), reached.end(), attached.Get()), reached.end());
  Refs refs;
  lua->EnumReferences(refs);
  ASSERT_GE(refs.Seen.size(), 2u);
  // Resources are reported before attached objects. Only the first two entries are compared, since
  // the base part may add references of its own after them.
  EXPECT_EQ(std::vector<CBase*>(refs.Seen.begin(), refs.Seen.begin() + 2),
            (std::vector<CBase*>{resource.Get(), attached.Get()}));
}

// Kinds -2 and -1 show as read-only texts, the others as a choice of five.
TEST(LuaRawData, DescriptionShowsScriptKinds) {
  // Turns the visitor calls into lines of text: "[" opens a group, "=" marks a member passed by
  // pointer and ":" a plain text. The order of calls thus becomes the order of lines.
  struct Shown : IMemberVisitor {
    std::vector<std::u16string> Lines;
    void BeginGroup(const WString& t) override { Lines.push_back(u"[" + t); }
    void MemberInt(const WString& n, std::int32_t* v, bool) override {
      Lines.push_back(n + u"=" + AsciiToWide(std::to_string(*v)));
    }
    void MemberUInt(const WString& n, std::uint32_t* v, bool) override {
      Lines.push_back(n + u"=" + AsciiToWide(std::to_string(*v)));
    }
    void MemberText(const WString& n, const WString& t) override { Lines.push_back(n + u":" + t); }
    // The value serves as an index into the names, so it is checked against the count first; one
    // outside the range shows as "?". The count after the slash proves how many choices were
    // offered.
    void MemberEnum(const WString& n, std::int32_t* v, const WString* names, std::int32_t count, bool) override {
      Lines.push_back(n + u"=" + (*v >= 0 && *v < count ? names[*v] : u"?") + u"/" +
                      AsciiToWide(std::to_string(count)));
    }
  };
  CPointer<CLuaRawData> lua(new CLuaRawData);
  // File starts and kinds belong together by index and are described in pairs, so both lists get
  // three entries.
  lua->FileStart = {10, 20, 30};
  lua->Type = {ST_NotSet, ST_Invalid, ST_Script};
  lua->VariableNames = {u"x", u"y"};
  lua->LuaVersion = 2;
  Shown shown;
  lua->DescribeMembers(shown);
  // Thirteen lines: four group headings, three pairs of start and kind, two names and the Lua
  // version. The last heading opens the base class part, whose members are not compared.
  const std::vector<std::u16string> head(shown.Lines.begin(), shown.Lines.begin() + 13);
  EXPECT_EQ(head, (std::vector<std::u16string>{u"[CLuaRawData Member", u"[Script", u"FileStart=10", u"Type:ST_NotSet",
                                               u"FileStart=20", u"Type:ST_Invalid", u"FileStart=30",
                                               u"Type=ST_Script/5", u"[Variable Names", u"0:x", u"1:y",
                                               u"LuaVersion=2", u"[CRawData Member"}));
}

}  // namespace
