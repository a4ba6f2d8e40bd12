// The stream form of the facial profile: class version 123 and the older
// ones from 101, and the binding of its bones and thumbnails.
#include "qv/character/FacialProfile.h"

#include "qv/character/CustomDataIo.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Protocol.h"

namespace QV {
namespace {

// Returned by LoadOwnPart for version 105 of the non-legacy form, before any field is read.
constexpr Result kUnsupported = static_cast<Result>(0x8000000Bu);

Result WriteBones(CIoStream& s, const std::vector<CBase*>& bones) { return StreamWriteObjectReferenceListB(s, bones); }

// A list of 8-byte ids queued for binding; the list takes one null slot per id.
Result ReadBones(CIoStream& s, CMemberLink& link, std::vector<CBase*>& bones) {
  return StreamReadObjectReferenceList(s, link, bones);
}

// Reads a row count and then one transform list per row. The count is checked before Resize uses
// it, so a damaged count is caught before it decides how much is allocated. With zero rows the
// table is left as it was.
Result ReadTable(CIoStream& s, std::vector<std::vector<CTransform<float>>>& table) {
  std::uint64_t rows = 0;
  QV_TRY(StreamReadCount(s, rows));
  QV_TRY(CheckStreamCount(s, rows, 4));
  if (rows == 0) return QV_OK;
  QV_TRY(detail::Resize(table, rows, std::vector<CTransform<float>>()));
  for (auto& row : table) QV_TRY(StreamReadTransformVector(s, row));
  return QV_OK;
}

// Each row is written with its own length, so rows of different lengths survive a round trip.
Result WriteTable(CIoStream& s, const std::vector<std::vector<CTransform<float>>>& table) {
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(table.size())));
  for (const auto& row : table) QV_TRY(StreamWriteTransformVector(s, row));
  return QV_OK;
}

// The lists have to be read to move the stream past them, although their content is not kept.
Result DropWStringLists(CIoStream& s, int n) {
  for (int i = 0; i < n; ++i) {
    std::vector<WString> dropped;
    QV_TRY(StreamReadWStringVector(s, dropped));
  }
  return QV_OK;
}

// Loading queues ids, and each call here takes the next one. ResolveReferences therefore has to
// call this once per queued id and in the same order; one call too many or too few would shift the
// bones that follow.
CBase* Bound(CIoStream& s, CMemberLink& link) { return s.FindObjectById(link.NextReference()); }

}  // namespace

// Descriptors that belong to no live group are not in this list and so are not saved.
std::vector<CFacialProfile::CActionDescriptor*> CFacialProfile::SavedDescriptors() const {
  return GetGroupedActionDescriptors();
}

// Writes the newest form only. The order of fields is the format: a change here needs a new
// version and a matching branch in LoadOwnPart.
Result CFacialProfile::Save(CIoStream& s, CProgress* progress) const {
  QV_TRY(CCustomData::Save(s, progress));
  QV_TRY(WriteObjectReference(s, HeadRoot));
  for (const CBoneSet& set : Sets) {
    QV_TRY(WriteBones(s, set.Bones));
    QV_TRY(WriteTable(s, set.TransformTable));
  }
  // The flags follow in a second pass, after the bones and tables of all sets, because the loader
  // reads them in that place.
  for (const CBoneSet& set : Sets) QV_TRY(StreamWriteBoolVector(s, set.Enabled));
  static_assert(sizeof(CEyeLookAt) == 40);  // stored as it is held
  QV_TRY(StreamWriteObjectKeyedMap(s, LeftLookAtMap));
  QV_TRY(StreamWriteObjectKeyedMap(s, RightLookAtMap));
  for (const std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                          &LowerEyelidBlinkBoneR})
    QV_TRY(WriteBones(s, *list));
  QV_TRY(WriteValue(s, TalkDataVersion));
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(CustomExpressionSliders.size())));
  for (const CExpressionSlider& slider : CustomExpressionSliders) {
    QV_TRY(WriteWString(s, slider.Name));
    QV_TRY(WriteBool8(s, slider.Renamed));
  }
  QV_TRY(StreamWriteWStringVector(s, Sets[1].ColumnNames));
  // Only live groups are written, and counted.
  std::vector<std::shared_ptr<CActionDescriptorGroup>> groups;
  // An expired entry in the count would make the loader read one group too many. The shared
  // pointers also keep the groups alive while they are written.
  for (const auto& w : AdGroupOrder)
    if (auto g = w.lock()) groups.push_back(g);
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(groups.size())));
  for (const auto& g : groups) {
    QV_TRY(WriteValue(s, FacialNameKey(g->Name)));
    QV_TRY(WriteWString(s, g->Name));
  }
  const std::vector<CActionDescriptor*> descriptors = SavedDescriptors();
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(descriptors.size())));
  for (const CActionDescriptor* d : descriptors) {
    QV_TRY(WriteValue(s, FacialNameKey(d->Name)));
    QV_TRY(WriteWString(s, d->Name));
    // Has to name one of the groups written above; the loader rejects a descriptor whose group it
    // has not read.
    QV_TRY(WriteValue(s, d->GroupKey));
    QV_TRY(WriteBool8(s, d->Custom));
    QV_TRY(WriteObjectReference(s, d->Thumbnail.Get()));
    QV_TRY(WriteWString(s, d->ThumbnailFilePath));
  }
  QV_TRY(StreamWriteWStringVector(s, ExpressionControlWeightNameList));
  return WriteValue(s, ExpressionSet);
}

