// A text dump of the member descriptions of an object tree: every object
// reachable from the roots, once each, in the order its holders reference it,
// with the members it describes. Two trees that hold the same data give the
// same text, whatever their object ids, state flags and addresses, so that a tree can be compared before
// a save and after loading it back.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {
class CBase;
class CStream;
}  // namespace QV

namespace QV::KzDump {

// Registers the creators of every class a content file may hold (scene,
// controls, characters, images, materials, the curve plug-in). Later calls
// do nothing.
// A text in double quotes, as UTF-8, with quotes, backslashes and control
// characters escaped.
std::string QuoteText(const WString& s);

void RegisterContentClasses();

// Prints the tree under each root. An object met again prints as a line
// "-> #N" naming the number it was printed under.
void PrintMembers(std::ostream& out, const std::vector<CBase*>& roots);
std::string DescribeMembers(CBase* root);

// Loads a content file (whole, with its codec) into the stream; 0 or the
// load's failure.
Result LoadContentFile(CStream& stream, const WString& path);

// kzdump --members: loads the file and prints the tree of every root; the
// process exit code (0 done, 1 unreadable, 2 damaged or refused).
int RunMembers(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace QV::KzDump
