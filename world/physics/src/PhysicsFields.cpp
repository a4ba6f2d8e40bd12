#include "qv/physics/PhysicsFields.h"

#include "qv/control/RTSControl.h"

namespace QV {

void TTransformCodec::Describe(IMemberVisitor& m, const WString& n, CTransform<float>* v, bool ro) {
  DescribeTransformMembers(m, n, *v, ro);
}

void DescribePointList(IMemberVisitor& visitor, const WString& name, std::vector<CVector3<float>>& points,
                       bool readOnly) {
  visitor.BeginList(name, static_cast<std::int32_t>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberVector3(name, &points[i].x, readOnly);
  }
}

void DescribeIndexList(IMemberVisitor& visitor, const WString& name, std::vector<std::uint32_t>& values) {
  DescribeIndexedItems(visitor, name, values);
}


CBase* FindAgainByName(CBase* root, const CBase* object, const CRtti& record) {
  if (root == nullptr || object == nullptr) return nullptr;
  const WString name = object->GetName();
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &record;
  filter.Derived = true;
  return root->FindObject(filter);
}

}  // namespace QV
