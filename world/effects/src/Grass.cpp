/*
 * Keeps a field of grass as regions of blades with wind and distance settings, and lets it be
 * cloned, copied, streamed, described and measured. Streams up to version 301 differ from newer
 * ones in the base part, so Load and ResolveReferences both branch on that number. The fields
 * after it are read by ReadOwnPart in the order Save writes them. Reading only queues the ids of
 * the two held objects; ResolveReferences must run afterwards to set the pointers.
 * UpdateWorldBound rebuilds centre and radius from the corners of the grass bound.
 */
#include "qv/effects/Grass.h"

#include <new>

#include "WorldObjectSupport.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Region records without their blades: centre, min, max, culling radius and
// the blade count.
constexpr std::uint64_t kRegionBytes = 44;

// The stored bound: radius, centre, min, max.
Result ReadBound(CIoStream& stream, CBound& b) {
  QV_TRY(ReadValue(stream, b.Radius));
  QV_TRY(ReadValue(stream, b.Center));
  QV_TRY(ReadValue(stream, b.Min));
  return ReadValue(stream, b.Max);
}

Result WriteBound(CIoStream& stream, const CBound& b) {
  QV_TRY(WriteValue(stream, b.Radius));
  QV_TRY(WriteValue(stream, b.Center));
  QV_TRY(WriteValue(stream, b.Min));
  return WriteValue(stream, b.Max);
}

// Copies of the bound keep its corners only.
CBound CornersOf(const CBound& b) {
  // Center and Radius of the result stay as a new CBound has them. UpdateWorldBound works both out
  // from Min and Max, so a copy gets the same world bound as its source.
  CBound c;
  c.Min = b.Min;
  c.Max = b.Max;
  return c;
}

}  // namespace

CGrass::CGrass(const CGrass& other)
    : THeldObjectWalks(other),
      CRenderResHolder(other),
      LodFarDistance(other.LodFarDistance),
      LodTransitionLength(other.LodTransitionLength),
      WindDir(other.WindDir),
      WindPeriod(other.WindPeriod),
      WindAmplitude(other.WindAmplitude),
      WindFrequency(other.WindFrequency),
      NumRegionCols(other.NumRegionCols),
      NumRegionRows(other.NumRegionRows),
      Region(other.Region),
      GrassBound(CornersOf(other.GrassBound)),
      HeldObjectA(other.HeldObjectA),
      HeldObjectB(other.HeldObjectB) {}

Result CGrass::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CGrass>(out); }

// THeldObjectWalks reaches the held objects through this list, so a new held pointer has to be
// added here as well. Null pointers are left out, and the entries are plain pointers that own
// nothing.
std::vector<CBase*> CGrass::Held() const {
  std::vector<CBase*> held;
  if (HeldObjectA) held.push_back(HeldObjectA.Get());
  if (HeldObjectB) held.push_back(HeldObjectB.Get());
  return held;
}

// Min and Max are taken over as they are, while centre and radius are derived from them. For Min
// (0, 0, 0) and Max (2, 4, 4) the centre is (1, 2, 2), the diagonal is 6 long and the radius 3.
Result CGrass::UpdateWorldBound() {
  WorldBound = GrassBound;
  WorldBound.Center = (GrassBound.Min + GrassBound.Max) * 0.5f;
  WorldBound.Radius = (GrassBound.Max - GrassBound.Min).Length() * 0.5f;
  return QV_NOTHING;
}

// ---------------------------------------------------------------- walks

void CGrass::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(HeldObjectA.Get(), true);
  visitor.Visit(HeldObjectB.Get(), true);
  CSpatial::EnumReferences(visitor);
}

// ---------------------------------------------------------------- clone and copy

Result CGrass::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CGrass* clone = BaseClonedCopy<CSpatial>(*this, out, map, context, answer);
  if (clone == nullptr) return answer;
  QV_TRY(CloneRefMember(HeldObjectA, clone->HeldObjectA, map, context));
  return CloneRefMember(HeldObjectB, clone->HeldObjectB, map, context);
}

