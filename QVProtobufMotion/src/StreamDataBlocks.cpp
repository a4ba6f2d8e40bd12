/*
 * Applies a tree of data-block messages to live attribute blocks by walking both in parallel.
 * ApplyDataBlock matches a compound's children to attributes by key, ApplyAttribute spreads an
 * attribute over its member curves, and ApplyElement loads one curve's bytes and then descends
 * into the data block that curve holds. Nothing applied before a failure is rolled back.
 */
#include "StreamDataBlocks.h"

#include "qv/opentelra/ChunkStream.h"
#include "qv/opentelra/DataBlock.h"

namespace QV {

namespace {

Result ApplyElement(ZT::RControl* value, std::uint32_t id, const DataBlockMessage& m) {
  // The id is compared for a compound only; a plain element is accepted whatever its item id.
  if (m.iscompound() && static_cast<std::uint32_t>(m.itemid()) != id) return QV_E_FAIL;
  if (!value) return QV_OK;
  LoadFromControlData(value, m.elementdata().controldata());
  if (value->GetData()) QV_TRY(ApplyDataBlock(value->GetData(), m.elementdata().datablock()));
  return QV_OK;
}

Result ApplyAttribute(const CCompoundData::Attribute& attribute, std::uint32_t key, const DataBlockMessage& m) {
  if (attribute.Curves.size() <= 1)
    return ApplyElement(attribute.Curves.empty() ? nullptr : attribute.Curves[0].Curve.get(), key, m);
  if (!m.iscompound() && static_cast<std::uint32_t>(m.itemid()) != key) return QV_E_FAIL;
  for (const DataBlockMessage& entry : m.compounddata()) {
    const std::int32_t component = entry.itemid();
    // Item ids index Curves directly: with three curves 0 to 2 are applied, while -1 or 3 is
    // skipped without an error.
    if (component < 0 || static_cast<std::size_t>(component) >= attribute.Curves.size()) continue;
    QV_TRY(ApplyElement(attribute.Curves[static_cast<std::size_t>(component)].Curve.get(),
                        static_cast<std::uint32_t>(component), entry));
  }
  return QV_OK;
}

}  // namespace

Result ApplyDataBlock(const std::shared_ptr<ZT::RDataBlock>& target, const DataBlockMessage& m) {
  auto* block = dynamic_cast<CCompoundData*>(target.get());
  if (!block) return QV_OK;
  if (!m.iscompound() && static_cast<std::uint32_t>(m.itemid()) != block->GetId()) return QV_E_FAIL;
  for (const DataBlockMessage& entry : m.compounddata()) {
    const CCompoundData::Attribute* attribute = block->FindAttribute(static_cast<std::uint32_t>(entry.itemid()));
    if (attribute) QV_TRY(ApplyAttribute(*attribute, static_cast<std::uint32_t>(entry.itemid()), entry));
  }
  return QV_OK;
}

void LoadFromControlData(ZT::RControl* object, const std::string& bytes) {
  if (!object) return;
  QVLoad load(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  (void)object->Load(&load);
}

}  // namespace QV