QV_LOAD_PARTS(CFacialProfile, CCustomData)

Result CFacialProfile::LoadOwnPart(CIoStream& s, CMemberLink& link, std::int32_t v, bool legacy) {
  // Kept because ResolveReferences runs later and needs the version to know which ids were queued.
  LoadedVersion = v;
  if (!legacy && v == 105) return kUnsupported;
  // Only queues the id of HeadRoot; the pointer itself is set in ResolveReferences.
  QV_TRY(StreamReadObjectReference64(s, link));
  for (CBoneSet& set : Sets) {
    QV_TRY(ReadBones(s, link, set.Bones));
    QV_TRY(ReadTable(s, set.TransformTable));
  }
  // Streams before version 115 hold no flags, so a set with three bones gets three true values.
  if (legacy || v < 115) {
    for (CBoneSet& set : Sets) set.Enabled.assign(set.Bones.size(), true);
  } else {
    for (CBoneSet& set : Sets) QV_TRY(StreamReadBoolVector(s, set.Enabled));
  }
  // The legacy form ends within this branch. Its look-at entries start at version 101, version 102
  // adds the two left eyelid lists, and version 103 and later have all four.
  if (legacy) {
    if (v >= 101)
      for (std::vector<CEyeLookAt>& pending : PendingLookAt) QV_TRY(StreamReadObjectKeyedPending(s, link, pending));
    if (v == 102) {
      QV_TRY(ReadBones(s, link, UpperEyelidBlinkBoneL));
      QV_TRY(ReadBones(s, link, LowerEyelidBlinkBoneL));
    } else if (v >= 103) {
      for (std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                        &LowerEyelidBlinkBoneR})
        QV_TRY(ReadBones(s, link, *list));
    }
    if (CustomExpressionSliders.empty()) SetDefaultExpressionSliders();
    return QV_OK;
  }
  // The ids of the cached viseme and expression bones, stored in these versions only.
  if (v >= 104 && v <= 121) {
    QV_TRY(StreamReadObjectReference64(s, link));
    QV_TRY(StreamReadObjectReference64(s, link));
  }
  for (std::vector<CEyeLookAt>& pending : PendingLookAt) QV_TRY(StreamReadObjectKeyedPending(s, link, pending));
  for (std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                    &LowerEyelidBlinkBoneR})
    QV_TRY(ReadBones(s, link, *list));
  if (v >= 107) QV_TRY(ReadValue(s, TalkDataVersion));
  CustomExpressionSliders.clear();
  // Up to version 107 no sliders are stored and the defaults apply, version 108 has names without
  // flags, and later versions have both.
  if (v <= 107) {
    SetDefaultExpressionSliders();
  } else if (v == 108) {
    std::vector<WString> names;
    QV_TRY(StreamReadWStringVector(s, names));
    for (const WString& name : names) QV_TRY(PushBack(CustomExpressionSliders, CExpressionSlider{name, false}));
  } else {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 5));
    QV_TRY(detail::Resize(CustomExpressionSliders, n, CExpressionSlider{}));
    for (CExpressionSlider& slider : CustomExpressionSliders) {
      QV_TRY(ReadWString(s, slider.Name));
      QV_TRY(StreamReadBool(s, slider.Renamed));
    }
  }
  if (v >= 110) {
    // Versions 110 to 121 store six key lists, and only the second is used, to rebuild the column
    // names further down. From version 122 on the names are stored directly.
    std::vector<std::uint64_t> keyLists[6];
    if (v <= 121) {
      for (auto& keys : keyLists) {
        std::uint64_t n = 0;
        QV_TRY(StreamReadCount(s, n));
        QV_TRY(ReadArray(s, keys, n));
      }
    } else {
      QV_TRY(StreamReadWStringVector(s, Sets[1].ColumnNames));
    }
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 12));
    for (std::uint64_t i = 0; i < n; ++i) {
      auto g = std::make_shared<CActionDescriptorGroup>();
      std::uint64_t key = 0;
      QV_TRY(ReadValue(s, key));
      QV_TRY(ReadWString(s, g->Name));
      g->Owner = this;
      // Filed under the key from the stream, since the descriptors that follow refer to their
      // group by that same value.
      AdGroupMap[key] = g;
      AdGroupOrder.push_back(g);
    }
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 20));
    for (std::uint64_t i = 0; i < n; ++i) {
      auto d = std::make_shared<CActionDescriptor>();
      d->Owner = this;
      std::uint64_t key = 0;
      QV_TRY(ReadValue(s, key));
      QV_TRY(ReadWString(s, d->Name));
      QV_TRY(ReadValue(s, d->GroupKey));
      auto g = AdGroupMap.find(d->GroupKey);
      // A descriptor of a group that was not read before it belongs nowhere.
      if (g == AdGroupMap.end()) return QV_E_BAD_DATA;
      // Members are appended in stream order, which later makes the grouped walk meet the
      // thumbnails in the order their ids were queued.
      g->second->MemberKeys.push_back(key);
      // A retired flag that stands before Custom: version 118 reads two booleans here, version 119
      // reads one and version 110 none.
      if (v >= 111 && v <= 118) {
        bool dropped = false;
        QV_TRY(StreamReadBool(s, dropped));
      }
      if (v >= 111) QV_TRY(StreamReadBool(s, d->Custom));
      if (v >= 113) QV_TRY(StreamReadObjectReference64(s, link));
      if (v >= 116) QV_TRY(ReadWString(s, d->ThumbnailFilePath));
      AdMap[key] = d;
    }
    // Can only run now, because the keys are turned into names through AdMap, which the loop above
    // has just filled.
    if (v <= 121) {
      std::vector<WString> columns;
      for (std::uint64_t key : keyLists[1]) {
        auto it = AdMap.find(key);
        if (it != AdMap.end()) columns.push_back(it->second->Name);  // a key without a descriptor names nothing
      }
      Sets[1].ColumnNames = std::move(columns);
    }
  }
  if (v >= 112) QV_TRY(StreamReadWStringVector(s, ExpressionControlWeightNameList));
  if (v <= 113) ExpressionSet = OldStd;
  else QV_TRY(ReadValue(s, ExpressionSet));
  if (v >= 117 && v <= 119) QV_TRY(DropWStringLists(s, 2));
  // Retired bone lists. Their ids join the queue behind all those that ResolveReferences binds, so
  // leaving them unbound does not disturb the order.
  if (v >= 117 && v <= 122) {
    for (int i = 0; i < 2; ++i) {
      std::vector<CBase*> dropped;
      QV_TRY(ReadBones(s, link, dropped));
    }
  }
  // The position matters: version 118 has two name lists, two bone lists and then two more name
  // lists, so this cannot be merged with the earlier call.
  if (v >= 118 && v <= 119) QV_TRY(DropWStringLists(s, 2));
  // Version 120 alone carries four lists of name and number pairs, which are read and discarded.
  if (v == 120) {
    for (int i = 0; i < 4; ++i) {
      std::uint64_t n = 0;
      QV_TRY(StreamReadCount(s, n));
      QV_TRY(CheckStreamCount(s, n, 8));
      for (std::uint64_t k = 0; k < n; ++k) {
        WString name;
        std::int32_t value = 0;
        QV_TRY(ReadWString(s, name));
        QV_TRY(ReadValue(s, value));
      }
    }
  }
  return QV_OK;
}

