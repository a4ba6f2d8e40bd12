/*
 * Builds small named byte records from a node graph. The graph-walking writers gather objects by
 * class through Collect, reduce them to a number, a flag or an id list, and put that into a
 * payload stream behind a version header. MakeTag turns the finished bytes into a record and fills
 * the slot as its last step, so a failure on the way leaves the slot as it was. The data type and
 * file type tags bypass the stream and copy four bytes straight from memory.
 */
#include "qv/persistence/FileTags.h"

#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "qv/object/Catalogue.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/RawDataStream.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV {

namespace {

constexpr std::uint32_t kExcludedMeshParent = 0x13000000;

Result MakeTag(CPointer<CRawData>& slot, const WString& name, const std::uint8_t* bytes, std::size_t size) {
  auto* record = new (std::nothrow) CRawData();
  if (!record) return QV_E_OUT_OF_MEMORY;
  // The pointer holds the record before SetBytes can fail, so the early return does not leak it.
  CPointer<CRawData> made(record);
  if (size) QV_TRY(record->SetBytes(size, bytes));
  record->SetName(name);
  slot = made;
  return QV_OK;
}

Result MakeTag(CPointer<CRawData>& slot, const WString& name, const CRawDataOStream& payload) {
  return MakeTag(slot, name, payload.GetData(), static_cast<std::size_t>(payload.GetLength()));
}

std::vector<CBase*> Collect(CBase& root, const CRtti& record) {
  ObjectFilter filter;
  filter.Rtti = &record;
  filter.Derived = true;
  std::vector<CBase*> found;
  root.CollectObjects(found, filter);
  // Sorting by address brings repeated pointers together, which unique needs to drop them. The
  // resulting order can differ between runs, so a caller must not let it reach the written bytes.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace

std::uint32_t CountTriangles(CNode* node) {
  if (!node) return 0;
  std::uint32_t total = 0;
  for (CBase* object : Collect(*node, rtti::CTriMesh)) {
    auto* mesh = static_cast<CTriMesh*>(object);
    auto* parent = ObjectCast<CNode>(mesh->GetParent());
    // The exclusion looks at the direct parent alone, not at nodes further up.
    if (parent && parent->CustomID == kExcludedMeshParent) continue;
    if (const CTriMeshData* data = mesh->GetMeshData(0)) total += data->TriangleQuantity;
  }
  return total;
}

Result WriteDataTypeTag(const CNode* node, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  const std::uint32_t id = node->CustomID;
  // The bytes keep the byte order of the machine that writes them.
  return MakeTag(slot, u"__KZ_FILE_DATA_TYPE_", reinterpret_cast<const std::uint8_t*>(&id), 4);
}

Result WriteFileTypeTag(std::uint32_t fileType, CPointer<CRawData>& slot) {
  return MakeTag(slot, u"__KZ_FILE_FILE_TYPE_", reinterpret_cast<const std::uint8_t*>(&fileType), 4);
}

Result WriteTriangleCountTag(CNode* node, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  CRawDataOStream payload(100);
  QV_TRY(payload.WriteVersionHeader());
  QV_TRY(WriteValue(payload, CountTriangles(node)));
  return MakeTag(slot, u"__KZ_FILE_TRIANGLE_COUNT_INFO", payload);
}

Result WriteMorphAnimationTag(CNode* node, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  const WString morpher = u"CustomMorpher";
  ObjectFilter filter;
  filter.Name = &morpher;
  filter.Rtti = &rtti::CMorpherControl;
  filter.Derived = true;
  std::uint8_t flag = 0;
  for (CBase* mesh : Collect(*node, rtti::CTriMesh)) {
    // One hit settles the flag, so the search ends there. Without a hit the tag is still written,
    // with 0.
    if (mesh->FindObject(filter)) {
      flag = 1;
      break;
    }
  }
  CRawDataOStream payload(100);
  QV_TRY(payload.WriteVersionHeader());
  QV_TRY(WriteValue(payload, flag));
  return MakeTag(slot, u"__KZ_FILE_MORPH_ANIMATION_INFO", payload);
}

Result WriteStandardSeriesPartTag(CNode* node, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  std::vector<CNode*> parts;
  std::set<CNode*> seen;
  for (std::uint32_t category : {0x0F000000u, 0x03000000u}) {
    std::vector<CNode*> ofCategory;
    for (CBase* object : Collect(*node, rtti::CNode)) {
      auto* n = static_cast<CNode*>(object);
      // A node that belongs to both categories is taken in the first pass; in the second, insert
      // reports it as already seen.
      if (n->IsCustomIdCategory(category) && seen.insert(n).second) ofCategory.push_back(n);
    }
    parts.insert(parts.end(), ofCategory.begin(), ofCategory.end());
  }
  // Object ids, not addresses, order the set, so the bytes are the same on
  // every run.
  std::sort(parts.begin(), parts.end(), [](CNode* a, CNode* b) { return a->GetNorqID() < b->GetNorqID(); });
  CRawDataOStream payload(101);
  QV_TRY(payload.WriteVersionHeader());
  // The count comes first so that a reader knows how many ids follow; with no matching node it is
  // 0 and ends the payload.
  QV_TRY(WriteValue(payload, static_cast<std::uint32_t>(parts.size())));
  for (CNode* part : parts) QV_TRY(WriteValue(payload, part->CustomID));
  return MakeTag(slot, u"__KZ_FILE_STANDARD_SERIES_PART_INFO", payload);
}

Result WriteLargestImageSizeTag(CNode* node, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  std::int32_t width = -1, height = -1;
  const SPackageImageServices& services = GetPackageImageServices();
  for (CBase* image : Collect(*node, rtti::CImage)) {
    std::int32_t w = -1, h = -1;
    // Images are skipped when no size service is installed or it fails for them. Width and height
    // are maximised separately: 512x64 and 128x256 give 512 and 256, a size that neither image
    // has.
    if (services.GetImageSize && Succeeded(services.GetImageSize(*image, w, h))) {
      width = std::max(width, w);
      height = std::max(height, h);
    }
  }
  CRawDataOStream payload(100);
  QV_TRY(payload.WriteVersionHeader());
  QV_TRY(WriteValue(payload, width));
  QV_TRY(WriteValue(payload, height));
  return MakeTag(slot, u"__KZ_FILE_LARGEST_IMAGE_SIZE", payload);
}

}  // namespace QV
