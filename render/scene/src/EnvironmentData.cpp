/*
 * Builds on first use the field tables of the water, sky and light records, along with the
 * factories that create them. The water and sky tables send their vector list through a codec that
 * reads, writes, describes and measures it. The light record has one owned reference and adds its
 * own handling of it around the table-driven copy and marking.
 */
#include "qv/renderscene/EnvironmentData.h"

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// A u32 count and that many three-float vectors; shown as a list of them.
struct Vector3ListCodec {
  using List = std::vector<CVector3<float>>;
  static Result Read(CIoStream& s, List& v) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    // The count comes from the stream, so it is checked at 12 bytes per vector (three 4-byte
    // floats) before the list is sized by it.
    QV_TRY(CheckStreamCount(s, count, 12));
    v.assign(count, CVector3<float>(0.0f, 0.0f, 0.0f));
    for (CVector3<float>& p : v) QV_TRY(ReadValue(s, p));
    return QV_OK;
  }
  static Result Write(CIoStream& s, const List& v) { return WriteCountedArray(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, List* v, bool ro) {
    m.BeginList(n, static_cast<std::int32_t>(v->size()));
    m.EnterGroup();
    for (std::size_t i = 0; i < v->size(); ++i) {
      m.BeginListItem(static_cast<std::int32_t>(i));
      m.MemberVector3(u"", &(*v)[i].x, ro);
    }
    m.LeaveGroup();
  }
  static std::uint64_t Memory(const List& v) { return 24 + 12 * v.size(); }
};

}  // namespace

const TFieldTable<CWaterData>& CWaterData::Fields() {
  static const TFieldTable<CWaterData> table(u"CWaterData Member", {
      Field<&CWaterData::DefaultUvwData, Vector3ListCodec>(u"DefaultUvwData"),
      Field<&CWaterData::WaveSize>(u"WaveSize"),
      Field<&CWaterData::Speed>(u"Speed"),
  });
  return table;
}

const TFieldTable<CSkyData>& CSkyData::Fields() {
  static const TFieldTable<CSkyData> table(u"CSkyData Member", {
      Field<&CSkyData::DefaultUvwData, Vector3ListCodec>(u"DefaultUvwData"),
  });
  return table;
}

const TFieldTable<CLightData>& CLightData::Fields() {
  static const TFieldTable<CLightData> table(nullptr, {
      Field<&CLightData::Reference, TOwnedAcyclicCodec>(u"").Hidden(),
  });
  return table;
}

Result CWaterData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CWaterData>(out); }
Result CSkyData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSkyData>(out); }
Result CLightData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CLightData>(out); }

Result CLightData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  auto* t = ObjectCast<CLightData>(target);
  // The reference the target is about to lose goes to the caller's list before the copy below
  // overwrites it. A self-copy or a target of another class adds nothing here.
  if (t != nullptr && t != this && t->Reference) replaced.emplace_back(t->Reference.Get());
  return TFieldRecord::CopyTo(target, replaced);
}

bool CLightData::MarkByIdSet(const ObjectIdSet& ids) {
  // The base's answer becomes this object's own mark, so a false answer is stored too.
  const bool marked = TFieldRecord::MarkByIdSet(ids);
  SetMarked(marked);
  return marked;
}

}  // namespace QV
