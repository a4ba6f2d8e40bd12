/*
 * Stores, copies, reports and measures two kinds of character-creation record: hair vertices with
 * their pose matrices, and spring nodes with their control parameters. In both, the CCustomData
 * part goes first when copying and saving, and its members are reported last. Save writes the
 * newest layout without conditions, while LoadOwnPart branches on the stored version and the
 * legacy flag, so a change to one must be matched in the other. The stream holds no field names;
 * the order of reads and writes is the format. QV_TRY passes on the first failure, which leaves
 * the members handled before it already changed.
 */
#include "qv/charcreate/HairSpringData.h"

#include <new>
#include <string>

#include "RecordParts.h"
#include "qv/character/CustomDataIo.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using namespace charcreate;

Result StreamWriteMatrixList(CIoStream& stream, const std::vector<CMatrix4<float>>& list) {
  return StreamWriteMatrixVector(stream, list);
}

// Signed lists go through the unsigned reader, so both kinds share one stored form and one set of
// checks.
Result StreamReadInt32Vector(CIoStream& stream, std::vector<std::int32_t>& list) {
  return StreamReadUInt32Vector(stream, list);
}

// Takes the same path as StreamReadInt32Vector, so both accept and refuse the same input.
Result StreamReadInt32VectorUnguarded(CIoStream& stream, std::vector<std::int32_t>& list) {
  return StreamReadInt32Vector(stream, list);
}

// ---------------------------------------------------------------- hair data

Result CHairData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CHairData>(out); }

// Copies through the copy constructor. The output is emptied first, so a caller that gets an error
// never sees an old object in it.
Result CHairData::Clone(CPointer<CBase>& out) const {
  out.Reset();
  CPointer<CHairData> copy;
  try {
    copy = new CHairData(*this);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // A buffer that could not be copied shows up as a differing element count rather than as an
  // exception, so the counts are compared before the copy is handed out. With 500 hair vertices
  // here and 0 in the copy, the clone is dropped and reported as out of memory.
  if (copy->HairXyz.GetCount() != HairXyz.GetCount() || copy->WorldHairXyz.GetCount() != WorldHairXyz.GetCount())
    return QV_E_OUT_OF_MEMORY;
  out = copy.Get();
  return QV_OK;
}

Result CHairData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CHairData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // CopyVectorBuffer does nothing when both sides share their storage, so copying an object onto
  // itself passes through here without a special case. The matrix lists have no such helper and
  // are guarded by the test below.
  QV_TRY(CopyVectorBuffer(HairXyz, t->HairXyz));
  QV_TRY(CopyVectorBuffer(WorldHairXyz, t->WorldHairXyz));
  if (t != this) {
    t->BonePose = BonePose;
    t->SkinPose = SkinPose;
  }
  t->HairOffset = HairOffset;
  t->UpdateOnce = UpdateOnce;
  return QV_OK;
}

QV_LOAD_PARTS(CHairData, CCustomData)

Result CHairData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool legacy) {
  // The transform and the two vertex buffers are present in every version; the version tests start
  // after them. A stored count of 0 leaves a buffer with the contents it had.
  QV_TRY(ReadValue(stream, HairOffset));
  QV_TRY(ReadVectorBuffer(stream, HairXyz));
  QV_TRY(ReadVectorBuffer(stream, WorldHairXyz));
  // Three layouts meet here. A non-legacy record, or a legacy one from 202 on, stores both pose
  // lists; legacy 201 stores the bone poses alone; legacy records of other versions store neither,
  // and both lists stay as they were.
  if (!legacy || version >= 202) {
    QV_TRY(StreamReadMatrixVector(stream, BonePose));
    QV_TRY(StreamReadMatrixVector(stream, SkinPose));
  } else if (version == 201) {
    // The skin poses came later: one identity per bone pose.
    QV_TRY(StreamReadMatrixVector(stream, BonePose));
    try {
      // Keeps the two lists equally long: with SkinPose empty, 3 bone poses give 3 identity
      // matrices. Resizing fills just the added slots, so entries already in SkinPose are not
      // overwritten.
      SkinPose.resize(BonePose.size(), CMatrix4<float>::Identity());
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // The flag byte exists from 203 on. Reading it from an older record would take a byte that
  // belongs to whatever follows, so the member is set to false instead.
  if (version < 203) {
    UpdateOnce = false;
    return QV_OK;
  }
  return ReadBool8(stream, UpdateOnce);
}

// Mirrors the newest branch of LoadOwnPart: both pose lists and the flag are written whatever
// version the object was loaded from.
Result CHairData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, HairOffset));
  QV_TRY(WriteVectorBuffer(stream, HairXyz));
  QV_TRY(WriteVectorBuffer(stream, WorldHairXyz));
  QV_TRY(StreamWriteMatrixList(stream, BonePose));
  QV_TRY(StreamWriteMatrixList(stream, SkinPose));
  return WriteBool8(stream, UpdateOnce);
}

