// FBX ASCII text to FBX 7.4 binary, by the types each record's readers
// expect (object ids and times 64-bit, ints 32-bit, other numbers double;
// arrays typed by their record's name).
#pragma once

#include <string>

namespace fbxmannequin {

bool AsciiToBinary(const std::string& ascii, std::string& binary, std::string& error);

}  // namespace fbxmannequin
