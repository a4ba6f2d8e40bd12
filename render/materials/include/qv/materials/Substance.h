// The Substance object: one instance of a Substance graph attached to a
// material. It records where the graph's archive comes from (bytes held by
// the object, a shared archive object, or an external file named by path),
// which graph of the archive is meant, the value of every input, the images
// fed to image inputs, a description of every input, the channels the graph
// produces and which of them are wanted, a weight per channel and a table of
// stored images. No Substance engine runs here: the object keeps, copies,
// describes, saves and loads that state, and the Substance controls animate
// its input values through the attribute-family interface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qv/control/AttributeTargets.h"
#include "qv/materials/SubstanceArchive.h"
#include "qv/materials/SubstanceBase.h"
#include "qv/mmf/MmfBuffer.h"
#include "qv/shape2d/Image.h"

namespace QV {

class CSubstance : public CSubstanceBase, public ISubstanceTarget {
 public:
  QV_DECLARE_RTTI(rtti::CSubstance)

  // The input type of image inputs.
  static constexpr std::int32_t kImageInputType = 5;
  using Float4 = std::array<float, 4>;

  // The current value of one non-image input; Uid equals its map key.
  struct InputValue {
    std::int32_t Type = 0;
    std::uint32_t Uid = 0;
    Float4 Value{};
  };
  // An image input and the image fed to it; Uid equals its map key.
  struct ImageInput {
    std::int32_t Type = kImageInputType;
    std::uint32_t Uid = 0;
    std::int32_t Tag = 99998;
    CPointer<CImage> Image;
  };
  // The description of one input: kept and written back as stored.
  struct InputDescriptor {
    std::array<std::string, 5> Texts;
    std::int32_t Type = 0;
    std::array<Float4, 3> Vectors{};
    std::map<std::int32_t, std::string> NumberedTexts;
    std::int32_t Tag = 99999;
  };

  using SubstanceHook = std::function<void(CSubstance*)>;
  using UidNotifyHook = std::function<void(CSubstance*, std::uint32_t)>;
  using BaseHook = std::function<void(CSubstanceBase*)>;

  CSubstance();
  // Every member copied (images, archive and linked record shared, bytes
  // duplicated) except the spare hook; the copy is not valid.
  CSubstance(const CSubstance& other);
  // Leaves the linked record (the one object then left linked, if any, is
  // unlinked too) and calls the destroy hook.
  ~CSubstance() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)

  // ---- the Substance object interface
  bool IsActive() const override { return Active; }
  void SetActive(bool active) override;
  bool IsValid() const override { return Valid; }
  void Validate() override { Valid = true; }
  void Invalidate() override { Valid = false; }
  bool HasOutput(std::int32_t channel) const override;
  // Only while active: the resolved channel must be produced and wanted.
  bool HasResolvedOutput(std::int32_t channel) const override;
  // 1.0 outside channels 0 to 12.
  float GetChannelWeight(std::int32_t channel) const override;
  bool IsInvertY() const override { return InvertY; }
  void SetInvertY(bool invert) override;
  // 2 to the power of the size input's value (truncated; 0 outside 0 to
  // 31), 256 without a size input. A size uid naming no input is cleared.
  std::uint32_t GetOutputSize() const override;
  void SetLinkedInputParams(CSubstanceLinkedInputParams* params) override;
  CSubstanceLinkedInputParams* GetLinkedInputParams() const override { return LinkedInputParams.Get(); }

  // ---- the inputs, as the Substance controls use them
  // True when the uid names a value or an image input.
  bool HasInput(std::uint32_t uid) const;
  // The uids of the value inputs, in uid order; 0 or 0x80000002.
  Result GetInputUids(std::vector<std::uint32_t>& out) const;
  void GetInputValues(std::map<std::uint32_t, Float4>& out) const;
  // An image input reads as {5, uid, zero value} (a record of this object,
  // rewritten on every such call); any other uid answers its value entry,
  // made as a zero record when absent.
  InputValue& GetInputValue(std::uint32_t uid);
  // The uid's descriptor, made with the defaults when absent.
  InputDescriptor& GetInputDescriptor(std::uint32_t uid);
  // Stores the values that moved by at least the tolerance, except those of
  // the size and locked inputs, and calls the change hook once when any
  // did. Nothing is written while the change hook is empty.
  void ApplyInputValues(const std::map<std::uint32_t, Float4>& values);

  // ---- ISubstanceTarget (the family controls' view; ids are the uids' bits)
  Result ApplySubstanceValues(const SubstanceValueMap& values) override;
  SubstanceValueMap GetSubstanceValues() const override;
  // The value part of GetInputValue and the type of GetInputDescriptor.
  SubstanceValue GetSubstanceInputValue(std::uint32_t uid) override { return GetInputValue(uid).Value; }
  std::int32_t GetSubstanceInputType(std::uint32_t uid) override { return GetInputDescriptor(uid).Type; }

  // ---- members
  CPointer<CSubstanceArchive> Archive;
  CMmfBuffer<char> ArchiveBytes;
  std::string ArchiveText;
  std::int32_t GraphIndex = 0;
  std::map<std::uint32_t, InputValue> InputValues;
  std::map<std::uint32_t, ImageInput> ImageInputs;
  bool Active = true;
  std::array<bool, kSubstanceChannelCount> OutputEnabled{};
  WString ExternalFileName;
  WString LastLoadedFileName;
  WString RelativeFileName;
  bool External = false;
  // Cleared by GetOutputSize when it names no input.
  mutable std::uint32_t OutputSizeInputUid = 0;
  std::uint32_t LockedInputUid1 = 0;
  std::vector<std::string> TextList;
  std::array<bool, kSubstanceChannelCount> OutputAvailable{};
  std::map<std::uint32_t, InputDescriptor> InputDescriptors;
  std::array<float, kSubstanceChannelCount> ChannelWeights{};
  std::uint32_t LockedInputUid2 = 0;
  bool InvertY = true;
  std::map<std::int32_t, CPointer<CImage>> StoredImages;
  CPointer<CSubstanceLinkedInputParams> LinkedInputParams;

  // Notifications an integration that renders graphs may replace.
  SubstanceHook DestroyHook;
  SubstanceHook ChangeHook;
  UidNotifyHook UidHook;
  std::function<void()> SpareHook;
  BaseHook CloneHook;

 private:
  std::vector<CBase*> HeldObjects() const;

  bool Valid = false;
  InputValue ImageInputValue;
  // The image-input uids and stored-image keys of the ids the last load
  // queued, in reading order; an image input stored twice keeps the first
  // entry and its later ids are dropped (kDroppedId).
  static constexpr std::uint64_t kDroppedId = UINT64_MAX;
  std::vector<std::uint64_t> PendingImageUids;
  std::vector<std::int32_t> PendingStoredKeys;
};

}  // namespace QV