Result CGrass::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CGrass* t = BaseCopiedTarget<CSpatial>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  t->LodFarDistance = LodFarDistance;
  t->LodTransitionLength = LodTransitionLength;
  t->WindDir = WindDir;
  t->WindPeriod = WindPeriod;
  t->WindAmplitude = WindAmplitude;
  t->WindFrequency = WindFrequency;
  t->NumRegionCols = NumRegionCols;
  t->NumRegionRows = NumRegionRows;
  try {
    // The vector copy allocates and can throw, so running out of memory is turned into a Result
    // here. The target already has its new distance, wind and grid values by then and keeps them.
    t->Region = Region;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  QV_TRY(CopyRefMember(displaced, HeldObjectA, t->HeldObjectA));
  QV_TRY(CopyRefMember(displaced, HeldObjectB, t->HeldObjectB));
  t->GrassBound.Min = GrassBound.Min;
  t->GrassBound.Max = GrassBound.Max;
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

// Fields 1 to 13 of the record; older records store 4-byte ids.
Result CGrass::ReadOwnPart(CIoStream& stream, CMemberLink& link, bool wideIds) {
  for (float* f : {&LodFarDistance, &LodTransitionLength}) QV_TRY(ReadValue(stream, *f));
  QV_TRY(ReadValue(stream, WindDir));
  for (float* f : {&WindPeriod, &WindAmplitude, &WindFrequency}) QV_TRY(ReadValue(stream, *f));
  QV_TRY(ReadU32(stream, NumRegionCols));
  QV_TRY(ReadU32(stream, NumRegionRows));
  std::uint32_t regions = 0;
  QV_TRY(ReadU32(stream, regions));
  // A region takes at least 44 bytes: three vectors of 12, a 4-byte radius and a 4-byte blade
  // count. The check comes before the resize, so a count it refuses allocates nothing.
  QV_TRY(CheckStreamCount(stream, regions, kRegionBytes));
  try {
    Region.resize(regions);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (GrassRegion& r : Region) {
    QV_TRY(ReadValue(stream, r.Center));
    QV_TRY(ReadValue(stream, r.Min));
    QV_TRY(ReadValue(stream, r.Max));
    QV_TRY(ReadValue(stream, r.CullingRadius));
    std::uint32_t blades = 0;
    QV_TRY(ReadU32(stream, blades));
    // A zero count keeps the region's blades.
    if (blades != 0) QV_TRY(ReadArray(stream, r.Blade, blades));
  }
  QV_TRY(ReadBound(stream, GrassBound));
  // The ids are queued in link for HeldObjectA, then HeldObjectB. Save writes them and
  // ResolveReferences takes them up in the same order.
  for (int i = 0; i < 2; ++i)
    QV_TRY(wideIds ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  return QV_OK;
}

Result CGrass::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Version 301 is the last one read the old way; 302 takes the path below. The qualified call is
  // not virtual, which keeps it on this class's reader even in a derived object.
  if (StreamVersion(stream) <= 301) return CGrass::LoadLegacy(stream, link, progress);
  QV_TRY(CSpatial::Load(stream, link, progress));
  return ReadOwnPart(stream, link, true);
}

Result CGrass::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Here the base part is CTelra's alone, followed by a class version that must be read before
  // StoredClassVersion is asked for it. Class version 200 gives 4-byte ids, 201 gives 8-byte ones.
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  return ReadOwnPart(stream, link, StoredClassVersion(stream, Rtti()) >= 201);
}

Result CGrass::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base part has to be the one Load read, with the same limit of 301, or the queued ids would
  // be matched to the wrong members.
  QV_TRY(StreamVersion(stream) > 301 ? CSpatial::ResolveReferences(stream, link)
                                     : CTelra::ResolveReferences(stream, link));
  held::ResolveMember(stream, link, HeldObjectA, this);
  held::ResolveMember(stream, link, HeldObjectB, this);
  return QV_OK;
}

