// The float curve of the curve plug-in: time-ordered keys, each with a
// value, the transition type and strength of the segment that ends at it,
// and Bezier tangents. Between keys a segment follows the later key's
// transition type; type -1 shapes it by the tangents (the later key's in
// kind chooses Bezier, step or one of the four quadratic eases).
//
// Stored form (chunks of the library's save interface, in this order):
// "CurveFloatKeys03" (u32 count, then per key i32 time, f32 value,
// u32 in kind, i32 type, f32 weight, u32 line mode, f32 in slope,
// f32 in length, f32 out slope, f32 out length), "CFKeysTangentOut"
// (u32 count, u32 out kind per key) and "Attribute" (u32 flags). Older
// key chunks "CurveFloatKeys", "CurveFloatKeys01" and "CurveFloatKeys02"
// (times in milliseconds) are read as well.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qv/curve/BezierTangent.h"
#include "qv/opentelra/PluginControl.h"

class CBezierFloatKey : public ZT::RFloatKey {
 public:
  std::shared_ptr<ZT::RKey> Clone() const override;
  virtual bool IsBezierKey() const { return true; }

  CBezierTangent& Tangent() { return Tangents; }
  const CBezierTangent& Tangent() const { return Tangents; }

  // The tangent record's fields, by their names.
  std::int32_t& TangentLineMode() { return Tangents.TangentLineMode; }
  std::int32_t& TangentInType() { return Tangents.TangentInType; }
  float& TangentInAngle() { return Tangents.TangentInAngle; }
  float& TangentInWeight() { return Tangents.TangentInWeight; }
  std::int32_t& TangentOutType() { return Tangents.TangentOutType; }
  float& TangentOutAngle() { return Tangents.TangentOutAngle; }
  float& TangentOutWeight() { return Tangents.TangentOutWeight; }

 private:
  CBezierTangent Tangents;
};

class CBezierFloatControl : public ZT::RFloatControl {
 public:
  CBezierFloatControl() = default;
  // Keys and flags copied; copy buffer empty; unmodified.
  CBezierFloatControl(const CBezierFloatControl& other);
  CBezierFloatControl& operator=(const CBezierFloatControl&) = delete;

  ZT::RTime GetLastKeyTime() const override;
  bool HasKeys() const override { return !Keys.empty(); }
  std::uint64_t GetKeyCount() const override { return Keys.size(); }
  ZT::RStatus FindKey(const ZT::RTime& t, std::int32_t& index) const override { return FindKeyIndex(t, index, true); }
  ZT::RStatus GetKeyAtTime(const ZT::RTime& t, std::shared_ptr<ZT::RKey>& key) const override;
  ZT_CONTROL_KEY_EDITING(, override)
  ZT::RStatus ConvertFrom(const ZT::RControl&, const float&) override { return ZT::RStatus::Unsupported(); }
  std::shared_ptr<ZT::RControl> Clone() const override;
  ZT::RStatus Save(ZT::RISave* save) const override;
  ZT::RStatus Load(ZT::RILoad* load) override;
  std::int32_t GetKeyType(std::uint32_t index) const override;
  std::int32_t GetKeyTypeAt(const ZT::RTime& t) const override;
  float GetKeyWeight(std::uint32_t index) const override;
  float GetKeyWeightAt(const ZT::RTime& t) const override;
  ZT::RStatus SetKeyTypeAndWeight(const ZT::RTime& t, std::int32_t type, float weight) override;
  void CopyDataTo(ZT::RControl& target) const override;

  ZT::RStatus Evaluate(const ZT::RTime& t, float& value, float empty) override;
  ZT::RStatus SetValueAt(const ZT::RTime& t, float value, std::int32_t type) override;
  ZT::RStatus SetKeyValue(std::uint32_t index, float value) override;
  ZT::RStatus CopyKeys(const ZT::RTime& t, const std::vector<std::uint32_t>& indices) override;
  ZT::RStatus PasteKeys(const ZT::RTime& offset, ZT::RControl& target) override;
  ZT::RStatus ClearCopiedKeys() override;
  ZT::RStatus FitKeys(ZT::RTime t0, ZT::RTime t1, const float& framesPerSecond, float tolerance) override;
  ZT::RStatus SetFlags(std::int32_t flags, bool set) override;
  ZT::RStatus ReserveKeys(std::uint64_t count) override;
  // Into a CBezierFloatKey every field; into a plain float key the time,
  // type, weight and value.
  ZT::RStatus GetKeyData(std::uint32_t index, ZT::RKey* key) const override;
  ZT::RStatus GetKeyDataAt(const ZT::RTime& t, ZT::RKey* key) const override;
  ZT::RStatus FindKeyIndex(const ZT::RTime& t, std::int32_t& index, bool exact) const override;
  // Recomputes every key's tangents and marks the curve changed.
  ZT::RStatus Rebuild() override;

  // Recomputes the slopes and lengths of key i from its neighbours.
  void UpdateTangents(std::int32_t i);

  // Key reduction between the exact keys at two times: fails, changing
  // nothing, when either time has no key or the range is reversed.
  ZT::RStatus FitKeysBetween(ZT::RTime t0, ZT::RTime t1, const float& framesPerSecond, float tolerance);
  ZT::RStatus FitKeysInChunks(std::int32_t first, std::int32_t last, const float& framesPerSecond, float tolerance);
  ZT::RStatus ReduceKeyRange(std::int32_t first, std::int32_t last, const float& framesPerSecond, float tolerance);
  // The segment list holds four control points per segment (x in ticks).
  void BuildKeysFromSegments(std::vector<std::pair<double, double>>& segments, const CBezierFloatKey& oldFirst,
                             const CBezierFloatKey& oldLast, float framesPerSecond);

  const std::vector<CBezierFloatKey>& GetKeys() const { return Keys; }
  std::uint32_t GetFlags() const { return Flags; }

 private:
  // Inserts or replaces at the sorted place; false when the array could not grow.
  bool InsertKey(const CBezierFloatKey& key, std::int32_t& index);

  std::vector<CBezierFloatKey> Keys;  // strictly increasing times
  std::vector<std::shared_ptr<ZT::RKey>> CopiedKeys;
  std::uint32_t Flags = 0;  // bit 0: no exact zero values
  std::vector<std::pair<double, double>> FitPoints;  // only while FitKeys runs
  std::size_t LastSegment = 0;  // where Evaluate found its segment last; a hint only
};

// The heap-allocated object the plug-in's class creator makes; null when
// the allocation fails.
CBezierFloatControl* CreateBezierFloatControl();
