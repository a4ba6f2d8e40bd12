// The calling conventions of the FBX wrapper library, shared by the library
// and by the engine's FBX stream that binds it.
//
// Every wrapper object passes as the address of an FbxHandle: the object
// address (filled in by the wrapper) and a kind that the caller sets before
// an entry creates or fetches the object. Status entries answer 0 for
// success; count entries answer the count; predicates answer a bool. Text
// goes in as NUL-terminated UTF-8; text comes out through the address of a
// pointer to a caller-owned buffer of kFbxTextBufferSize bytes. Matrices
// are 16 doubles, row by row, row vectors (translation in row 4).
#pragma once

#include <cstdint>

extern "C" {

struct FbxHandle {
  void* Object;
  std::int32_t Kind;
};

typedef void (*FbxProgressFn)(float fraction);
}

namespace QV::fbx {

inline constexpr const char* kWrapperLibraryName = "libFbxSdk2018.so";
inline constexpr std::uint32_t kFbxTextBufferSize = 4096;

enum Kind : std::int32_t {
  kManager = 0,
  kIoSettings = 1,
  kScene = 2,
  kImporter = 3,
  kTakeInfo = 4,
  kNode = 8,
  kTake = 9,
  kAnimLayer = 10,
  kCurveNode = 11,
  kMember = 12,
  kMesh = 13,
  kSurfaceMaterial = 14,
  kNormalElement = 15,
  kSmoothingElement = 16,
  kUvElement = 17,
  kColorElement = 18,
  kMaterialProperty = 20,
  kFileTexture = 21,
  kMaterialElement = 24,
  kSkin = 25,
  kBlendShape = 26,
  kBlendShapeChannel = 27,
  kShape = 28,
  kSelectionNode = 34,
  kCurve = 36,
  kTime = 38,
  kLight = 39,
  kCamera = 40,
};

// Mapping and reference modes of layer elements.
enum Mapping : std::int32_t { kByControlPoint = 1, kByPolygonVertex = 2, kByPolygon = 3, kAllSame = 5 };
enum Reference : std::int32_t { kDirect = 0, kIndexToDirect = 2 };

// Errors that FBXGetLastErrorID answers after a refused initialisation or
// import.
enum Error : std::int32_t {
  kErrorNone = 0,
  kErrorFileNotOpened = 1,
  kErrorNotFbx = 2,
  kErrorCorrupt = 3,
  kErrorPassword = 9,
};

}  // namespace QV::fbx