// Writes the layout that Load reads for stream versions above 301, with no branch for older ones.
// A field added here needs the same place in ReadOwnPart, under a version test so that older
// records still load.
Result CGrass::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  for (float f : {LodFarDistance, LodTransitionLength}) QV_TRY(WriteValue(stream, f));
  QV_TRY(WriteValue(stream, WindDir));
  for (float f : {WindPeriod, WindAmplitude, WindFrequency}) QV_TRY(WriteValue(stream, f));
  QV_TRY(WriteValue(stream, NumRegionCols));
  QV_TRY(WriteValue(stream, NumRegionRows));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Region.size())));
  for (const GrassRegion& r : Region) {
    QV_TRY(WriteValue(stream, r.Center));
    QV_TRY(WriteValue(stream, r.Min));
    QV_TRY(WriteValue(stream, r.Max));
    QV_TRY(WriteValue(stream, r.CullingRadius));
    QV_TRY(WriteCountedArray(stream, r.Blade));
  }
  QV_TRY(WriteBound(stream, GrassBound));
  QV_TRY(WriteObjectReference(stream, HeldObjectA.Get()));
  return WriteObjectReference(stream, HeldObjectB.Get());
}

void CGrass::DescribeMembers(IMemberVisitor& visitor) {
  // Each EnterGroup needs its LeaveGroup, or everything after it lands at the wrong depth. Vectors
  // are passed by the address of x, which relies on y and z following it directly in memory.
  visitor.BeginGroup(u"CGrass Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"LodFarDistance", &LodFarDistance, false);
  visitor.MemberFloat(u"LodTransitionLength", &LodTransitionLength, false);
  visitor.MemberVector3(u"WindDir", &WindDir.x, false);
  visitor.MemberFloat(u"WindPeriod", &WindPeriod, false);
  visitor.MemberFloat(u"WindAmplitude", &WindAmplitude, false);
  visitor.MemberFloat(u"WindFrequency", &WindFrequency, false);
  visitor.MemberUInt(u"NumRegionCols", &NumRegionCols, false);
  visitor.MemberUInt(u"NumRegionRows", &NumRegionRows, false);
  DescribeBound(visitor, u"GrassBound", GrassBound);
  visitor.MemberBool(u"Valid", &Valid, true);
  visitor.BeginList(u"Region", static_cast<std::int32_t>(Region.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Region.size(); ++i) {
    GrassRegion& r = Region[i];
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberVector3(u"Center", &r.Center.x, false);
    visitor.MemberVector3(u"Min", &r.Min.x, false);
    visitor.MemberVector3(u"Max", &r.Max.x, false);
    visitor.MemberFloat(u"CullingRadius", &r.CullingRadius, false);
    visitor.BeginList(u"Blade", static_cast<std::int32_t>(r.Blade.size()));
    visitor.EnterGroup();
    for (GrassBlade& b : r.Blade) {
      visitor.MemberVector3(u"Pos", &b.Pos.x, false);
      visitor.MemberVector3(u"Normal", &b.Normal.x, false);
      visitor.MemberFloat(u"Width", &b.Width, false);
      visitor.MemberFloat(u"Height", &b.Height, false);
      visitor.MemberFloat(u"Throw", &b.Throw, false);
      visitor.MemberVector3(u"BottomColor", &b.BottomColor.x, false);
      visitor.MemberVector3(u"TopColor", &b.TopColor.x, false);
    }
    visitor.LeaveGroup();
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

// Counts 44 bytes a region and sizeof(GrassBlade) a blade, so two regions with 10 and 5 blades add
// 88 bytes and 15 blades. Because the sum starts at CTelra, the sizeof difference also covers the
// fixed fields that CSpatial adds.
std::uint64_t CGrass::GetMemorySize() const {
  std::uint64_t blades = 0;
  for (const GrassRegion& r : Region) blades += r.Blade.size();
  return CTelra::GetMemorySize() + kRegionBytes * Region.size() + sizeof(GrassBlade) * blades +
         (sizeof(CGrass) - sizeof(CTelra));
}

}  // namespace QV
