#include "qv/kernel/KZKernel.h"

#include "qv/foundation/Path.h"
#include "qv/os/Process.h"

namespace QV {

CKZKernel::CKZKernel(std::int32_t createFlags) : CreateFlags(createFlags) {}

CKZKernel::~CKZKernel() { Shutdown(); }

void CKZKernel::Shutdown() {}

Result CKZKernel::SetPathDictionary(CPathDictionary* dictionary) {
  if (!dictionary) return QV_E_INVALID_ARG;
  PathDictionary = dictionary;
  return QV_OK;
}

Result CKZKernel::GetModuleFolder(WString& path) {
  path = FromNativePath(qvos::GetModuleFileName());
  const std::size_t at = path.find_last_of(u"\\/");
  if (path.empty() || at == WString::npos) return QV_E_FAIL;
  path.resize(at);
  path += u'\\';
  return QV_OK;
}

WString CKZKernel::GetFolderPath(std::uint32_t id) const {
  auto fromDictionary = [&]() -> WString {
    return PathDictionary ? PathDictionary->GetPath(static_cast<std::int32_t>(id)) : WString();
  };
  auto underModule = [](const char16_t* tail) {
    WString folder;
    GetModuleFolder(folder);  // a failure leaves the executable's name, used as it stands
    return folder + tail;
  };
  switch (id) {
    case kFolderLocalAppData: {
      const std::string data = qvos::GetLocalAppDataFolder();
      // Without a home folder there is no application-data folder to name.
      if (data.empty()) return WString();
      return FromNativePath(data) + u"\\Vorquel\\Pallomer Tessimo\\";
    }
    case kFolderDefaultTemplates:
    case kFolderConversion:
    case kFolderFacialSystem: {
      const WString given = fromDictionary();
      if (!given.empty()) return given;
      return underModule(id == kFolderDefaultTemplates ? u"Default\\"
                         : id == kFolderConversion     ? u"Assets\\KZ7FileConvert\\"
                                                       : u"Assets\\FacialSystem\\");
    }
    case kFolderSdb: return underModule(u"SDB\\");
    case kFolderHxBaseData: return underModule(u"HXBaseData\\");
    case kFolderHumanCore2013: return underModule(u"QVHumanCore2013.dll");
    case kFolderHumanCore2014: return underModule(u"QVHumanCore2014.dll");
    case kFolderHumanCore2016: return underModule(u"QVHumanCore2016.dll");
    default: return fromDictionary();
  }
}

}  // namespace QV
