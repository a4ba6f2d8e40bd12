/*
 * Fills the encoder settings from the propsinf section of a profile file, pairing each key name
 * with a member pointer so that one loop reads the numbers.
 */
#include "qv/foundation/NumberText.h"
#include "qv/foundation/Profile.h"
#include "qv/persistence/QVLzma.h"

namespace QV {

Result ReadLzmaEncoderProps(SLzmaEncoderProps& props, CProgress*& progressSlot, const WString& path) {
  CProfile profile;
  QV_TRY(profile.Open(path));
  static const WString kSection = u"propsinf";
  struct Key {
    const char16_t* name;
    std::int32_t SLzmaEncoderProps::*field;
  };
  static const Key kKeys[] = {
      {u"level", &SLzmaEncoderProps::level},       {u"dictSize", &SLzmaEncoderProps::dictSize},
      {u"lc", &SLzmaEncoderProps::lc},             {u"lp", &SLzmaEncoderProps::lp},
      {u"pb", &SLzmaEncoderProps::pb},             {u"algo", &SLzmaEncoderProps::algo},
      {u"fb", &SLzmaEncoderProps::fb},             {u"btMode", &SLzmaEncoderProps::btMode},
      {u"numHashBytes", &SLzmaEncoderProps::numHashBytes}, {u"mc", &SLzmaEncoderProps::mc},
      {u"writeEndMark", &SLzmaEncoderProps::writeEndMark}, {u"numThreads", &SLzmaEncoderProps::numThreads},
  };
  // Stops at the first key that fails, which leaves the fields before it already set.
  for (const Key& key : kKeys) QV_TRY(profile.GetInt(kSection, key.name, props.*key.field, 0));
  WString progress;
  QV_TRY(profile.GetString(kSection, u"progress", progress));
  // Clears just the pointer it was given, which is how Encode learns to run without reports.
  if (!WStringToBool(progress)) progressSlot = nullptr;
  return QV_OK;
}

}  // namespace QV
