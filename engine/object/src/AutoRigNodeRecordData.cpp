#include "qv/object/AutoRigNodeRecordData.h"

#include "qv/object/Catalogue.h"

namespace QV {

// The node, its further nodes, the skeleton mesh (from 101) and the prop
// root (from 103) are references; 102 and 103 hold two dropped bytes after
// the mesh; the bone masks came in 105 and the stage in 106. The mesh is
// shown before the further nodes, and the masks and the stage after the
// record's group.
const TFieldTable<CAutoRigNodeRecordData>& CAutoRigNodeRecordData::Fields() {
  using D = CAutoRigNodeRecordData;
  static const TFieldTable<D> table(nullptr, {
      Group<D>(u"CAutoRigNodeRecordData Member"),
      Field<&D::Node>(u"NodeName"),
      Field<&D::NodeList>(u"NodeName").Hidden(),
      Field<&D::SkeletonMesh>(u"SkeletonMesh").Since(101),
      Show<&D::NodeList>(u"NodeName"),
      Dropped<D, std::uint16_t>().Since(102).Until(103),
      Field<&D::PropRootNode>(u"PropRootNode").Since(103),
      GroupEnd<D>(),
      KeyedField<&D::BoneMaskMap, &D::PendingMasks>(u"BoneMaskMap").Since(105),
      Field<&D::Stage>(u"Stage").Since(106),
  });
  return table;
}

}  // namespace QV
