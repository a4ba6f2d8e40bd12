#include "qv/character/AnimationLayerData.h"

#include <mutex>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

Result ReadFloats(CIoStream& stream, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) QV_TRY(ReadValue(stream, out[i]));
  return QV_OK;
}

Result WriteFloats(CIoStream& stream, const float* in, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) QV_TRY(WriteValue(stream, in[i]));
  return QV_OK;
}

Result ReadColor3(CIoStream& s, CAnimationLayerControlData::CColor3& c) {
  float v[3];
  QV_TRY(ReadFloats(s, v, 3));
  c = {v[0], v[1], v[2]};
  return QV_OK;
}

Result ReadColor4(CIoStream& s, CAnimationLayerControlData::CColor4& c) {
  float v[4];
  QV_TRY(ReadFloats(s, v, 4));
  c = {v[0], v[1], v[2], v[3]};
  return QV_OK;
}

Result WriteColor3(CIoStream& s, const CAnimationLayerControlData::CColor3& c) {
  const float v[3] = {c.R, c.G, c.B};
  return WriteFloats(s, v, 3);
}

Result WriteColor4(CIoStream& s, const CAnimationLayerControlData::CColor4& c) {
  const float v[4] = {c.R, c.G, c.B, c.A};
  return WriteFloats(s, v, 4);
}

Result WriteLayer(CIoStream& s, const CAnimationLayerControlData::CLayerInfo& layer) {
  QV_TRY(WriteWString(s, layer.Name));
  QV_TRY(WriteColor3(s, layer.Color));
  QV_TRY(WriteBool8(s, layer.Editable));
  return WriteBool8(s, layer.Active);
}

void DescribeLayer(IMemberVisitor& v, const WString& title, CAnimationLayerControlData::CLayerInfo& layer) {
  v.BeginGroup(title);
  v.EnterGroup();
  v.MemberString(u"Name", &layer.Name, false);
  v.MemberVector3(u"Color", &layer.Color.R, false);
  v.MemberBool(u"Editable", &layer.Editable, false);
  v.MemberBool(u"Active", &layer.Active, false);
  v.LeaveGroup();
}

// Four floats: three through the vector member, the alpha as its own.
void DescribeColor4(IMemberVisitor& v, const WString& title, CAnimationLayerControlData::CColor4& c) {
  v.BeginGroup(title);
  v.EnterGroup();
  v.MemberVector3(u"RGB", &c.R, false);
  v.MemberFloat(u"A", &c.A, false);
  v.LeaveGroup();
}

}  // namespace

Result CAnimationLayerControlData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CAnimationLayerControlData>(out);
}

void CAnimationLayerControlData::AddLayerInfo(const CLayerInfo& layer) {
  try {
    Layers.push_back(layer);
  } catch (const std::bad_alloc&) {
    return;
  }
  SetModified(true);
}

void CAnimationLayerControlData::RemoveLayerInfo(std::size_t index) {
  if (index >= Layers.size()) return;
  Layers.erase(Layers.begin() + static_cast<std::ptrdiff_t>(index));
  SetModified(true);
}

void CAnimationLayerControlData::SetBaseMotionInfo(const CLayerInfo& layer) {
  BaseMotion = layer;
  SetModified(true);
}

void CAnimationLayerControlData::SetCurrentLayer(CLayerState state) {
  if (!state.UseSubMotion && static_cast<std::uint32_t>(state.Index) >= Layers.size()) return;
  CurrentLayerIndex = state.Index;
  UseSubMotion = state.UseSubMotion;
  SetModified(true);
}

void CAnimationLayerControlData::SetClipColors(const CColor4& fill, const CColor4& selectedFill, const CColor4& font) {
  ClipFillColor = fill;
  ClipSelectedFillColor = selectedFill;
  ClipFontColor = font;
  SetModified(true);
}

bool CAnimationLayerControlData::IsCurrentLayerEditable() const {
  if (UseSubMotion) return BaseMotion.Editable;
  if (static_cast<std::uint32_t>(CurrentLayerIndex) >= Layers.size()) return false;
  const CLayerInfo& layer = Layers[static_cast<std::size_t>(CurrentLayerIndex)];
  return layer.Editable && layer.Active;
}

