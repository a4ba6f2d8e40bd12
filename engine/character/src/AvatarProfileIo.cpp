// The stream form of the avatar profile: one table of its members for the
// current layout (class version 130) and every older one from 100, with
// the stored and shown form of each member, and the floor-contact record.
#include "qv/character/AvatarProfile.h"

#include "qv/character/CustomDataIo.h"
#include "qv/object/MemberReports.h"

namespace QV {

// The stored forms of two members' values: the lists of an axis
// conversion, and a material entry's mesh and material names.
template <>
struct TStreamCodec<CAvatarProfile::CAxisConvert>
    : TMembersCodec<&CAvatarProfile::CAxisConvert::Ints, &CAvatarProfile::CAxisConvert::Floats> {};
// These specialisations have to stand before the first code that streams a map of the type,
// because a template cannot be specialised once it has been used. The order of the listed members
// is the stored order, here MeshName and then MaterialNames.
template <>
struct TStreamCodec<CAvatarProfile::CMaterialInfo>
    : TMembersCodec<&CAvatarProfile::CMaterialInfo::MeshName, &CAvatarProfile::CMaterialInfo::MaterialNames> {};

namespace {

using P = CAvatarProfile;
// Returned by CFloorContactBoneData::Load for a record whose own version is above the class's,
// before its name or transforms are read.
constexpr Result kNewerVersion = static_cast<Result>(0x8000000Au);

// MemberEnum gets an enum's raw number together with such a list and its length, 8 for this one. A
// name added, removed or moved has to go along with the enum and with the length written at the
// calls.
const WString kAxisNames[] = {u"XAxis", u"YAxis", u"ZAxis", u"NXAxis", u"NYAxis", u"NZAxis", u"NotSet", u"TotalAxis"};
const WString kRotateModeNames[] = {u"None", u"OffsetMode", u"AxisAlign", u"OffsetAxisAlign"};
const WString kPresetNames[] = {u"Body", u"Face", u"Eyelash", u"Nail"};
// The labels are named arrays because a string literal cannot be a template argument, and
// TNameGroup and TAddedNameGroup take their label as one.
constexpr char16_t kBone[] = u"Bone";
constexpr char16_t kBoneName[] = u"Bone Name";

// Moves the stream past n names by reading each into the same string. It stops at the first name
// that fails and returns that error.
Result SkipWString(CIoStream& s, std::int32_t n = 1) {
  WString dropped;
  for (std::int32_t i = 0; i < n; ++i) QV_TRY(ReadWString(s, dropped));
  return QV_OK;
}

// The transform is read in one piece into the struct, so the struct's size is part of the file
// form. The assertion stops a build in which padding or a new member would shift what follows in
// the stream.
Result ReadTransform(CIoStream& s, CTransform<float>& t) {
  static_assert(sizeof(CTransform<float>) == 60);
  return ReadValue(s, t);
}

// BeginGroup alone only adds the title; EnterGroup makes what follows its content. The caller owes
// one LeaveGroup for each call of this.
void BeginShownGroup(IMemberVisitor& v, const WString& title) {
  v.BeginGroup(title);
  v.EnterGroup();
}

// ---- the members' forms: how each is read, written and shown

// A counted map in its own order; a repeated key keeps the value read first.
template <class Map>
struct TStoredMap {
  // The three functions are static and not virtual. A form built on this one replaces a part by
  // declaring a function of the same name, and takes the others from here; where Describe is not
  // replaced, the member is not shown.
  static Result Read(CIoStream& s, Map& v) { return StreamReadMap(s, v); }
  static Result Write(CIoStream& s, const Map& v) { return StreamWriteMap(s, v); }
  static void Describe(IMemberVisitor&, const WString&, Map*, bool) {}
};

// Names read into the member (a count of 0 leaves it as it was), shown as
// a list.
struct TNames {
  static Result Read(CIoStream& s, std::vector<WString>& v) { return StreamReadWStringVector(s, v); }
  static Result Write(CIoStream& s, const std::vector<WString>& v) { return StreamWriteWStringVector(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, std::vector<WString>* v, bool ro) {
    m.MemberStringList(n, v, ro);
  }
};

// Names that replace the member only when read whole, shown as a group of
// names each under Label.
template <const char16_t* Label>
struct TNameGroup : TNames {
  // The fresh list is why a stored count of 0 empties the member here, where TNames would leave it
  // alone. A failed read returns before the move, so the member then keeps its old names.
  static Result Read(CIoStream& s, std::vector<WString>& v) {
    std::vector<WString> list;
    QV_TRY(StreamReadWStringVector(s, list));
    v = std::move(list);
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, std::vector<WString>* v, bool ro) {
    BeginShownGroup(m, n);
    for (WString& name : *v) m.MemberString(Label, &name, ro);
    m.LeaveGroup();
  }
};

// Names added after those the member holds.
template <const char16_t* Label>
struct TAddedNameGroup : TNameGroup<Label> {
  // All names are read before the first is added, so a damaged list adds none. Since nothing is
  // cleared, loading twice into one profile holds the names twice: two stored names give four.
  static Result Read(CIoStream& s, std::vector<WString>& v) {
    std::vector<WString> names;
    QV_TRY(StreamReadWStringVector(s, names));
    for (WString& name : names) QV_TRY(PushBack(v, name));
    return QV_OK;
  }
};

// Each record carries its own version in front of its data, so the list form needs no class
// version and leaves the layout of a record to Load and Save.
struct TFloorContacts {
  using List = std::vector<CFloorContactBoneData>;
  static Result Read(CIoStream& s, List& v) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    // 136 is the least a record can take: two version numbers (8), an empty name's length (4), two
    // transforms of 60 and the flags (4). A count the stream could not hold is meant to fail here,
    // before the list is sized by it.
    QV_TRY(CheckStreamCount(s, n, 136));
    if (n == 0) return QV_OK;
    // The member is sized first and the records are then loaded in place. Load sets all four
    // values of a record, so nothing of an earlier list remains, but a failure midway leaves the
    // list at its new length with the later records not loaded. A count of 0 has already returned
    // and changes nothing.
    QV_TRY(detail::Resize(v, n, CFloorContactBoneData()));
    for (CFloorContactBoneData& r : v) QV_TRY(r.Load(s));
    return QV_OK;
  }
  static Result Write(CIoStream& s, const List& v) {
    QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(v.size())));
    for (const CFloorContactBoneData& r : v) QV_TRY(r.Save(s));
    return QV_OK;
  }
  // The bone's name is the title of its group and the record shows its own members inside. The
  // read-only flag is not passed on.
  static void Describe(IMemberVisitor& m, const WString& n, List* v, bool) {
    BeginShownGroup(m, n);
    for (CFloorContactBoneData& r : *v) {
      BeginShownGroup(m, r.Name);
      r.DescribeMembers(m);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

struct TAxisConverts : TStoredMap<std::map<WString, P::CAxisConvert>> {
  // Shows the keys alone: each entry is a group opened and closed with nothing in it, so the Ints
  // and Floats of a conversion do not appear.
  static void Describe(IMemberVisitor& m, const WString& n, std::map<WString, P::CAxisConvert>* v, bool) {
    BeginShownGroup(m, n);
    for (auto& entry : *v) {
      BeginShownGroup(m, entry.first);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

struct THikIds : TStoredMap<std::map<WString, std::int32_t>> {
  // The id is bound by reference, so the visitor gets the address of the value in the map itself,
  // while the bone serves only as its label.
  static void Describe(IMemberVisitor& m, const WString& n, std::map<WString, std::int32_t>* v, bool ro) {
    BeginShownGroup(m, n);
    for (auto& [bone, id] : *v) m.MemberInt(bone, &id, ro);
    m.LeaveGroup();
  }
};

// Rows added after those the member holds; before 118 without a rotate
// mode, which is then OffsetMode.
struct TRollBones {
  using List = std::vector<P::CRollBoneSetting>;
  // A failed row returns at once, but the rows before it have already been added to the member and
  // stay there.
  static Result Read(CIoStream& s, List& v, std::int32_t version) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    // The least size of a row depends on the layout: two empty names (8), six floats (24) and the
    // axis (4) make 36, and the rotate mode adds 4. Ten rows thus need at least 360 bytes up to
    // version 117 and 400 from 118.
    QV_TRY(CheckStreamCount(s, n, version <= 117 ? 36 : 40));
    for (std::uint64_t i = 0; i < n; ++i) {
      P::CRollBoneSetting row;
      QV_TRY(ReadWString(s, row.SourceName));
      QV_TRY(ReadWString(s, row.TargetName));
      for (float* f : {&row.ShareRXZ, &row.ShareRY, &row.ShareScale, &row.ShareTX, &row.ShareTY, &row.ShareTZ})
        QV_TRY(ReadValue(s, *f));
      QV_TRY(ReadValue(s, row.Axis));
      // The older row ends at the axis. Reading a mode there would take the first four bytes of
      // the next row and put the rest of the stream out of step.
      if (version <= 117) row.RotateMode = P::OffsetMode;
      else QV_TRY(ReadValue(s, row.RotateMode));
      QV_TRY(PushBack(v, row));
    }
    return QV_OK;
  }
  // Takes no version, as only the current row is written, rotate mode included. The order of the
  // values has to stay that of Read, since a row holds no names or tags to find them by.
  static Result Write(CIoStream& s, const List& v) {
    QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(v.size())));
    for (const P::CRollBoneSetting& r : v) {
      QV_TRY(WriteWString(s, r.SourceName));
      QV_TRY(WriteWString(s, r.TargetName));
      for (float f : {r.ShareRXZ, r.ShareRY, r.ShareScale, r.ShareTX, r.ShareTY, r.ShareTZ}) QV_TRY(WriteValue(s, f));
      QV_TRY(WriteValue<std::int32_t>(s, r.Axis));
      QV_TRY(WriteValue<std::int32_t>(s, r.RotateMode));
    }
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, List* v, bool ro) {
    BeginShownGroup(m, n);
    std::int32_t i = 0;
    for (P::CRollBoneSetting& r : *v) {
      m.BeginListItem(i++);
      m.EnterGroup();
      m.MemberString(u"SourceName", &r.SourceName, ro);
      m.MemberString(u"TargetName", &r.TargetName, ro);
      m.MemberFloat(u"ShareRXZ", &r.ShareRXZ, ro);
      m.MemberFloat(u"ShareRY", &r.ShareRY, ro);
      m.MemberFloat(u"ShareScale", &r.ShareScale, ro);
      m.MemberFloat(u"ShareTX", &r.ShareTX, ro);
      m.MemberFloat(u"ShareTY", &r.ShareTY, ro);
      m.MemberFloat(u"ShareTZ", &r.ShareTZ, ro);
      // The visitor works on the enum through an int32 pointer, so Axis and RotateMode must remain
      // 4-byte enums. Read relies on the same size, taking them straight from the stream where
      // Write stores an int32.
      m.MemberEnum(u"Axis", reinterpret_cast<std::int32_t*>(&r.Axis), kAxisNames, 8, ro);
      m.MemberEnum(u"RotateMode", reinterpret_cast<std::int32_t*>(&r.RotateMode), kRotateModeNames, 4, ro);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

// Up to 128 without the look and up directions; a repeated bone keeps the
// setting read first.
struct TLookAts {
  using Map = std::map<WString, P::CLookAtSetting>;
  static Result Read(CIoStream& s, Map& v, std::int32_t version) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    // An empty bone name (4), two axes (8), five floats (20) and a one-byte flag make 33. The two
    // directions of three floats each add 24, which gives 57 from version 129.
    QV_TRY(CheckStreamCount(s, n, version <= 128 ? 33 : 57));
    for (std::uint64_t i = 0; i < n; ++i) {
      WString bone;
      // A new setting for each bone, so that up to version 128 the two directions keep the
      // defaults of CLookAtSetting and not those of the bone before.
      P::CLookAtSetting a;
      QV_TRY(ReadWString(s, bone));
      QV_TRY(ReadValue(s, a.LookAxis));
      QV_TRY(ReadValue(s, a.LockAxis));
      for (float* f : {&a.UpConstraint, &a.DownConstraint, &a.LeftConstraint, &a.RightConstraint, &a.DefaultWeight})
        QV_TRY(ReadValue(s, *f));
      QV_TRY(StreamReadBool(s, a.ReferenceParent));
      if (version > 128) {
        QV_TRY(ReadValue(s, a.m_vLookDir));
        QV_TRY(ReadValue(s, a.m_vUp));
      }
      // The last argument is what keeps the setting read first. Only a negative result ends the
      // load, so a repeated bone does not make the stream count as damaged. Its values have been
      // read by then, which leaves the stream at the next entry.
      const Result r = InsertOrAssign(v, bone, a, false);
      if (r < 0) return r;
    }
    return QV_OK;
  }
  static Result Write(CIoStream& s, const Map& v) {
    QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(v.size())));
    for (const auto& [bone, a] : v) {
      QV_TRY(WriteWString(s, bone));
      QV_TRY(WriteValue<std::int32_t>(s, a.LookAxis));
      QV_TRY(WriteValue<std::int32_t>(s, a.LockAxis));
      for (float f : {a.UpConstraint, a.DownConstraint, a.LeftConstraint, a.RightConstraint, a.DefaultWeight})
        QV_TRY(WriteValue(s, f));
      QV_TRY(WriteBool8(s, a.ReferenceParent));
      QV_TRY(WriteValue(s, a.m_vLookDir));
      QV_TRY(WriteValue(s, a.m_vUp));
    }
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, Map* v, bool ro) {
    BeginShownGroup(m, n);
    for (auto& [bone, a] : *v) {
      BeginShownGroup(m, bone);
      // The constraints are shown left, right, up, down but stored up, down, left, right. The
      // order here is free; that in Read and Write is the file's.
      m.MemberEnum(u"LookAxis", reinterpret_cast<std::int32_t*>(&a.LookAxis), kAxisNames, 8, ro);
      m.MemberEnum(u"LockAxis", reinterpret_cast<std::int32_t*>(&a.LockAxis), kAxisNames, 8, ro);
      m.MemberFloat(u"LeftConstraint", &a.LeftConstraint, ro);
      m.MemberFloat(u"RightConstraint", &a.RightConstraint, ro);
      m.MemberFloat(u"UpConstraint", &a.UpConstraint, ro);
      m.MemberFloat(u"DownConstraint", &a.DownConstraint, ro);
      m.MemberFloat(u"DefaultWeight", &a.DefaultWeight, ro);
      m.MemberBool(u"ReferenceParent", &a.ReferenceParent, ro);
      // Only the address of x is handed over, so the visitor depends on y and z following it
      // directly in the vector.
      m.MemberVector3(u"m_vLookDir", &a.m_vLookDir.x, ro);
      m.MemberVector3(u"m_vUp", &a.m_vUp.x, ro);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

// Rows added after those the member holds.
struct TFacialSubstances {
  using List = std::vector<P::CFacialSubstanceSetting>;
  // Adds to what it is given and never clears it, which is why ReadOlderSubstanceGroups passes a
  // new list for each group.
  static Result Read(CIoStream& s, List& rows) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    // The smallest row: an empty name (4), the 8-byte id and two values of four floats (32), 44
    // bytes in all.
    QV_TRY(CheckStreamCount(s, n, 4 + 8 + 32));
    for (std::uint64_t i = 0; i < n; ++i) {
      P::CFacialSubstanceSetting row;
      QV_TRY(ReadWString(s, row.SourceName));
      QV_TRY(ReadValue(s, row.SubstanceID));
      // The maximum is stored before the minimum, though Describe shows the minimum first. Read
      // and Write have to keep this order together.
      QV_TRY(ReadValue(s, row.MaxSubstanceValue));
      QV_TRY(ReadValue(s, row.MinSubstanceValue));
      QV_TRY(PushBack(rows, row));
    }
    return QV_OK;
  }
  static Result Write(CIoStream& s, const List& v) {
    QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(v.size())));
    for (const P::CFacialSubstanceSetting& r : v) {
      QV_TRY(WriteWString(s, r.SourceName));
      QV_TRY(WriteValue(s, r.SubstanceID));
      QV_TRY(WriteValue(s, r.MaxSubstanceValue));
      QV_TRY(WriteValue(s, r.MinSubstanceValue));
    }
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, List* v, bool ro) {
    BeginShownGroup(m, n);
    std::int32_t i = 0;
    for (P::CFacialSubstanceSetting& r : *v) {
      m.BeginListItem(i++);
      m.EnterGroup();
      m.MemberString(u"SourceName", &r.SourceName, ro);
      m.MemberUInt64(u"SubstanceID", &r.SubstanceID, ro);
      ReportFloat4(m, u"MinSubstanceValue", r.MinSubstanceValue);
      ReportFloat4(m, u"MaxSubstanceValue", r.MaxSubstanceValue);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

// One preset's meshes and their material names; a mesh already there
// keeps its names.
Result ReadPresetMaterialGroup(CIoStream& s, std::map<P::EPresetMaterial, P::MeshMaterialMap>& presets,
                               P::EPresetMaterial key) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  // A mesh takes at least 8 bytes, its name's length and its count of materials; below, each
  // material name takes at least 4. The two counts are checked apart, the inner one before the
  // list of names is sized.
  QV_TRY(CheckStreamCount(s, n, 8));
  for (std::uint64_t i = 0; i < n; ++i) {
    WString mesh;
    std::vector<WString> names;
    QV_TRY(ReadWString(s, mesh));
    std::uint64_t m = 0;
    QV_TRY(StreamReadCount(s, m));
    QV_TRY(CheckStreamCount(s, m, 4));
    QV_TRY(detail::Resize(names, m, WString()));
    for (WString& name : names) QV_TRY(ReadWString(s, name));
    P::MeshMaterialMap* meshes = nullptr;
    try {
      // Looked up inside the loop, so a preset stored with no meshes gets no entry in the map. The
      // subscript creates the entry at the first mesh and can throw; the throw is turned into a
      // Result like the other failures here.
      meshes = &presets[key];
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    // The false keeps the names of a mesh already present. When a preset occurs twice in a stream,
    // its second group therefore adds new meshes and changes none of the earlier ones.
    const Result r = SetWStringMapVector(*meshes, mesh, names, false);
    if (r < 0) return r;
  }
  return QV_OK;
}

// Presets by key (Body to Nail; another key is damage).
struct TPresetMaterials {
  using Map = std::map<P::EPresetMaterial, P::MeshMaterialMap>;
  static Result Read(CIoStream& s, Map& v) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 8));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::int32_t key = 0;
      QV_TRY(ReadValue(s, key));
      // Tested while still a plain number, before the cast, so that no value outside the enum
      // becomes a key. Presets read before the bad one remain in the member.
      if (key < P::Body || key > P::Nail) return QV_E_BAD_DATA;
      QV_TRY(ReadPresetMaterialGroup(s, v, static_cast<P::EPresetMaterial>(key)));
    }
    return QV_OK;
  }
  static Result Write(CIoStream& s, const Map& v) {
    // The general map writer stores the key in the enum's own size, while Read takes an int32. The
    // assertion ties the two together.
    static_assert(sizeof(P::EPresetMaterial) == 4);
    return StreamWriteMap(s, v);
  }
  static void Describe(IMemberVisitor& m, const WString& n, Map* v, bool ro) {
    BeginShownGroup(m, n);
    for (auto& [key, meshes] : *v) {
      // The key of a map is const, so the visitor gets a copy, as it does for the mesh name below.
      // A change made to either copy would not reach the map.
      std::int32_t preset = key;
      m.MemberEnum(u"Preset", &preset, kPresetNames, 4, ro);
      m.EnterGroup();
      for (auto& [mesh, names] : meshes) {
        WString meshName = mesh;
        m.MemberString(u"Mesh", &meshName, ro);
        m.EnterGroup();
        for (WString& name : names) m.MemberString(u"MaterialName", &name, ro);
        m.LeaveGroup();
      }
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

// A map of 4-byte keys to lists of 32-bit values: loading drops what it
// reads and empties the member.
using IntLists = std::map<std::int32_t, std::vector<std::uint32_t>>;
struct TIntLists : TStoredMap<IntLists> {
  // The lists have to be read although they are not kept, because the stream must move past them
  // to the next member. The member is emptied only after that succeeds; a failed read leaves it as
  // it was.
  static Result Read(CIoStream& s, IntLists& v) {
    IntLists dropped;
    QV_TRY(StreamReadMap(s, dropped));
    v.clear();
    return QV_OK;
  }
};

// Replaced whole when read.
struct TBoneParents : TStoredMap<std::map<WString, WString>> {
  // Read into a map of its own and moved over at the end, so bones missing from the stream
  // disappear from the member, and a failed read changes nothing.
  static Result Read(CIoStream& s, std::map<WString, WString>& v) {
    std::map<WString, WString> parents;
    QV_TRY(StreamReadMap(s, parents));
    v = std::move(parents);
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, std::map<WString, WString>* v, bool ro) {
    BeginShownGroup(m, n);
    for (auto& [bone, parent] : *v) {
      WString b = bone;
      m.MemberString(u"Bone", &b, ro);
      m.EnterGroup();
      m.MemberString(u"Parent", &parent, ro);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

// A repeated index keeps the entry read last.
struct TMaterialInfos : TStoredMap<std::map<std::uint32_t, P::CMaterialInfo>> {
  static Result Read(CIoStream& s, std::map<std::uint32_t, P::CMaterialInfo>& v) {
    // Entries go through SetMaterialInfoEntry with true, so a later one replaces an earlier one of
    // the same index. The inherited Read would keep the first. ReadOlderMaterialInfo passes true
    // as well, so both layouts treat a repeated index alike.
    return StreamReadEntries<std::uint32_t, P::CMaterialInfo>(
        s, [&](std::uint32_t index, const P::CMaterialInfo& info) { return SetMaterialInfoEntry(v, index, info, true); });
  }
  static void Describe(IMemberVisitor& m, const WString& n, std::map<std::uint32_t, P::CMaterialInfo>* v, bool ro) {
    BeginShownGroup(m, n);
    for (auto& entry : *v) {
      P::CMaterialInfo& info = entry.second;
      m.MemberString(u"Mesh Name", &info.MeshName, ro);
      m.EnterGroup();
      for (WString& name : info.MaterialNames) m.MemberString(u"Material Name", &name, ro);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

// Shared by the current neck map and the older block that holds the body neck alone, so that both
// take a list of points in the same form.
Result ReadUvPoints(CIoStream& s, std::set<CUvPoint>& points) { return TStreamCodec<std::set<CUvPoint>>::Read(s, points); }

// Points by neck (BodyNeck or HeadNeck; another is damage); a neck already
// there keeps its points.
struct TNeckDeforms {
  using Map = std::map<P::ENeckType, std::set<CUvPoint>>;
  static Result Read(CIoStream& s, Map& v) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 8));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::int32_t type = 0;
      std::set<CUvPoint> points;
      QV_TRY(ReadValue(s, type));
      // Checked before the points are read and before the cast, so an unknown neck ends the load
      // without adding an entry.
      if (type != P::BodyNeck && type != P::HeadNeck) return QV_E_BAD_DATA;
      QV_TRY(ReadUvPoints(s, points));
      const Result r = SetNeckDeformEntry(v, static_cast<P::ENeckType>(type), points, false);
      if (r < 0) return r;
    }
    return QV_OK;
  }
  static Result Write(CIoStream& s, const Map& v) {
    static_assert(sizeof(P::ENeckType) == 4);
    return StreamWriteMap(s, v);
  }
  // Shown as the older tools show it: the sample group and each neck's
  // group are opened and not entered.
  static void Describe(IMemberVisitor& m, const WString& n, Map* v, bool) {
    // This group is begun but not entered, and neither are those of the necks, so the single
    // LeaveGroup at the end answers the one EnterGroup made for UvSampleGroup. Entering another
    // here would need a LeaveGroup of its own.
    m.BeginGroup(n);
    BeginShownGroup(m, u"UvSampleGroup");
    for (auto& [type, points] : *v) {
      m.BeginGroup(type == P::BodyNeck ? u"BodyNeck" : type == P::HeadNeck ? u"HeadNeck" : u"Neck");
      for (const CUvPoint& p : points) ReportPoint(m, u"Point", p.U, p.V);
    }
    m.LeaveGroup();
  }
};

// Read and dropped; the file keeps the slot empty.
struct TDroppedMatrices {
  static Result Read(CIoStream& s, std::map<WString, CMatrix4<float>>&) {
    std::map<WString, CMatrix4<float>> dropped;
    return StreamReadWStringMatrixMap(s, dropped);
  }
  // The count of 0 is still written because Read expects a map at this place. Without it the eye
  // bone lists that follow would be read from the wrong position.
  static Result Write(CIoStream& s, const std::map<WString, CMatrix4<float>>&) { return StreamWriteUInt32(s, 0); }
  static void Describe(IMemberVisitor&, const WString&, std::map<WString, CMatrix4<float>>*, bool) {}
};

// ---- blocks of older layouts

// Up to 118: foot and hand contact names, the spring bones (from 101), the
// naked transforms and (from 109) the naked neutral ones, which are the
// naked ones before.
Result ReadOlderFloorContacts(CIoStream& s, P& p, std::int32_t v) {
  // a and b are the foot and hand names, t1 and t2 their naked transforms, t3 and t4 their naked
  // neutral ones. The stream holds them in just this order, with the spring bones between the
  // names and the transforms.
  std::vector<WString> a, b;
  std::vector<CTransform<float>> t1, t2, t3, t4;
  QV_TRY(StreamReadWStringVector(s, a));
  QV_TRY(StreamReadWStringVector(s, b));
  if (v >= 101) QV_TRY(StreamReadWStringVector(s, p.SpringBones));
  QV_TRY(StreamReadTransformVector(s, t1));
  QV_TRY(StreamReadTransformVector(s, t2));
  if (v >= 109) {
    QV_TRY(StreamReadTransformVector(s, t3));
    QV_TRY(StreamReadTransformVector(s, t4));
  } else {
    t3 = t1;
    t4 = t2;
  }
  // A neutral list matches a naked one only by position, so if either pair differs in length both
  // are replaced by the naked lists. After this t3 is as long as t1 and t4 as long as t2, and the
  // one length check below covers all four for the loops.
  if (t3.size() != t1.size() || t4.size() != t2.size()) {
    t3 = t1;
    t4 = t2;
  }
  // Every name needs its transforms; a block that lacks them is damaged.
  if (t1.size() < a.size() || t2.size() < b.size()) return QV_E_BAD_DATA;
  // Feet come first and hands after them: with 2 foot names and 1 hand name, records 0 and 1 are
  // feet and record 2 is the hand. Transforms beyond the number of names are left out.
  std::vector<CFloorContactBoneData> records(a.size() + b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    records[i].Name = a[i];
    records[i].NakedNeutral = t3[i];
    records[i].Naked = t1[i];
    records[i].ContactFlags = CFloorContactBoneData::kFootContact;
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    CFloorContactBoneData& r = records[a.size() + j];
    r.Name = b[j];
    r.NakedNeutral = t4[j];
    r.Naked = t2[j];
    r.ContactFlags = CFloorContactBoneData::kHandContact;
  }
  // The records are put in only when the whole block has been read and checked. They replace the
  // earlier list, even when there are no names at all.
  p.FloorContactData = std::move(records);
  return QV_OK;
}

// Up to 105: groups of substance rows, of which the first is kept.
Result ReadOlderSubstanceGroups(CIoStream& s, P& p, std::int32_t) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 4));
  // Groups after the first are read in full and dropped, since the next member begins only behind
  // the last one. With no groups the member stays as it was.
  for (std::uint64_t g = 0; g < n; ++g) {
    std::vector<P::CFacialSubstanceSetting> group;
    QV_TRY(TFacialSubstances::Read(s, group));
    if (g == 0) p.FacialSubstanceSettings = std::move(group);
  }
  return QV_OK;
}

// 105 to 125: the face preset, then the body one.
Result ReadOlderPresets(CIoStream& s, P& p, std::int32_t) {
  // These two groups have no key in front of them, so the order of the calls alone decides which
  // preset each belongs to.
  QV_TRY(ReadPresetMaterialGroup(s, p.AvatarPresetMaterial, P::Face));
  return ReadPresetMaterialGroup(s, p.AvatarPresetMaterial, P::Body);
}

// 110 to 121: the body neck's points alone.
Result ReadOlderNeckPoints(CIoStream& s, P& p, std::int32_t) {
  std::set<CUvPoint> points;
  QV_TRY(ReadUvPoints(s, points));
  // An empty set adds no entry, so the map does not gain a body neck without points.
  if (points.empty()) return QV_OK;
  const Result r = SetNeckDeformEntry(p.NeckDeformData, P::BodyNeck, points, false);
  return r < 0 ? r : QV_OK;
}

// No count precedes these names in the stream, so the fixed number is itself part of the old
// layout. The unused parameters give the function the same form as the other older blocks.
Result SkipEightNames(CIoStream& s, P&, std::int32_t) { return SkipWString(s, 8); }
Result SkipSixteenNames(CIoStream& s, P&, std::int32_t) { return SkipWString(s, 16); }

// 116: a map of 4-byte keys to names, dropped.
Result SkipIndexedNames(CIoStream& s, P&, std::int32_t) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  // The smallest entry is 8 bytes: the 4-byte key and the length of an empty name.
  QV_TRY(CheckStreamCount(s, n, 8));
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint32_t dropped = 0;
    QV_TRY(ReadValue(s, dropped));
    QV_TRY(SkipWString(s));
  }
  return QV_OK;
}

// 117 to 123: a dropped value before each material name.
Result ReadOlderMaterialInfo(CIoStream& s, P& p, std::int32_t) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  // An entry takes at least 12 bytes: the index, the mesh name's length and the count of names.
  // Inside it, each name takes at least 8, as a 4-byte value stands before its length.
  QV_TRY(CheckStreamCount(s, n, 12));
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint32_t index = 0;
    P::CMaterialInfo info;
    QV_TRY(ReadValue(s, index));
    QV_TRY(ReadWString(s, info.MeshName));
    std::uint64_t m = 0;
    QV_TRY(StreamReadCount(s, m));
    QV_TRY(CheckStreamCount(s, m, 8));
    for (std::uint64_t k = 0; k < m; ++k) {
      std::uint32_t dropped = 0;
      WString name;
      QV_TRY(ReadValue(s, dropped));
      QV_TRY(ReadWString(s, name));
      QV_TRY(PushBack(info.MaterialNames, name));
    }
    // The entry is stored once all its names have been read, so a damaged one is not added in
    // part; the entries before it stay.
    QV_TRY(SetMaterialInfoEntry(p.MaterialInfo, index, info, true));
  }
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- floor contacts

Result CFloorContactBoneData::Load(CIoStream& stream) {
  std::int32_t major = 0, minor = 0;
  QV_TRY(ReadValue(stream, major));
  QV_TRY(ReadValue(stream, minor));
  // Computed in 64 bits because both numbers come from the stream, and a large major times 100
  // would overflow 32. Major 1 and minor 30 give 130. Once the upper limit has been checked, the
  // value is narrowed again for SetClassVersion.
  const std::int64_t version = static_cast<std::int64_t>(major) * 100 + minor;
  if (version > GetClassVersion()) return kNewerVersion;
  QV_TRY(stream.SetClassVersion(&GetRtti(), static_cast<std::int32_t>(version)));
  QV_TRY(ReadWString(stream, Name));
  QV_TRY(ReadTransform(stream, NakedNeutral));
  QV_TRY(ReadTransform(stream, Naked));
  return ReadValue(stream, ContactFlags);
}

// Writes the class's current version, whatever version the record was loaded from, and then the
// members in the order Load reads them. The least size used in TFloorContacts::Read counts these
// same parts.
Result CFloorContactBoneData::Save(CIoStream& stream) const {
  QV_TRY(WriteValue<std::int32_t>(stream, GetRtti().MajorVersion));
  QV_TRY(WriteValue<std::int32_t>(stream, GetRtti().MinorVersion));
  QV_TRY(WriteWString(stream, Name));
  QV_TRY(WriteValue(stream, NakedNeutral));
  QV_TRY(WriteValue(stream, Naked));
  return WriteValue(stream, ContactFlags);
}

// ---------------------------------------------------------------- profile

// In stored order. Members came in by class version as their Since says;
// the blocks of older layouts stand where they were. Shown in the order of
// the older tools: the floor contacts after the name lists, the neck
// points after the presets; the mesh names, index map and the slots kept
// empty are not shown.
const TFieldTable<CAvatarProfile>& CAvatarProfile::Fields() {
  // Built once, at the first call. Where a member changed its form, the Until of the old entry and
  // the Since of the new one must meet without gap or overlap: version 105 reads the substance
  // groups and 106 the single list. An overlap would read the place twice, and a gap would leave
  // its bytes to the next member. Hidden and Show split one member into a stored and a shown
  // place. A new stored member needs a Since above 130 and a raised class version, or streams of
  // version 130 would be read out of step.
  static const TFieldTable<P> table(u"CAvatarProfile Member", {
      Dropped<P, std::uint64_t>().Until(118),
      OlderValue<&P::Version, 0x10000u>().Until(106),
      Field<&P::Version>(u"Version").Since(107),
      Field<&P::Generation>(u"Generation"),
      Field<&P::GenerationName>(u"GenerationName"),
      Field<&P::RootBoneName>(u"RootBoneName"),
      Field<&P::HipBoneName>(u"HipBoneName"),
      Field<&P::UpperTeethBoneName>(u"UpperTeethBoneName").Since(103),
      Field<&P::LowerTeethBoneName>(u"LowerTeethBoneName").Since(103),
      Field<&P::TongueBoneName>(u"TongueBoneName").Since(104),
      Field<&P::SkinMaterialKeyword>(u"SkinMaterialKeyword"),
      Dropped<P, WString>().Until(122),
      Dropped<P, WString>().Until(121),
      Dropped<P, std::vector<WString>, TNames>().Since(122).Until(122),
      Field<&P::BodyMeshName>(u"BodyMeshName"),
      Field<&P::FaceSubstancePath>(u"FaceSubstancePath"),
      OlderBlock<&SkipEightNames>().Until(118),
      Field<&P::FloorContactData, TFloorContacts>(u"FloorContactData").Since(119).Hidden(),
      Field<&P::SpringBones, TNames>(u"SpringBones").Since(119),
      OlderBlock<&ReadOlderFloorContacts>().Until(118),
      Field<&P::UnusedBones, TNames>(u"UnusedBones"),
      Show<&P::ExtendBones, TNames>(u"ExtendBones"),
      Show<&P::FloorContactData, TFloorContacts>(u"FloorContactData"),
      Field<&P::MeshNameList, TNames>(u"MeshNameList").Since(102).Hidden(),
      Field<&P::AxisConvertMap, TAxisConverts>(u"AxisConvertMap"),
      Field<&P::HikMap, THikIds>(u"HikMap"),
      Field<&P::RollBoneSettings, TRollBones>(u"RollBoneSettings"),
      Field<&P::LookAtMap, TLookAts>(u"LookAtMap"),
      Field<&P::FacialSubstanceSettings, TFacialSubstances>(u"FacialSubstanceSettings").Since(106),
      OlderBlock<&ReadOlderSubstanceGroups>().Until(105),
      Field<&P::AvatarPresetMaterial, TPresetMaterials>(u"AvatarPresetMaterial").Since(126),
      OlderBlock<&ReadOlderPresets>().Since(105).Until(125),
      Field<&P::IntListMap, TIntLists>(u"IntListMap").Since(108).Hidden(),
      OlderBlock<&ReadOlderNeckPoints>().Since(110).Until(121),
      Show<&P::NeckDeformData, TNeckDeforms>(u"NeckDeformData"),
      Field<&P::BoneParentMap, TBoneParents>(u"BoneParentMap").Since(111),
      Field<&P::EyesMaterials, TNameGroup<kBone>>(u"EyesMaterials").Since(112),
      Field<&P::TeethMaterials, TNameGroup<kBone>>(u"TeethMaterials").Since(112),
      Unused<P, WString>().Since(113),
      Unused<P, WString>().Since(113),
      Field<&P::UpperSkinBoneList, TNameGroup<kBone>>(u"UpperSkinBoneList").Since(114),
      Field<&P::LowerSkinBoneList, TNameGroup<kBone>>(u"LowerSkinBoneList").Since(114),
      Field<&P::ShoesSkinBoneList, TNameGroup<kBone>>(u"ShoesSkinBoneList").Since(114),
      Field<&P::GlovesSkinBoneList, TNameGroup<kBone>>(u"GlovesSkinBoneList").Since(114),
      Field<&P::ExtendBones, TNames>(u"ExtendBones").Since(128).Hidden(),
      OlderBlock<&SkipSixteenNames>().Since(115).Until(118),
      OlderBlock<&SkipIndexedNames>().Since(116).Until(116),
      Field<&P::MaterialInfo, TMaterialInfos>(u"MaterialInfo").Since(124),
      OlderBlock<&ReadOlderMaterialInfo>().Since(117).Until(123),
      Field<&P::IndexedNameMap, TStoredMap<std::map<std::int32_t, WString>>>(u"IndexedNameMap").Since(120).Hidden(),
      Unused<P, IntLists, TStoredMap<IntLists>>().Since(121),
      Field<&P::NeckDeformData, TNeckDeforms>(u"NeckDeformData").Since(122).Hidden(),
      Field<&P::TongueMeshName>(u"TongueMeshName").Since(125),
      Field<&P::NameMatrixMap, TDroppedMatrices>(u"NameMatrixMap").Since(127).Hidden(),
      Group<P>(u"Eye Bone List"),
      Field<&P::LeftEyeBones, TAddedNameGroup<kBoneName>>(u"Left Eye Bone").Since(130),
      Field<&P::RightEyeBones, TAddedNameGroup<kBoneName>>(u"Right Eye Bonee").Since(130),
      GroupEnd<P>(),
  });
  return table;
}

}  // namespace QV
