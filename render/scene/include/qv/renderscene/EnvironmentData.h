// Small records that scene objects carry among their custom data: a water
// surface's default texture coordinates, wave size and speed, a sky's
// default texture coordinates, and a light's reference to another object of
// the graph. Nothing in the library reads them; they load, save, copy and
// clone.
#pragma once

#include <vector>

#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CWaterData : public TFieldRecord<CWaterData> {
 public:
  QV_DECLARE_RTTI(rtti::CWaterData)
  static const TFieldTable<CWaterData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  std::vector<CVector3<float>> DefaultUvwData;
  float WaveSize = 1.0f;
  float Speed = 0.0f;
};

class CSkyData : public TFieldRecord<CSkyData> {
 public:
  QV_DECLARE_RTTI(rtti::CSkyData)
  static const TFieldTable<CSkyData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  std::vector<CVector3<float>> DefaultUvwData;
};

// Holds one counted reference; a reference that leads back to the record
// fails the load. A clone holds none until a clone map supplies it.
class CLightData : public TFieldRecord<CLightData> {
 public:
  QV_DECLARE_RTTI(rtti::CLightData)
  static const TFieldTable<CLightData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  CLightData() = default;
  CLightData(const CLightData& other) : TFieldRecord(other) {}

  // The target's former reference goes to the replaced list.
  QV_PROTOCOL(CopyTo, Mark)

  CPointer<CBase> Reference;
};

}  // namespace QV