namespace {

// The matrices are reported in place, so the list must not be resized while the visitor still uses
// what it was given.
void ReportMatrixList(IMemberVisitor& visitor, const WString& name, std::vector<CMatrix4<float>>& list) {
  visitor.BeginList(name, static_cast<std::int32_t>(list.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < list.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    ReportMatrix(visitor, u"", list[i]);
  }
  visitor.LeaveGroup();
}

}  // namespace

void CHairData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CHairData Member");
  visitor.EnterGroup();
  ReportMatrix(visitor, u"HairOffset", HairOffset);
  ReportVectorBuffer(visitor, u"HairXYZ", HairXyz);
  ReportVectorBuffer(visitor, u"WorldHairXYZ", WorldHairXyz);
  ReportMatrixList(visitor, u"BonePose", BonePose);
  ReportMatrixList(visitor, u"SkinPose", SkinPose);
  visitor.MemberBool(u"UpdateOnce", &UpdateOnce, false);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// Counts 12 bytes per vector and 64 per matrix on top of the fixed part. For example, 10 hair
// vertices, 10 world vertices and 2 matrices in each pose list add 240 + 256 = 496 bytes.
std::uint64_t CHairData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 64 + 1 + 64 + (HairXyz.GetCount() + WorldHairXyz.GetCount()) * 12 +
         (BonePose.size() + SkinPose.size()) * 64;
}

// ---------------------------------------------------------------- spring data

Result CSpringCtrlData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSpringCtrlData>(out); }

// CloneByCopy may throw while the nested lists are copied; the exception is turned into a result
// here, with the output emptied first.
Result CSpringCtrlData::Clone(CPointer<CBase>& out) const {
  try {
    return CloneByCopy(*this, out);
  } catch (const std::bad_alloc&) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
}

Result CSpringCtrlData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpringCtrlData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t != this) t->SpringData = SpringData;
  return QV_OK;
}

QV_LOAD_PARTS(CSpringCtrlData, CCustomData)

Result CSpringCtrlData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool legacy) {
  // Nodes are appended below, so the list is emptied first; without this a second load would add
  // to the first one's nodes.
  SpringData.clear();
  std::uint32_t nodes = 0;
  QV_TRY(ReadU32(stream, nodes));
  // The least a node can take is 25 bytes: 4 each for an empty name and the two list counts, 1 for
  // the flag and 12 for the three ratios. A count too large for the stream is refused before the
  // loop starts.
  QV_TRY(CheckStreamCount(stream, nodes, 25));
  for (std::uint32_t n = 0; n < nodes; ++n) {
    SpringNodeData node;
    QV_TRY(ReadWString(stream, node.NodeName));
    QV_TRY(StreamReadWStringVector(stream, node.ConnectedNodeNames));
    std::uint32_t params = 0;
    QV_TRY(ReadU32(stream, params));
    // Seven floats and two integers make 36 bytes. The group text is left out of this minimum
    // because records up to version 200 do not have it.
    QV_TRY(CheckStreamCount(stream, params, 36));
    for (std::uint32_t i = 0; i < params; ++i) {
      SpringControlParams p;
      // This stored order, with Mass before MaxAngle, must match the list in Save. DescribeMembers
      // shows the two the other way round, which has no effect on the stream.
      for (float* f : {&p.Gravity, &p.MaxLength, &p.K, &p.Damp, &p.Mass, &p.MaxAngle, &p.NotUsed})
        QV_TRY(ReadValue(stream, *f));
      QV_TRY(ReadI32(stream, p.MoveActivity));
      QV_TRY(ReadI32(stream, p.Type));
      // Up to version 200 no group is stored, and the text keeps the value a new
      // SpringControlParams gives it.
      if (version > 200) QV_TRY(ReadWString(stream, p.Group));
      node.SpringControlData.push_back(std::move(p));
    }
    if (!legacy && version > 201) {
      QV_TRY(ReadBool8(stream, node.Active));
    } else {
      // The older four-byte flag: on when its most significant byte is.
      std::uint8_t bytes[4] = {};
      QV_TRY(stream.Read(bytes, 4, 4));
      // Only the last of the four bytes counts: 00 00 00 01 reads as on, 01 00 00 00 as off.
      node.Active = bytes[3] != 0;
    }
    QV_TRY(ReadValue(stream, node.MassRatio));
    QV_TRY(ReadValue(stream, node.SpringRatio));
    QV_TRY(ReadValue(stream, node.DampRatio));
    // A node joins the list once it has been read completely, so a failure inside it leaves just
    // the whole nodes before it.
    SpringData.push_back(std::move(node));
  }
  return QV_OK;
}

