/*
 * Wraps a CSpeedWind runtime object as a world object that can be cloned and streamed. The runtime
 * wind is stored as counted text, which it produces and parses itself. Saving needs CollectForSave
 * first: it has the text made and kept pending, and Save then writes that same text in both the
 * measuring and the real pass. The two angle lists are sized from the runtime wind and start at
 * zero after a load.
 */
#include "qv/effects/Wind.h"

#include <new>

#include "WorldObjectSupport.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// The allocation does not throw, so Wind can be null after construction. CreateInstance turns that
// into QV_E_OUT_OF_MEMORY, and the other methods test the pointer before using it.
CWind::CWind() : Wind(new (std::nothrow) CSpeedWind) {}

// The runtime wind is copied deeply. The pending text is left out because it belongs to one
// object, whose destructor frees it.
CWind::CWind(const CWind& other)
    : CTelra(other),
      RockAngles(other.RockAngles),
      RustleAngles(other.RustleAngles),
      Wind(other.Wind ? new (std::nothrow) CSpeedWind(*other.Wind) : nullptr) {}

CWind::~CWind() { ReleasePendingText(); }

Result CWind::CreateInstance(CPointer<CBase>& out) {
  CPointer<CWind> wind(new (std::nothrow) CWind);
  if (!wind || !wind->Wind) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  out = wind.Get();
  return QV_OK;
}

// Const because Save calls it. The buffer came from CSpeedWind::Save, so it goes back through that
// class's own DeleteBuffer. Pointer and size are reset together, since a null PendingText is what
// tells PrepareSave to make new text.
void CWind::ReleasePendingText() const {
  CSpeedWind::DeleteBuffer(PendingText);
  PendingText = nullptr;
  SaveSize = 0;
}

void CWind::ResizeAngleLists() {
  // A negative count is raised to 0 before the cast, which would otherwise make it enormous.
  const std::size_t n = Wind ? static_cast<std::size_t>(std::max(Wind->GetNumLeafAngles(), 0)) : 0;
  RockAngles.assign(n, 0.0f);
  RustleAngles.assign(n, 0.0f);
}

Result CWind::Clone(CPointer<CBase>& out) const {
  const Result r = CloneByCopy(*this, out);
  if (Failed(r)) return r;
  // The copy constructor cannot report that its wind allocation failed, so a clone lacking a wind
  // its source has is dropped here.
  if (Wind && !static_cast<CWind*>(out.Get())->Wind) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  return r;
}

Result CWind::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CWind* t = BaseCopiedTarget<CTelra>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  if (Wind) {
    // Built completely before the target's wind is replaced; if memory runs out, the target still
    // has its old one.
    std::unique_ptr<CSpeedWind> copy(new (std::nothrow) CSpeedWind(*Wind));
    if (!copy) return QV_E_OUT_OF_MEMORY;
    t->Wind = std::move(copy);
  }
  try {
    t->RockAngles = RockAngles;
    t->RustleAngles = RustleAngles;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Text made earlier describes the target's former wind. PrepareSave would reuse it, so it has to
  // go.
  t->ReleasePendingText();
  return QV_OK;
}

// The stored text goes to the runtime wind; text it refuses is an input
// failure that leaves the lists as they were.
Result CWind::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  // Older streams hold a class version here. It must be consumed, or it would be taken for the
  // text's length.
  if (StreamVersion(stream) <= 301) QV_TRY(ReadClassVersion(Rtti(), stream));
  std::vector<char> text;
  QV_TRY(ReadCountedArray(stream, text));
  if (!text.empty()) {
    if (!Wind) return QV_E_OUT_OF_MEMORY;
    if (!Wind->Load(text.data(), static_cast<unsigned int>(text.size()))) return QV_E_IO;
  }
  // Must follow the parse, because the number of leaf angles comes from the loaded wind. Empty
  // text skips the parse but still resets the lists.
  ResizeAngleLists();
  return QV_OK;
}

Result CWind::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return CWind::Load(stream, link, progress);
}

Result CWind::PrepareSave() {
  // Text already pending is kept, so collecting twice before a save does not leak the first
  // buffer.
  if (PendingText != nullptr) return QV_OK;
  char* text = nullptr;
  unsigned int length = 0;
  if (!Wind || !Wind->Save(text, length) || text == nullptr) return QV_E_OUT_OF_MEMORY;
  PendingText = text;
  SaveSize = length;
  return QV_OK;
}

Result CWind::CollectForSave(CIoStream& stream, void* context) {
  const Result base = CTelra::CollectForSave(stream, context);
  if (Failed(base) || base == QV_NOTHING) return base;
  return PrepareSave();
}

// The pending text is written once: a real save releases it (a measuring
// pass over the counting sink leaves it pending).
Result CWind::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // With nothing prepared a size of 0 is written, which Load accepts as empty text. A failed write
  // below returns before the release, so the text stays pending.
  const std::uint32_t size = PendingText != nullptr ? SaveSize : 0;
  QV_TRY(WriteValue(stream, size));
  if (size == 0) return QV_OK;
  QV_TRY(stream.Write(PendingText, size));
  if (dynamic_cast<CStreamCounter*>(&stream) == nullptr) ReleasePendingText();
  return QV_OK;
}

void CWind::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CWind Member");
  visitor.EnterGroup();
  visitor.BeginList(u"RockAngles", static_cast<std::int32_t>(RockAngles.size()));
  for (std::size_t i = 0; i < RockAngles.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberFloat(u"RockAngles", &RockAngles[i], true);
  }
  visitor.BeginList(u"RustleAngles", static_cast<std::int32_t>(RustleAngles.size()));
  for (std::size_t i = 0; i < RustleAngles.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberFloat(u"RustleAngles", &RustleAngles[i], true);
  }
  // Nonzero only while text is pending, as releasing it sets the size back to 0.
  visitor.MemberUInt(u"SaveSize", &SaveSize, true);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

std::uint64_t CWind::GetMemorySize() const {
  // Counts the object itself; the CSpeedWind, the list elements and the pending text are separate
  // allocations and not included.
  return CTelra::GetMemorySize() + (sizeof(CWind) - sizeof(CTelra));
}

}  // namespace QV
