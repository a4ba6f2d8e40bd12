// The target control: keys put in time order per effector, the effector
// list, copies, the stored layout with its older form, the member table.
#include "IkFixtures.h"
#include "qv/ik/TargetControl.h"

using namespace iktest;
using qvtest::B;
using qvtest::ByteStream;

namespace {

using CTargetKey = CTargetControl::CTargetKey;

CTargetKey At(QVTime t, float pull = 0.0f) {
  CTargetKey k;
  k.Time = t;
  k.Pull = pull;
  return k;
}

// `entry` is the position in the effector list, not the effector's id.
std::vector<QVTime> Times(const CTargetControl& c, std::size_t entry) {
  std::vector<QVTime> t;
  for (const CTargetKey& k : c.Entries[entry].Keys) t.push_back(k.Time);
  return t;
}

// A node whose transform never updates while playing.
class StillNode : public CNode {
 public:
  // With this answer SetTargetKey moves every key to time 0, whatever time was asked for.
  bool IsPlayingUpdate() const override { return false; }
};

TEST(TargetControl, KeysGoInTimeOrder) {
  struct Case {
    QVTime time;
    std::vector<QVTime> after;
    // Compared only when the number of keys stays at three, that is, when the new key took the
    // place of an old one.
    float middlePull;
  };
  // The keys start at 0, 6000 and 12000. A key at 6000 meets an equal time and replaces it, 3000
  // goes in between, 15000 goes to the end and -6000 to the front.
  for (const Case& c : {Case{6000, {0, 6000, 12000}, 1.0f}, Case{3000, {0, 3000, 6000, 12000}, 0.0f},
                        Case{15000, {0, 6000, 12000, 15000}, 0.0f}, Case{-6000, {-6000, 0, 6000, 12000}, 0.0f}}) {
    SCOPED_TRACE(c.time);
    CTargetControl control;
    // Keys are set by effector id and read by position: effector 4 is entry 1. Entry 0 belongs to
    // effector 3 and has to stay empty.
    ASSERT_EQ(control.SetEffectors({3, 4}), QV_OK);
    for (QVTime t : {0, 6000, 12000}) ASSERT_EQ(control.SetTargetKey(4, At(t)), QV_OK);
    ASSERT_EQ(control.SetTargetKey(4, At(c.time, 1.0f)), QV_OK);
    EXPECT_EQ(Times(control, 1), c.after);
    if (c.after.size() == 3) {
      EXPECT_EQ(control.Entries[1].Keys[1].Pull, c.middlePull) << "replaced";
    }
    EXPECT_TRUE(control.Entries[0].Keys.empty());
  }
  CTargetControl control;
  control.SetEffectors({3});
  // SetEffectors may leave the changed mark set, so it is cleared first. The mark then shows that
  // a key for an unlisted effector changes nothing.
  control.SetModified(false);
  EXPECT_EQ(control.SetTargetKey(9, At(0)), QV_E_INVALID_ARG);
  EXPECT_FALSE(control.IsModified());
  EXPECT_TRUE(control.Entries[0].Keys.empty());
}

TEST(TargetControl, AStillObjectKeepsEveryKeyAtTheStart) {
  CPointer<StillNode> node(new StillNode);
  CPointer<CTargetControl> control(new CTargetControl);
  ASSERT_EQ(node->AddControl(control.Get()), QV_OK);
  control->SetEffectors({0});
  ASSERT_EQ(control->SetTargetKey(0, At(6000)), QV_OK);
  // Both requests, 6000 and 9000, end up at time 0, so the second replaces the first. One key
  // remains, with the later pull of 0.5.
  ASSERT_EQ(control->SetTargetKey(0, At(9000, 0.5f)), QV_OK);
  EXPECT_EQ(Times(*control, 0), std::vector<QVTime>{0});
  EXPECT_EQ(control->Entries[0].Keys[0].Pull, 0.5f);
  node->RemoveControl(control.Get());
}

TEST(TargetControl, EffectorListsAndCopies) {
  CTargetControl control;
  control.SetEffectors({0, 1, 2, 3, 4});
  // Gives each of the five entries a key, so that the next SetEffectors has something to clear.
  for (std::int32_t e = 0; e < 5; ++e) control.SetTargetKey(e, At(100));
  control.Records[0].Pull = 0.5f;
  // The list shrinks from five to three. Entries start afresh without keys, while Records is only
  // cut to length and keeps the 0.5 in its first element.
  ASSERT_EQ(control.SetEffectors({7, 8, 9}), QV_OK);
  ASSERT_EQ(control.Entries.size(), 3u);
  EXPECT_EQ(control.Records.size(), 3u);
  EXPECT_EQ(control.Records[0].Pull, 0.5f) << "existing records stay";
  for (const auto& e : control.Entries) EXPECT_TRUE(e.Keys.empty());
  EXPECT_EQ(control.Entries[2].IkEffector, 9);

  control.SetTargetKey(8, At(600));
  CTargetControl other;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(control.CopyTo(&other, replaced), QV_OK);
  ASSERT_EQ(other.Entries.size(), 3u);
  EXPECT_EQ(Times(other, 1), std::vector<QVTime>{600});
  EXPECT_TRUE(other.Records.empty()) << "records are not copied";
  CNode stranger;
  EXPECT_EQ(control.CopyTo(&stranger, replaced), QV_E_BAD_DATA);
  // Evaluating succeeds, but applying is refused as unsupported. The last key time is reported as
  // 0 even though a key sits at 600, so it can't be used to find the end of the keys.
  EXPECT_EQ(control.EvaluateRts(0), QV_OK);
  EXPECT_EQ(control.ApplyRts(), QV_E_UNSUPPORTED_EVAL);
  EXPECT_EQ(control.GetLastKeyTime(), 0);
}

TEST(TargetControl, StoredLayout) {
  CPointer<CNode> target(new CNode);
  CTargetControl control;
  control.SetEffectors({5, 6});
  CTargetKey k = At(1200, 0.25f);
  k.Type = IKT_Target;
  k.TargetObject = target.Get();
  control.SetTargetKey(6, k);
  ByteStream out;
  ASSERT_EQ(control.Save(out, nullptr), QV_OK);
  EXPECT_EQ(control.GetDiskSize(), out.Data.size());
  CTargetControl blank;
  // Each entry costs 8 bytes and each key 48: two effectors and one key add 64 bytes to an empty
  // control.
  EXPECT_EQ(control.GetDiskSize(), blank.GetDiskSize() + 2 * 8 + 48);
  // The key's bytes close the record.
  const qvtest::Bytes key = B()
                                .u32(1).u32(1).i32(1200)
                                .u32(1).u32(1)
                                .u64(target->GetNorqID())
                                .i32(IKT_Target)
                                .floats({0.0f, 1.0f, 0.25f})
                                .i32(6000)
                                .d;
  EXPECT_TRUE(std::equal(key.begin(), key.end(), out.Data.end() - 48));

  ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  // The key stores its target object as an id, so the node must be registered here for
  // ResolveReferences to turn the id back into a pointer.
  in.Objects[target->GetNorqID()] = target.Get();
  CLoadContext link;
  CTargetControl loaded;
  ASSERT_EQ(loaded.Load(in, link, nullptr), QV_OK);
  ASSERT_EQ(loaded.ResolveReferences(in, link), QV_OK);
  ASSERT_EQ(loaded.Entries.size(), 2u);
  EXPECT_EQ(loaded.Entries[0].IkEffector, 5);
  EXPECT_TRUE(loaded.Entries[0].Keys.empty());
  ASSERT_EQ(loaded.Entries[1].Keys.size(), 1u);
  EXPECT_EQ(loaded.Entries[1].Keys[0].TargetObject, target.Get());
  EXPECT_EQ(loaded.Records.size(), 2u);
  // Records come back with one default element per entry; their contents are not part of the
  // stored form.
  EXPECT_EQ(loaded.Records[1], CReachData());
}

TEST(TargetControl, OlderAndDamagedRecords) {
  CTargetControl control;
  control.SetEffectors({5});
  control.SetTargetKey(5, At(0));
  ByteStream out;
  ASSERT_EQ(control.Save(out, nullptr), QV_OK);
  const qvtest::Bytes body(out.Data.begin() + 12, out.Data.end());
  // Counts back from the end: one key of 48 bytes, one entry of 8 and the count of 4. It holds
  // only for a control with one effector and one key.
  const std::size_t entries = body.size() - 4 - 8 - 48;  // where the entry count starts
  // Goes to the start of the key, then past the 12 bytes ending with its time and the 4 bytes of
  // the major word.
  const std::size_t keyVersion = body.size() - 48 + 12 + 4;  // minor word of the key's own version
  {
    SCOPED_TRACE("a newer key");
    qvtest::Bytes b = body;
    // Raises the minor word from 1 to 2. The key's version is checked on its own, so a newer key
    // is refused inside a record that is otherwise current.
    b[keyVersion] = 2;
    ByteStream in(b);
    CLoadContext link;
    CTargetControl loaded;
    EXPECT_EQ(loaded.Load(in, link, nullptr), QV_E_TOO_NEW);
  }
  {
    SCOPED_TRACE("more entries than bytes");
    qvtest::Bytes b = body;
    // Changes the highest byte of the little-endian count, turning 1 into 0x10000001, or 268435457
    // entries. Load must reject a count that the remaining bytes cannot hold.
    b[entries + 3] = 0x10;
    ByteStream in(b);
    CLoadContext link;
    CTargetControl loaded;
    EXPECT_EQ(loaded.Load(in, link, nullptr), QV_E_BAD_DATA);
  }
  {
    SCOPED_TRACE("a 1.0 key stored its range in milliseconds");
    qvtest::Bytes b = body;
    b[keyVersion] = 0;
    // The range is the last field of the key and so the last four bytes of the body.
    const std::size_t range = body.size() - 4;
    b[range] = 0xE8;  // 1000
    b[range + 1] = 0x03;
    b[range + 2] = b[range + 3] = 0;
    ByteStream in(b);
    CLoadContext link;
    CTargetControl loaded;
    ASSERT_EQ(loaded.Load(in, link, nullptr), QV_OK);
    // The bytes E8 03 00 00 read as 1000. Loading the older form multiplies by 6, the number of
    // time units in a millisecond, and gives 6000.
    EXPECT_EQ(loaded.Entries[0].Keys[0].TransitionRange, 6000);
  }
}

TEST(TargetControl, MemberTableNamesTheOlderEffectors) {
  struct Texts : IMemberVisitor {
    std::vector<std::string> seen;
    void BeginGroup(const WString& t) override { seen.push_back(WideToUtf8(t)); }
    void BeginList(const WString& t, std::int32_t) override { seen.push_back(WideToUtf8(t)); }
    void MemberText(const WString& t, const WString& v) override { seen.push_back(WideToUtf8(t) + "=" + WideToUtf8(v)); }
    // An index outside the name table is recorded as "?", so a raw -1 handed to the visitor could
    // not appear under a name.
    void MemberEnum(const WString& t, std::int32_t* v, const WString* names, std::int32_t count, bool) override {
      seen.push_back(WideToUtf8(t) + "=" + (*v >= 0 && *v < count ? WideToUtf8(names[*v]) : "?"));
    }
  };
  CTargetControl control;
  // One id below zero, one whose name is empty and one ordinary id: together they have to yield
  // IE_Invalid, an empty name and IE_Head.
  control.SetEffectors({-1, 25, 13});
  Texts t;
  control.DescribeMembers(t);
  // Compares whole strings, so "IkEffector=" matches only an empty name and is not satisfied by a
  // longer entry. Order and additional entries are ignored.
  auto has = [&](const std::string& s) { return std::find(t.seen.begin(), t.seen.end(), s) != t.seen.end(); };
  for (const char* s : {"CIkControl Member", "NodeTargetKeys", "EffectorData", "IkEffector=IE_Invalid",
                        "IkEffector=", "IkEffector=IE_Head"})
    EXPECT_TRUE(has(s)) << s;
}

}  // namespace