// Writes the group text and the one-byte flag for every node, the form LoadOwnPart expects from a
// non-legacy record above version 201.
Result CSpringCtrlData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(SpringData.size())));
  for (const SpringNodeData& node : SpringData) {
    QV_TRY(WriteWString(stream, node.NodeName));
    QV_TRY(StreamWriteWStringVector(stream, node.ConnectedNodeNames));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(node.SpringControlData.size())));
    for (const SpringControlParams& p : node.SpringControlData) {
      for (float f : {p.Gravity, p.MaxLength, p.K, p.Damp, p.Mass, p.MaxAngle, p.NotUsed}) QV_TRY(WriteValue(stream, f));
      QV_TRY(WriteValue(stream, p.MoveActivity));
      QV_TRY(WriteValue(stream, p.Type));
      QV_TRY(WriteWString(stream, p.Group));
    }
    QV_TRY(WriteBool8(stream, node.Active));
    QV_TRY(WriteValue(stream, node.MassRatio));
    QV_TRY(WriteValue(stream, node.SpringRatio));
    QV_TRY(WriteValue(stream, node.DampRatio));
  }
  return QV_OK;
}

// The visitor receives addresses of the live members, so SpringData and its inner lists must keep
// their size during the walk. Every EnterGroup needs its LeaveGroup, or later members would be
// reported at the wrong depth.
void CSpringCtrlData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSpringCtrlData Members");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Spring Data");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < SpringData.size(); ++i) {
    SpringNodeData& node = SpringData[i];
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberString(u"NodeName", &node.NodeName, false);
    visitor.BeginGroup(u"Modify Data");
    visitor.EnterGroup();
    visitor.MemberBool(u"Active", &node.Active, false);
    visitor.MemberFloat(u"MassRatio", &node.MassRatio, false);
    visitor.MemberFloat(u"SpringRatio", &node.SpringRatio, false);
    visitor.MemberFloat(u"DampRatio", &node.DampRatio, false);
    visitor.LeaveGroup();
    visitor.BeginGroup(u"Cnnt Node Name");
    visitor.EnterGroup();
    for (std::size_t c = 0; c < node.ConnectedNodeNames.size(); ++c) {
      // Decimal digits are plain ASCII, so widening them one character at a time gives the right
      // text: index 12 becomes the label "12".
      const std::string digits = std::to_string(c);
      visitor.MemberString(WString(digits.begin(), digits.end()), &node.ConnectedNodeNames[c], false);
    }
    visitor.LeaveGroup();
    visitor.BeginGroup(u"Spring Control Data");
    visitor.EnterGroup();
    for (SpringControlParams& p : node.SpringControlData) {
      visitor.BeginListItem(0);  // every record is announced as item 0
      visitor.EnterGroup();
      visitor.MemberFloat(u"Gravity", &p.Gravity, false);
      visitor.MemberFloat(u"Max Length", &p.MaxLength, false);
      visitor.MemberFloat(u"K", &p.K, false);
      visitor.MemberFloat(u"Damp", &p.Damp, false);
      visitor.MemberFloat(u"Max Angle", &p.MaxAngle, false);
      visitor.MemberFloat(u"Mass", &p.Mass, false);
      visitor.MemberFloat(u"Not Used", &p.NotUsed, false);
      visitor.MemberInt(u"Move Activity", &p.MoveActivity, false);
      visitor.MemberInt(u"Type", &p.Type, false);
      visitor.MemberString(u"Group", &p.Group, false);
      visitor.LeaveGroup();
    }
    visitor.LeaveGroup();
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// An estimate that counts text at 2 bytes per character; a connected name of 5 characters adds 32
// + 10 = 42 bytes.
std::uint64_t CSpringCtrlData::GetMemorySize() const {
  std::uint64_t bytes = 24;
  for (const SpringNodeData& node : SpringData) {
    bytes += sizeof(SpringNodeData) + node.NodeName.size() * 2;
    for (const WString& name : node.ConnectedNodeNames) bytes += 32 + name.size() * 2;
    for (const SpringControlParams& p : node.SpringControlData) bytes += sizeof(SpringControlParams) + p.Group.size() * 2;
  }
  return CCustomData::GetMemorySize() + bytes;
}

}  // namespace QV
