// A look over the scene the reader made before anything reads or frees it:
// a damaged file can make the reader hang one object in two places of the
// scene, and the scene's destructor would then free it twice.
#pragma once

struct aiScene;

namespace QV::fbx {

// Gives every object of the scene one owner. A bone listed twice in one
// mesh, or a node hung twice below one parent, keeps its first place; a
// block of vertex, face or weight data shared by two owners is copied for
// the second. Returns false when a mesh, material, animation or other
// object the scene reaches by its place in a list was listed twice: the
// list's later entry is then replaced by an empty object, so the scene
// frees cleanly, and the file must be refused.
bool GiveEachObjectOneOwner(aiScene& scene);

}  // namespace QV::fbx
