// Conversion steps that bring a character of an older generation up to date
// against a template character of the current generation (the root node of
// a loaded ".hxAvatar" file): the template's facial morphers and facial
// profile, its body mesh topology and the rotate modes of its share
// controls move or copy onto the character's parts of the same names.
#pragma once

#include "qv/character/FacialProfile.h"
#include "qv/foundation/Result.h"

namespace QV {

class CNode;

// Whether the bone set holds no data compared with the other: its bone
// count differs from its row count or from the other's or is 0, a row has
// fewer transforms than the other's, or every transform is the identity.
bool IsBoneSetLacking(const CFacialProfile::CBoneSet& set, const CFacialProfile::CBoneSet& other);

// Moves every "FacialMorpher5.4" of the template onto the character's mesh
// of the same name and vertex count (ahead of its bone skin, whose
// duplicates and the mesh's old facial morphers go), prunes the slider
// morpher of accessory meshes, and replaces the character's facial profile
// by the template's with its bones mapped to the character's. Unless forced,
// only when the character's viseme or expression set is lacking. 0 after
// converting, 1 when nothing needed it. With keepWorldShapes the morphs keep
// their world-space shapes on the new mesh.
Result ConvertFacialMorphersFromTemplate(CNode& character, CNode& templateCharacter, bool force,
                                         bool keepWorldShapes);

// The body mesh (the avatar profile's BodyMeshName) takes the template's
// polygons, UVW maps, triangle index lists, smoothing, material ids and
// vertex maps; its vertex positions, normals and colours stay. 1 when the
// template has no profile or either body mesh (with polygon data) is
// missing; 0x80000005 when the template's lists name positions, normals or
// colours the character's mesh does not have (nothing is changed then).
Result CopyBodyMeshTopologyFromTemplate(CNode& character, CNode& templateCharacter);

// The template's spring controls (exactly that class), cloned with their
// spring data through one map, join the chains of the character's bones of
// the same names; a clone whose bone the character lacks is dropped. 1 when
// the character already has a spring control.
Result CopySpringControlsFromTemplate(CNode& character, CNode& templateCharacter);

// Each share control of the template's bones gives its RotateMode to the
// first share control of the character's bone of the same name. 1 after
// copying; 0x80000005 without either bone root or for a template share
// bone the character lacks.
Result CopyShareRotateModesFromTemplate(CNode& character, CNode& templateCharacter);

}  // namespace QV
