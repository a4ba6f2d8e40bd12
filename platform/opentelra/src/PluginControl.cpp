/*
 * Maps status codes to QV results, reads variants as numbers, allocates objects through malloc and
 * gives controls their base behaviour. The base control answers key queries with constants, and
 * its save and load calls return Ok without touching their arguments, so success from them does
 * not mean that data moved.
 */
#include "qv/opentelra/PluginControl.h"

#include <cmath>
#include <cstdlib>

#include "qv/opentelra/DataBlock.h"

namespace ZT {

QV::Result ToResult(const RStatus& status) {
  switch (status.Code) {
    case 0: return QV::QV_OK;
    case 1: return QV::QV_E_FAIL;
    case 2: return QV::QV_E_OUT_OF_MEMORY;
    case 5: return QV::QV_E_BAD_DATA;
    case 7: return QV::QV_E_NOT_SUPPORTED;
    // Codes without a case of their own, such as 3, 4 or 6, end up here.
    default: return QV::QV_E_INVALID_ARG;
  }
}

std::int32_t RVariant::ToInt32(bool* ok) const {
  if (ok) *ok = Kind != VK_EMPTY;
  if (Kind == VK_INT32) return Int;
  // Casting a float outside the int32 range is undefined, so NaN, infinities and magnitudes from
  // 2147483520 up give 0; 3.9 gives 3 and -3.9 gives -3. ok is still true then, as it reports only
  // a non-empty variant.
  if (Kind == VK_FLOAT) return std::isfinite(Float) && std::fabs(Float) < 2147483520.0f ? static_cast<std::int32_t>(Float) : 0;
  return 0;
}

float RVariant::ToFloat(bool* ok) const {
  if (ok) *ok = Kind != VK_EMPTY;
  if (Kind == VK_FLOAT) return Float;
  if (Kind == VK_INT32) return static_cast<float>(Int);
  return 0.0f;
}

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null. Asking for at least one byte keeps null meaning failure only.
void* RHeapOperator::operator new(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }
void RHeapOperator::operator delete(void* p) noexcept { std::free(p); }

std::shared_ptr<RKey> RKey::Clone() const { return std::make_shared<RKey>(*this); }
std::shared_ptr<RKey> RTransformKey::Clone() const { return std::make_shared<RTransformKey>(*this); }
std::shared_ptr<RKey> RFloatKey::Clone() const { return std::make_shared<RFloatKey>(*this); }

RControl::RControl(const RControl& other)
    : RObject(other), RHeapOperator(other), Data(other.Data ? other.Data->Clone() : nullptr) {}

RControl::~RControl() = default;

RStatus RControl::Save(RISave*) const { return RStatus::Ok(); }
RStatus RControl::Load(RILoad*) { return RStatus::Ok(); }
RStatus RControl::LoadData(QV::CIoStream&, QV::CMemberLink*, QV::CProgress*) { return RStatus::Ok(); }

void RControl::SetAttribute(std::shared_ptr<RDataBlock> data) {
  // The move keeps the by-value argument's reference until the old block is
  // released, so handing in the block already held keeps it alive.
  Data.swap(data);
}

std::int32_t RControl::GetKeyType(std::uint32_t) const { return -1; }
std::int32_t RControl::GetKeyTypeAt(const RTime&) const { return -1; }
float RControl::GetKeyWeight(std::uint32_t) const { return 50.0f; }
float RControl::GetKeyWeightAt(const RTime&) const { return 50.0f; }
RStatus RControl::SetKeyTypeAndWeight(const RTime&, std::int32_t, float) { return RStatus::Ok(); }
void RControl::CopyDataTo(RControl&) const {}

}  // namespace ZT
