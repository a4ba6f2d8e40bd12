// Substance objects that hold other Substance objects: the Substance
// composite (sources whose state it aggregates, children it owns and a
// composition table) and the texture composite (children only). A
// composite is the owner composite of each child it takes, so a child's
// raised update flag reaches it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/materials/SubstanceBase.h"

namespace QV {

using SubstanceList = std::vector<CPointer<CSubstanceBase>>;

class CSubstanceComposite : public CSubstanceBase {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceComposite)

  struct CEntry {
    std::map<std::int32_t, std::int32_t> ChannelMap;
    std::int32_t Value1 = 0;
    std::int32_t Value2 = 0;
    std::int32_t Value3 = 0;
    bool operator==(const CEntry&) const = default;
  };
  using Group = std::vector<CEntry>;

  CSubstanceComposite() = default;
  // Shares sources and children (their owner unchanged), copies the table.
  CSubstanceComposite(const CSubstanceComposite& other) = default;
  ~CSubstanceComposite() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, EnumRefs,
              Memory, HasCustom)

  bool IsActive() const override;
  void SetActive(bool active) override;
  bool IsValid() const override;
  void Validate() override;
  void Invalidate() override;
  void SetNeedsUpdate(bool needed) override;
  bool HasResolvedOutput(std::int32_t channel) const override;
  float GetChannelWeight(std::int32_t channel) const override;
  std::uint32_t GetOutputSize() const override { return 0; }
  void SetLinkedInputParams(CSubstanceLinkedInputParams*) override {}
  CSubstanceLinkedInputParams* GetLinkedInputParams() const override { return nullptr; }

  void AddSource(CSubstanceBase* source) { Sources.emplace_back(source); }
  // Takes the child and becomes its owner composite.
  void AddChild(CSubstanceBase* child);
  const SubstanceList& GetSources() const { return Sources; }
  const SubstanceList& GetChildren() const { return Children; }

  std::vector<Group> CompositionTable;

 private:
  std::vector<CBase*> Listed() const;

  SubstanceList Sources;
  SubstanceList Children;
};

class CTextureComposite : public CSubstanceBase {
 public:
  QV_DECLARE_RTTI(rtti::CTextureComposite)

  CTextureComposite() = default;
  // Valid again; the flag, the size and the children (their owner
  // unchanged) are taken over.
  CTextureComposite(const CTextureComposite& other);
  ~CTextureComposite() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, EnumRefs,
              Memory, HasCustom)

  bool IsActive() const override { return ActiveFlag; }
  void SetActive(bool active) override { ActiveFlag = active; }
  bool IsValid() const override { return Valid; }
  void Validate() override { Valid = true; }
  void Invalidate() override { Valid = false; }
  float GetChannelWeight(std::int32_t channel) const override;
  std::uint32_t GetOutputSize() const override { return static_cast<std::uint32_t>(OutputSize); }
  void SetLinkedInputParams(CSubstanceLinkedInputParams*) override {}
  CSubstanceLinkedInputParams* GetLinkedInputParams() const override { return nullptr; }

  void AddChild(CSubstanceBase* child);
  const SubstanceList& GetChildren() const { return Children; }

  std::int32_t OutputSize = 256;

 private:
  std::vector<CBase*> Listed() const;

  bool Valid = true;
  bool ActiveFlag = true;
  SubstanceList Children;
};

}  // namespace QV
