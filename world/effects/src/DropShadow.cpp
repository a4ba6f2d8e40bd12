/*
 * Implements a spatial object that carries the settings of a drop shadow: an opacity, a colour, a
 * background flag and two matrices. It holds no object references of its own, so copying and
 * loading deal with plain values after the CSpatial part. LoadOwnPart and Save must keep the same
 * field order, since nothing in the record names a field.
 */
#include "qv/effects/DropShadow.h"

#include "WorldObjectSupport.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CDropShadowData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CDropShadowData>(out); }

Result CDropShadowData::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  return CSpatial::RelinkByName(root);
}

Result CDropShadowData::UpdateWorldBound() {
  // Only the centre follows the world matrix; the radius keeps its value.
  WorldBound.GetCenter() = WorldMatrix.GetTranslation();
  return QV_OK;
}

Result CDropShadowData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CDropShadowData* t = BaseCopiedTarget<CSpatial>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  t->Opacity = Opacity;
  t->Color = Color;
  t->BackGround = BackGround;
  t->Transform = Transform;
  t->RootRTS = RootRTS;
  return QV_OK;
}

QV_LOAD_PARTS(CDropShadowData, CSpatial)

Result CDropShadowData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  QV_TRY(ReadValue(stream, Opacity));
  QV_TRY(ReadValue(stream, Color));
  QV_TRY(ReadBool8(stream, BackGround));
  // RootRTS comes before Transform, as in Save. Both are 16 floats, so swapping them on one side
  // would exchange them without a read error.
  QV_TRY(ReadValue(stream, RootRTS));
  return ReadValue(stream, Transform);
}

Result CDropShadowData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteValue(stream, Opacity));
  QV_TRY(WriteValue(stream, Color));
  QV_TRY(WriteBool8(stream, BackGround));
  QV_TRY(WriteValue(stream, RootRTS));
  return WriteValue(stream, Transform);
}

void CDropShadowData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CDropShadowData Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Opacity", &Opacity, false);
  visitor.MemberQuaternion(u"Color", &Color.r, false);
  visitor.MemberBool(u"BackGround", &BackGround, false);
  DescribeFloatRun(visitor, u"Root RTS", &RootRTS.m[0][0], 16, false);
  DescribeFloatRun(visitor, u"Transform", &Transform.m[0][0], 16, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

// The two matrices take 2 x 64 = 128 of the 152 bytes; the other 24 are for the opacity, the
// colour and the padded flag.
std::uint64_t CDropShadowData::GetMemorySize() const { return CSpatial::GetMemorySize() + 152; }

}  // namespace QV
