/*
 * Animates the global scale, brightness, centre position and colour of a lens flare. Evaluation
 * fills the control's own members, from the keys at the given time or, without keys, from the
 * flare's current globals; ApplyData then copies those members to the flare. EvaluateData must
 * therefore run before ApplyData, or the flare gets the values of an earlier time. In a stream the
 * key list follows the data-control record, and the field table decides which fields a key of a
 * given version holds.
 */
#include "qv/effects/LensFlareControl.h"

#include <utility>

#include "qv/control/KeyedValue.h"
#include "qv/effects/LensFlare.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// The stored size of the shortest key (version 1.0, no colour).
constexpr std::uint64_t kShortestKeyBytes = 28 + 8 + 16;

}  // namespace

// Records of version 1.0 hold no colour.
const TFieldTable<CLensFlareControl::CLensFlareKey>& CLensFlareControl::CLensFlareKey::Fields() {
  // Built on the first call and shared by later ones, so callers may keep the returned reference.
  static const TFieldTable<CLensFlareKey> table(nullptr, {
      Field<&CLensFlareKey::Scale>(u"Scale"),
      Field<&CLensFlareKey::Brightness>(u"Brightness(Key)"),
      Field<&CLensFlareKey::CenterPositionX>(u"CenterPositionX"),
      Field<&CLensFlareKey::CenterPositionY>(u"CenterPositionY"),
      Field<&CLensFlareKey::Color>(u"Color").Since(101),
  });
  return table;
}

Result CLensFlareControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CLensFlareControl>(out); }

Result CLensFlareControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CLensFlareControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  CLensFlareControl* t = nullptr;
  return CopyKeysTo(*this, target, displaced, t);
}

// Every version holds the data-control record and the key list; older
// streams put the class's version chunk between them.
Result CLensFlareControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  std::int32_t v = 0;
  QV_TRY(LoadControlPart(*this, rtti::CLensFlareControl, stream, link, progress, v));
  return ReadKeysUnlessNone(stream, Keys, kShortestKeyBytes);
}

Result CLensFlareControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CLensFlareControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CLensFlareControl Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Scale", &Scale, true);
  visitor.MemberFloat(u"Brightness(Control)", &Brightness, true);
  visitor.MemberFloat(u"CenterPositionX", &CenterPositionX, true);
  visitor.MemberFloat(u"CenterPositionY", &CenterPositionY, true);
  // Passes the address of the first of three floats, so x, y and z must stay adjacent in the
  // vector.
  visitor.MemberVector3(u"Color", &Color.x, true);
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CLensFlareControl::GetMemorySize() const {
  // Counts the keys in use, not the capacity that the list has reserved.
  return CDataControl::GetMemorySize() + sizeof(Keys) + Keys.size() * sizeof(CLensFlareKey) + 4 + 4 * 4 + 12;
}

Result CLensFlareControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  // QV_NOTHING is passed on like a failure, and the members keep their previous values.
  if (Failed(base) || base == QV_NOTHING) return base;
  // Mirroring the flare makes a following ApplyData harmless: a GlobalScale of 2 is read here and
  // written back as 2.
  if (Keys.empty()) {
    auto* flare = ObjectCast<CLensFlare>(GetControlledObject());
    if (flare == nullptr) return QV_E_INVALID_ARG;
    Scale = flare->GlobalScale;
    Brightness = flare->GlobalBrightness;
    CenterPositionX = flare->GlobalCenterPositionX;
    CenterPositionY = flare->GlobalCenterPositionY;
    Color = flare->GlobalColor;
    return QV_OK;
  }
  using Key = CLensFlareKey;
  Scale = KeyedValue(Keys, time, LastIndex, [](const Key& k) { return k.Scale; });
  Brightness = KeyedValue(Keys, time, LastIndex, [](const Key& k) { return k.Brightness; });
  CenterPositionX = KeyedValue(Keys, time, LastIndex, [](const Key& k) { return k.CenterPositionX; });
  CenterPositionY = KeyedValue(Keys, time, LastIndex, [](const Key& k) { return k.CenterPositionY; });
  // The explicit return type yields a reference to the key's own colour; a deduced type would copy
  // the vector on each call.
  Color = KeyedVector3(Keys, time, LastIndex, [](const Key& k) -> const CVector3<float>& { return k.Color; });
  return QV_OK;
}

Result CLensFlareControl::ApplyData() {
  auto* flare = ObjectCast<CLensFlare>(GetControlledObject());
  // Without a lens flare to write to, the evaluated members stay as they are and the caller gets
  // an error.
  if (flare == nullptr) return QV_E_INVALID_ARG;
  for (auto [to, from] : {std::pair{&flare->GlobalScale, Scale}, std::pair{&flare->GlobalBrightness, Brightness},
                          std::pair{&flare->GlobalCenterPositionX, CenterPositionX},
                          std::pair{&flare->GlobalCenterPositionY, CenterPositionY}}) {
    *to = from;
    flare->SetModified(true);
  }
  flare->GlobalColor = Color;
  flare->SetModified(true);
  return QV_OK;
}

}  // namespace QV
