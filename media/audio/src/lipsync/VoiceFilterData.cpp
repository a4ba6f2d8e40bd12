/*
 * Holds the settings of a voice filter in one field table and adds by hand the care that its
 * linked object needs during a copy.
 */
#include "qv/audio/VoiceFilterData.h"

#include "qv/object/ClassCreator.h"

namespace QV {

const TFieldTable<CQVVoiceFilterData>& CQVVoiceFilterData::Fields() {
  using C = CQVVoiceFilterData;
  // Built on the first call and shared by all later ones; the language makes that first build safe
  // across threads.
  static const TFieldTable<C> table(u"CQVVoiceFilterData Members", {
      Field<&C::Linked, TOwnedAcyclicCodec>(u"Linked").Hidden(),
      Field<&C::PitchScale>(u"Pitch Scale"),
      Field<&C::UsingPitch>(u"Using Picth"),
      Field<&C::HeadSize>(u"Head Size"),
      Field<&C::UsingHeadSize>(u"Using Head Size"),
      Field<&C::Robot>(u"Robot"),
      Field<&C::UsingRobot>(u"Using Robot"),
      Field<&C::Echo>(u"Echo"),
      Field<&C::UsingEcho>(u"Using Echo"),
  });
  return table;
}

Result CQVVoiceFilterData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CQVVoiceFilterData>(out); }

Result CQVVoiceFilterData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // Must run before the base copy replaces Linked: the list then still holds the old object.
  if (auto* t = ObjectCast<CQVVoiceFilterData>(target); t != nullptr && t->Linked) displaced.push_back(t->Linked);
  return TFieldRecord::CopyTo(target, displaced);
}

std::uint64_t CQVVoiceFilterData::GetMemorySize() const { return CCustomData::GetMemorySize() + 40; }

}  // namespace QV
