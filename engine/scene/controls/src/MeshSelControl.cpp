/*
 * Copies, loads, saves and describes a selection held as a bit array plus two enum values, with
 * the base class's part handled first in copying and in the stream. Save writes a single layout,
 * while Load also accepts older ones and reduces them to the same three members. The read order in
 * Load therefore has to stay in step with Save.
 */
#include "qv/scenecontrols/MeshSelControl.h"

#include <cstdio>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CMeshSelControl::~CMeshSelControl() = default;

Result CMeshSelControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMeshSelControl>(out); }

Result CMeshSelControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CMeshSelControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CMeshSelControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself ends here, after the base class has had its turn.
  if (t == this) return QV_OK;
  t->SelectionType = SelectionType;
  t->SelectionFunction = SelectionFunction;
  t->MeshSelectionList = MeshSelectionList;
  return QV_OK;
}

Result CMeshSelControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  // Streams up to 301 carry a class version and the bits only, so type and function keep the
  // values they had before the call.
  if (StreamVersion(stream) <= 301) {
    QV_TRY(ReadClassVersion(rtti::CMeshSelControl, stream));
    return MeshSelectionList.Load(stream, StreamBytesLeft(stream));
  }
  const std::int32_t v = StoredClassVersion(stream, rtti::CMeshSelControl);
  // Class versions up to 200 lack both enum values and go straight to the bits.
  if (v > 200) {
    QV_TRY(ReadI32(stream, SelectionType));
    QV_TRY(ReadI32(stream, SelectionFunction));
  }
  if (v != 201) return MeshSelectionList.Load(stream, StreamBytesLeft(stream));
  // Two selections, faces first and vertices second; the type picks one.
  CBitArray faces, vertices;
  // Both arrays are read whatever the type is, so that the stream ends up past them. With a type
  // of 1 the faces are kept and the vertices dropped; a type other than 0 or 1 fails.
  QV_TRY(faces.Load(stream, StreamBytesLeft(stream)));
  QV_TRY(vertices.Load(stream, StreamBytesLeft(stream)));
  if (SelectionType == SELECT_BY_FACE)
    MeshSelectionList = faces;
  else if (SelectionType == SELECT_BY_VERTEX)
    MeshSelectionList = vertices;
  else
    return QV_E_BAD_DATA;
  return QV_OK;
}

// The order is type, function, bits, which is what Load expects for class versions above 201.
Result CMeshSelControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, SelectionType));
  QV_TRY(WriteValue(stream, SelectionFunction));
  return MeshSelectionList.Save(stream);
}

void CMeshSelControl::DescribeMembers(IMemberVisitor& visitor) {
  // The position in each table is the enum's numeric value, so a new enum value needs its name at
  // the same index and a larger count below.
  static const WString kTypes[] = {u"SELECT_BY_VERTEX", u"SELECT_BY_FACE"};
  static const WString kFunctions[] = {u"NONE", u"FOR_GROUP_PICKING"};
  visitor.BeginGroup(u"CMeshSelControl Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"Selection Type", &SelectionType, kTypes, 2, false);
  visitor.MemberEnum(u"Selection Function", &SelectionFunction, kFunctions, 2, false);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Mesh Selection List");
  visitor.EnterGroup();
  for (std::uint32_t i = 0; i < MeshSelectionList.GetBitCount(); ++i) {
    // The longest title, [4294967295], takes 12 characters and a terminator, so 16 is enough.
    char title[16];
    std::snprintf(title, sizeof title, "[%u]", i);
    visitor.MemberText(WString(title, title + std::char_traits<char>::length(title)),
                       MeshSelectionList.Test(i) ? u"True" : u"False");
  }
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CMeshSelControl::GetMemorySize() const {
  // Adds 4 bytes for each word of the bit array to the object's own size.
  return CDataControl::GetMemorySize() + sizeof(CMeshSelControl) - sizeof(CDataControl) + 4ull * MeshSelectionList.GetWordCount();
}

}  // namespace QV
