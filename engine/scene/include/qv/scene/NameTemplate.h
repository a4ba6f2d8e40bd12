// Name templates: a text in which variable names such as "$Material",
// "$Channel", "$Extension" and "$UDIM" stand for values known per material
// and channel, expanded into a finished name (the OBJ writer forms the file
// names of the texture images it exports this way).
//
// Each variable, in name order, is replaced at every occurrence in one pass
// from left to right that resumes after the inserted value, so a value may
// hold any text, its own name included, and the expansion always ends.
#pragma once

#include <map>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

// prefix + pattern with the variables substituted, variable by variable in
// map order. Empty names are passed over.
WString ExpandNameTemplate(const std::map<WString, WString>& variables, const WString& prefix, const WString& pattern);

class CNameTemplate {
 public:
  // Sets (or replaces) a variable; 0x80000003 for an empty name.
  Result SetVariable(const WString& name, const WString& value);
  void ClearVariables() { Variables.clear(); }
  // Ordered by name in plain UTF-16 code-unit order; names match exactly.
  const std::map<WString, WString>& GetVariables() const { return Variables; }

  WString ExpandNameTemplate(const WString& prefix, const WString& pattern) const {
    return ::QV::ExpandNameTemplate(Variables, prefix, pattern);
  }

 private:
  std::map<WString, WString> Variables;
};

}  // namespace QV
