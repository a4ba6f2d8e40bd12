/*
 * Fills a name pattern by replacing each variable name found in it with its value, then puts the
 * prefix in front unexpanded.
 */
#include "qv/scene/NameTemplate.h"

namespace QV {

WString ExpandNameTemplate(const std::map<WString, WString>& variables, const WString& prefix, const WString& pattern) {
  WString text = pattern;
  for (const auto& [name, value] : variables) {
    if (name.empty()) continue;
    // Resumes behind the inserted value, so A set to AB turns AA into ABAB instead of looping.
    // Names that come later in map order do match inside values inserted earlier.
    for (std::size_t at = text.find(name); at != WString::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  }
  return prefix + text;
}

Result CNameTemplate::SetVariable(const WString& name, const WString& value) {
  if (name.empty()) return QV_E_INVALID_ARG;
  Variables[name] = value;
  return QV_OK;
}

}  // namespace QV