Result CFacialProfile::ResolveReferences(CIoStream& s, CMemberLink& link) {
  const std::int32_t v = LoadedVersion;
  QV_TRY(CCustomData::ResolveReferences(s, link));
  HeadRoot = Bound(s, link);
  // ReadBones left one null slot per id, so walking the slots takes exactly the ids queued for
  // each set.
  for (CBoneSet& set : Sets)
    for (CBase*& bone : set.Bones) bone = Bound(s, link);
  if (v >= 104 && v <= 121) {
    CachedVisemeBone = Bound(s, link);
    CachedExpressionBone = Bound(s, link);
  }
  // These versions derive the cached bones from the sets. For 104 to 106 this replaces the two
  // just bound, but those ids still had to be taken from the queue.
  if (v <= 106) {
    CachedVisemeBone = Sets[0].Bones.empty() ? nullptr : Sets[0].Bones.front();
    QV_TRY(UpdateCachedExpressionBone());
  }
  if (v >= 101) {
    for (int m = 0; m < 2; ++m) {
      LookAtMap& map = m == 0 ? LeftLookAtMap : RightLookAtMap;
      QV_TRY(BindObjectKeyedPending(s, link, PendingLookAt[m], [&](CBase* bone, const CEyeLookAt& a) {
        map.emplace(bone, a);
        return QV_OK;
      }));
    }
  }
  // Lists that the stream did not hold are empty and take no id, so version 102 needs no case of
  // its own.
  if (v >= 102)
    for (std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                      &LowerEyelidBlinkBoneR})
      for (CBase*& bone : *list) bone = Bound(s, link);
  if (v >= 113) {
    // Save writes descriptors in grouped order and loading keeps that order, so this walk matches
    // the queue. The id is taken before the type check, so a rejected object does not shift the
    // next ones.
    for (CActionDescriptor* d : GetGroupedActionDescriptors()) {
      CBase* image = Bound(s, link);
      // Only an image can be a thumbnail.
      d->Thumbnail = image && image->GetRtti().IsA(rtti::CImage) ? image : nullptr;
    }
  }
  // Comes last, when the bone fields hold their final pointers.
  WatchBones();
  return QV_OK;
}

}  // namespace QV
