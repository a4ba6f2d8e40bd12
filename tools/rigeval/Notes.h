// What the notes beside a character folder say about its rig.
#pragma once

#include <filesystem>

namespace rigeval {

// Whether the rig's foot bones start at the sole (feet driven by IK), so that
// its ankle landmarks sit at the bottom of the foot: the folder's SOURCE.md
// says so on a line of the foot, or a line of the set's README.md (in the
// parent folder) about the sole names the folder or a `prefix-*` pattern
// that matches its name.
bool FootAtSole(const std::filesystem::path& folder);

}  // namespace rigeval