Result CAnimationLayerControlData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  if (target == nullptr) return QV_E_INVALID_ARG;
  auto* t = ObjectCast<CAnimationLayerControlData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  try {
    t->Layers = Layers;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  t->CurrentLayerIndex = CurrentLayerIndex;
  t->UseSubMotion = UseSubMotion;
  t->BaseMotion = BaseMotion;
  t->ClipFillColor = ClipFillColor;
  t->ClipSelectedFillColor = ClipSelectedFillColor;
  t->ClipFontColor = ClipFontColor;
  return QV_OK;
}

// The class data by its stored version: older versions lack fields, which
// keep their defaults.
Result CAnimationLayerControlData::LoadBody(CIoStream& stream) {
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  if (v < 104) {
    std::uint64_t wide = 0;
    QV_TRY(ReadU64(stream, wide));
    CurrentLayerIndex = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
  } else {
    QV_TRY(ReadI32(stream, CurrentLayerIndex));
  }
  if (v >= 106) QV_TRY(ReadBool8(stream, UseSubMotion));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Every layer takes at least its name's count.
  QV_TRY(CheckStreamCount(stream, count, 4));
  std::vector<CLayerInfo> layers;
  layers.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    CLayerInfo layer;
    QV_TRY(ReadWString(stream, layer.Name));
    std::uint32_t skipped = 0;
    if (v > 100 && v <= 107) QV_TRY(ReadU32(stream, skipped));
    if (v > 101) QV_TRY(ReadColor3(stream, layer.Color));
    if (v > 102) QV_TRY(ReadBool8(stream, layer.Editable));
    if (v > 107) QV_TRY(ReadBool8(stream, layer.Active));
    layers.push_back(std::move(layer));
  }
  Layers = std::move(layers);
  if (v > 106) {
    QV_TRY(ReadWString(stream, BaseMotion.Name));
    std::uint32_t skipped = 0;
    if (v < 108) QV_TRY(ReadU32(stream, skipped));
    QV_TRY(ReadColor3(stream, BaseMotion.Color));
    QV_TRY(ReadBool8(stream, BaseMotion.Editable));
  }
  if (v > 107) QV_TRY(ReadBool8(stream, BaseMotion.Active));
  if (v > 108) {
    QV_TRY(ReadColor4(stream, ClipFillColor));
    QV_TRY(ReadColor4(stream, ClipFontColor));
    QV_TRY(ReadColor4(stream, ClipSelectedFillColor));
  }
  return QV_OK;
}

Result CAnimationLayerControlData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return LoadBody(stream);
}

Result CAnimationLayerControlData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  return LoadBody(stream);
}

Result CAnimationLayerControlData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, CurrentLayerIndex));
  QV_TRY(WriteBool8(stream, UseSubMotion));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Layers.size())));
  for (const CLayerInfo& layer : Layers) QV_TRY(WriteLayer(stream, layer));
  QV_TRY(WriteLayer(stream, BaseMotion));
  QV_TRY(WriteColor4(stream, ClipFillColor));
  QV_TRY(WriteColor4(stream, ClipFontColor));
  return WriteColor4(stream, ClipSelectedFillColor);
}

void CAnimationLayerControlData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CAnimationLayerControlData Members");
  v.EnterGroup();
  v.MemberInt(u"Current Layer Index", &CurrentLayerIndex, false);
  v.MemberBool(u"Use Sub Motion", &UseSubMotion, false);
  v.BeginGroup(u"Layer Info");
  v.EnterGroup();
  for (CLayerInfo& layer : Layers) DescribeLayer(v, u"Animation Info", layer);
  DescribeLayer(v, u"BaseMotion Info", BaseMotion);
  v.LeaveGroup();
  v.BeginGroup(u"Motion Clip Color Info");
  v.EnterGroup();
  DescribeColor4(v, u"Clip Fill Color", ClipFillColor);
  DescribeColor4(v, u"Clip Font Color", ClipFontColor);
  DescribeColor4(v, u"Clip Selected Fill Color", ClipSelectedFillColor);
  v.LeaveGroup();
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CAnimationLayerControlData::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + sizeof(*this) - sizeof(CCustomData);
  for (const CLayerInfo& layer : Layers) size += sizeof(CLayerInfo) + 2 * layer.Name.size();
  return size + 2 * BaseMotion.Name.size();
}

void RegisterAnimationLayerDataClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideClassCreator("CAnimationLayerControlData", &CAnimationLayerControlData::CreateInstance);
    RegisterClassCreator("CAnimationLayerControlData", &CAnimationLayerControlData::CreateInstance);
  });
}

}  // namespace QV
