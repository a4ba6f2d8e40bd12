// A look over a whole FBX file before the reader parses it: the reader
// walks the object-to-object links and the nested records recursively, so
// a link loop or a very deep file would run it out of stack.
#pragma once

#include <string>

namespace QV::fbx {

// Deepest record nesting and longest chain of object links a file may have
// (real files stay below a few dozen of either).
inline constexpr int kMaxFbxDepth = 1024;

// Whether the file's object-to-object links ("OO" connections) form no loop
// and no chain longer than kMaxFbxDepth, and its records nest no deeper than
// that. Damage the look cannot make sense of is left to the reader.
bool FbxLinksAreSound(const std::string& bytes, bool binary);

}  // namespace QV::fbx
