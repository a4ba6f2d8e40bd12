/*
 * Keeps the animation layers of a control as a versioned record: the layer list, the base motion,
 * the current choice and the clip colours. Two field tables tie the stored members to version
 * ranges, and the colour codecs tell a member visitor how to show a colour. The editing methods
 * mark the record modified once a change is made; refused input leaves it unmarked. The current
 * choice is either the base motion or an index into the layer list.
 */
#include "qv/character/AnimationLayerData.h"

#include <mutex>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
// The colours: three floats, shown as a vector; four floats, shown as a
// group of the vector and the alpha.
template <>
struct TFieldCodec<CAnimationLayerControlData::CColor3> : TFieldCodec<CAnimationLayerControlData::CColor3, int> {
  static void Describe(IMemberVisitor& m, const WString& n, CAnimationLayerControlData::CColor3* v, bool ro) {
    m.MemberVector3(n, &v->R, ro);
  }
};
template <>
struct TFieldCodec<CAnimationLayerControlData::CColor4> : TFieldCodec<CAnimationLayerControlData::CColor4, int> {
  static void Describe(IMemberVisitor& m, const WString& n, CAnimationLayerControlData::CColor4* v, bool ro) {
    m.BeginGroup(n);
    // The enter and leave calls must stay paired, or members described after this colour would
    // land inside its group.
    m.EnterGroup();
    m.MemberVector3(u"RGB", &v->R, ro);
    m.MemberFloat(u"A", &v->A, ro);
    m.LeaveGroup();
  }
};

// A layer read by the record's stored version: versions 101 to 107 hold a
// dropped value after the name; the colour, editable and active flags came
// in 102, 103 and 108.
const TFieldTable<CAnimationLayerControlData::CLayerInfo>& CAnimationLayerControlData::CLayerInfo::Fields() {
  // The entries follow the stored order. A version 105 layer, for example, reads the name, skips
  // one 32-bit value, then reads the colour and the editable flag, while Active keeps its default.
  static const TFieldTable<CLayerInfo> table(nullptr, {
      Field<&CLayerInfo::Name>(u"Name"),
      Dropped<CLayerInfo, std::uint32_t>().Since(101).Until(107),
      Field<&CLayerInfo::Color>(u"Color").Since(102),
      Field<&CLayerInfo::Editable>(u"Editable").Since(103),
      Field<&CLayerInfo::Active>(u"Active").Since(108),
  });
  return table;
}

// Older versions lack fields, which keep their defaults; before 104 the
// current layer is stored in 64 bits.
const TFieldTable<CAnimationLayerControlData>& CAnimationLayerControlData::Fields() {
  using D = CAnimationLayerControlData;
  // The two index entries cover ranges that do not overlap, so one file reads the index once:
  // version 103 through the 64-bit form, version 104 through the plain field.
  static const TFieldTable<D> table(u"CAnimationLayerControlData Members", {
      OlderForm<&D::CurrentLayerIndex, std::uint64_t>().Until(103),
      Field<&D::CurrentLayerIndex>(u"Current Layer Index").Since(104),
      Field<&D::UseSubMotion>(u"Use Sub Motion").Since(106),
      Group<D>(u"Layer Info"),
      Field<&D::Layers>(u"Animation Info"),
      Field<&D::BaseMotion>(u"BaseMotion Info").Since(107),
      GroupEnd<D>(),
      Group<D>(u"Motion Clip Color Info"),
      Field<&D::ClipFillColor>(u"Clip Fill Color").Since(109),
      Field<&D::ClipFontColor>(u"Clip Font Color").Since(109),
      Field<&D::ClipSelectedFillColor>(u"Clip Selected Fill Color").Since(109),
      GroupEnd<D>(),
  });
  return table;
}

Result CAnimationLayerControlData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CAnimationLayerControlData>(out);
}

void CAnimationLayerControlData::AddLayerInfo(const CLayerInfo& layer) {
  // When memory runs out, push_back leaves the list as it was and the record stays unmarked; the
  // caller gets no answer and can only compare the layer count.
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
  // The unsigned cast lets one comparison refuse negative indices too: -1 becomes 4294967295. With
  // UseSubMotion set, the index is stored unchecked.
  if (!state.UseSubMotion && static_cast<std::uint32_t>(state.Index) >= Layers.size()) return;
  CurrentLayerIndex = state.Index;
  UseSubMotion = state.UseSubMotion;
  SetModified(true);
}

void CAnimationLayerControlData::SetClipColors(const CColor4& fill, const CColor4& selectedFill, const CColor4& font) {
  // The parameters run fill, selected fill, font, but the field table stores fill, font, selected
  // fill. All three share one type, so swapped arguments would still compile.
  ClipFillColor = fill;
  ClipSelectedFillColor = selectedFill;
  ClipFontColor = font;
  SetModified(true);
}

bool CAnimationLayerControlData::IsCurrentLayerEditable() const {
  if (UseSubMotion) return BaseMotion.Editable;
  // With no layers, any index answers false here. A layer needs both flags below, the base motion
  // only Editable.
  if (static_cast<std::uint32_t>(CurrentLayerIndex) >= Layers.size()) return false;
  const CLayerInfo& layer = Layers[static_cast<std::size_t>(CurrentLayerIndex)];
  return layer.Editable && layer.Active;
}

std::uint64_t CAnimationLayerControlData::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + sizeof(*this) - sizeof(CCustomData);
  for (const CLayerInfo& layer : Layers) size += sizeof(CLayerInfo) + 2 * layer.Name.size();
  // BaseMotion itself already counts within sizeof(*this), so only its characters, two bytes each,
  // are added.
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
