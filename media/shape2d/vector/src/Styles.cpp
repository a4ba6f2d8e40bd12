/*
 * Implements the fill and line styles of vector shapes, the colour arithmetic they share, and the
 * registration of creators for them and for related shape and control classes. The styles keep
 * stored values, which Save writes, next to Rt copies, which loading and colour edits rebuild from
 * the stored ones. Loading first reads plain values and object references; ResolveReferences then
 * fills in the image or fill pointer. The overrides combine the base class's work with the style's
 * own members, and a failed or QV_NOTHING base result ends the call early. Save and LoadOwnPart of
 * one class must keep the same field order, since nothing in the stream marks the fields.
 */
#include "qv/vector2d/Styles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/shape2d/Image.h"
#include "qv/vector2d/GroupShape.h"
#include "qv/vector2d/BlinkMorphControl.h"
#include "qv/vector2d/Shapes.h"
#include "qv/vector2d/StyleControls.h"

#include "VectorSupport.h"

namespace QV {

using namespace vector_support;

// ---------------------------------------------------------------- colour

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Works on r, g and b in place, in a fixed order: hue and saturation in HSL space, then brightness
// and contrast on the RGB channels, then inversion. Hue is measured in full turns, so 0.5 moves a
// colour to the opposite side of the wheel, and saturation is added rather than multiplied.
void AdjustColorHsl(CColor& c, float hue, float saturation, float brightness, float contrast, bool invert) {
  // Turns contrast into a gain around mid grey. Contrast 0 gives gain 1 and changes nothing; -1 or
  // lower gives gain 0, which brings each channel to 0.5.
  const float f = std::max(0.0f, contrast + 1.0f);
  // With neutral settings the whole round trip is skipped, so the channels keep their exact
  // values, without rounding or clamping.
  if (!(hue == 0.0f && brightness == 0.0f && saturation == 0.0f && f == 1.0f)) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    const float d = mx - mn;
    // Lightness is the midpoint of the largest and smallest channel. A grey has no spread between
    // them and keeps h = 0 and s = 0, which also avoids dividing by zero below.
    float l = (mx + mn) / 2.0f;
    float h = 0.0f, s = 0.0f;
    if (d != 0.0f) {
      s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
      // Hue in sixths of a turn, chosen by which channel is largest and which is smallest. Orange
      // (1, 0.5, 0) takes the red branch with blue smallest: 1 - 0.5 / 1 = 0.5, so h is about
      // 0.083. Pure red has green equal to the minimum and gives 5 + 1 = 6, so h is 1 and not 0.
      float h6 = 0.0f;
      if (c.r == mx)
        h6 = c.g == mn ? 5.0f + (mx - c.b) / d : 1.0f - (mx - c.g) / d;
      else if (c.g == mx)
        h6 = c.b == mn ? 1.0f + (mx - c.r) / d : 3.0f - (mx - c.b) / d;
      else
        h6 = c.r == mn ? 3.0f + (mx - c.g) / d : 5.0f - (mx - c.r) / d;
      h = h6 / 6.0f;
    }
    h += hue;
    // Wraps by one turn at most, which is enough for shifts from -1 to 1. With a larger shift the
    // clamp below pins what remains: 0.5 + 2 = 2.5 wraps to 1.5 and ends as 1.
    if (h > 1.0f)
      h -= 1.0f;
    else if (h < 0.0f)
      h += 1.0f;
    h = Clamp01(h);
    // A grey has hue 0 at this point, so raising its saturation without a hue shift tints it red.
    // Grey 0.5 with saturation 0.5 becomes (0.75, 0.25, 0.25).
    s = Clamp01(s + saturation);
    l = Clamp01(l);
    float r = l, g = l, b = l;
    if (s != 0.0f) {
      // Here q is the highest and p the lowest channel of the result. In each sixth of the wheel
      // one channel sits at q, one at p, and the third moves between them, rising as up or falling
      // as down.
      const float q = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
      const float p = 2.0f * l - q;
      const float x = 6.0f * h;
      const int i = static_cast<int>(x);
      const float t = x - static_cast<float>(i);
      const float up = p + (q - p) * t, down = q - (q - p) * t;
      // The integer part of x picks the sixth and t is the position inside it: h = 0.25 gives x =
      // 1.5, so case 1 with red halfway down. The default branch takes both 0 and 6; h = 1 gives i
      // = 6 and t = 0, which is red again.
      switch (i) {
        case 1: r = down, g = q, b = p; break;
        case 2: r = p, g = q, b = up; break;
        case 3: r = p, g = down, b = q; break;
        case 4: r = up, g = p, b = q; break;
        case 5: r = q, g = p, b = down; break;
        default: r = q, g = up, b = p; break;
      }
    }
    // Brightness is added before the contrast gain, so the gain scales it too: 0.5 with brightness
    // 0.1 and contrast 0.5 becomes 0.6, then 0.1 * 1.5 + 0.5 = 0.65. The final clamp keeps the
    // result in 0 to 1.
    auto finish = [&](float v) {
      v += brightness;
      if (f != 1.0f) v = std::max(0.0f, (v - 0.5f) * f + 0.5f);
      return Clamp01(v);
    };
    c.r = finish(r);
    c.g = finish(g);
    c.b = finish(b);
  }
  // Kept outside the block above so that inversion also happens when the other settings are
  // neutral.
  if (invert) {
    c.r = 1.0f - c.r;
    c.g = 1.0f - c.g;
    c.b = 1.0f - c.b;
  }
}

namespace {

// The table is static, so the returned pointer stays valid after the call. DescribeMembers passes
// the length 3 separately; a change in the number of names has to be made in both places. The same
// holds for the three tables below.
const WString* RepeatNames() {
  static const WString kNames[3] = {u"Clamp", u"Mirror", u"Wrap"};
  return kNames;
}

const WString* GradientNames() {
  static const WString kNames[3] = {u"Linear", u"Radial", u"FocalRadial"};
  return kNames;
}

const WString* CapNames() {
  static const WString kNames[3] = {u"CS_ROUND", u"CS_NONE", u"CS_SQUARE"};
  return kNames;
}

const WString* JoinNames() {
  static const WString kNames[3] = {u"JS_ROUND", u"JS_BEVEL", u"JS_MITER"};
  return kNames;
}

}  // namespace

// ---------------------------------------------------------------- fill style

void CFillStyle::AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert) {
  // The stored colour itself is changed, so repeated calls add up and the result is what Save
  // writes. Any separate runtime colour or opacity is overwritten.
  AdjustColorHsl(Color, hue, saturation, brightness, contrast, invert);
  RtColor = Color;
  RtOpacity = Opacity;
  SetModified(true);
}

void CFillStyle::SetColor(float red, float green, float blue, float alpha, bool invert) {
  Color = MakeColor(red, green, blue, alpha, invert);
  RtColor = Color;
  RtOpacity = Opacity;
  SetModified(true);
}

// The target's runtime values come from the stored colour and opacity, not from this object's
// RtColor and RtOpacity, so a temporary runtime state is not passed on. The base part is copied
// before the type check, so a target of another type can already have changed when QV_E_BAD_DATA
// is returned.
Result CFillStyle::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTexture::CopyTo(target, displaced));
  auto* t = ObjectCast<CFillStyle>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Color = Color;
  t->Opacity = Opacity;
  t->RtColor = Color;
  t->RtOpacity = Opacity;
  return QV_OK;
}

QV_LOAD_PARTS(CFillStyle, CTexture)

// Colour and opacity; older files of class version 1.01 carry four more
// 32-bit values after them.
Result CFillStyle::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  QV_TRY(ReadColor(stream, Color));
  QV_TRY(ReadF32(stream, Opacity));
  // The skip keeps the stream aligned: without it, whatever is read next would start 16 bytes too
  // early. Both conditions count, because a part that is not legacy has no such extra values even
  // when v is 101.
  if (legacy && v == 101) QV_TRY(Skip(stream, 16));
  RtColor = Color;
  RtOpacity = Opacity;
  return QV_OK;
}

// The base part goes first, then the same fields in the same order as LoadOwnPart reads them.
// Runtime values are left out because loading derives them again.
Result CFillStyle::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTexture::Save(stream, progress));
  QV_TRY(WriteColor(stream, Color));
  return WriteF32(stream, Opacity);
}

void CFillStyle::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFillStyle Member");
  visitor.EnterGroup();
  ReportColor(visitor, u"Color", Color);
  visitor.MemberFloat(u"Opacity", &Opacity, false);
  ReportColor(visitor, u"Rt Color", RtColor);
  visitor.MemberFloat(u"Rt Opacity", &RtOpacity, false);
  visitor.LeaveGroup();
  CTexture::DescribeMembers(visitor);
}

std::uint64_t CFillStyle::GetMemorySize() const { return CTexture::GetMemorySize() + 40; }

// ---------------------------------------------------------------- bitmap fill style

void CBitmapFillStyle::SetImage(CImage* image) {
  Image.Reset(image);
  SetModified(true);
}

// A match in the base class wins; the image is searched only when the base finds nothing. The
// helper takes an array, so the image is passed in an array of one that holds a copy of the
// pointer: the helper can reach the object but cannot replace the member.
CBase* CBitmapFillStyle::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CFillStyle::FindObject(filter)) return found;
  return FindInLists(filter, std::array{Image});
}

void CBitmapFillStyle::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CFillStyle::CollectObjects(out, filter);
  CollectInLists(out, filter, std::array{Image});
}

bool CBitmapFillStyle::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkInLists(*this, CFillStyle::MarkByIdSet(ids), ids, std::array{Image});
}

void CBitmapFillStyle::ClearMarks() {
  CFillStyle::ClearMarks();
  ClearMarksInLists(std::array{Image});
}

Result CBitmapFillStyle::RelinkByName(CBase* root) {
  QV_TRY(CFillStyle::RelinkByName(root));
  return RelinkInLists(root, std::array{Image});
}

// A failure or QV_NOTHING from the base is handed back unchanged before the clone is looked at.
// The map is passed along with the image so that it is handled within the same cloning run as the
// rest.
Result CBitmapFillStyle::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CFillStyle::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CBitmapFillStyle>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CloneRefMember(Image, target->Image, map, context));
  return QV_OK;
}

// The target takes the source's image; the source is left without one.
Result CBitmapFillStyle::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CFillStyle::CopyTo(target, displaced));
  auto* t = ObjectCast<CBitmapFillStyle>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->RepeatMode = RepeatMode;
  t->TransformMatrix = TransformMatrix;
  // This changes Image on the source even though the method is const. A second CopyTo from the
  // same source therefore has no image left to give.
  MoveInto(Image, t->Image, displaced);
  t->RtTransformMatrix = t->TransformMatrix;
  return QV_OK;
}

QV_LOAD_PARTS(CBitmapFillStyle, CFillStyle)

Result CBitmapFillStyle::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  QV_TRY(ReadI32(stream, RepeatMode));
  QV_TRY(ReadMatrix(stream, TransformMatrix));
  // Only the reference is read here and kept in link. Image itself is set later by
  // ResolveReferences, so it must not be relied on during loading.
  QV_TRY(StreamReadObjectReference64(stream, link));
  RtTransformMatrix = TransformMatrix;
  return QV_OK;
}

Result CBitmapFillStyle::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base resolves its references before this class does, matching the order in which the parts
  // are written.
  QV_TRY(CFillStyle::ResolveReferences(stream, link));
  ResolveHeldObject(stream, link, Image, this);
  return QV_OK;
}

// Brings the image into the save along with the style, so that the reference written by Save has
// an object to refer to. When the base returns QV_NOTHING, the image is not collected either.
Result CBitmapFillStyle::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CFillStyle::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  return CollectForSaveInLists(stream, context, std::array{Image});
}

Result CBitmapFillStyle::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CFillStyle::Save(stream, progress));
  QV_TRY(WriteValue(stream, RepeatMode));
  QV_TRY(WriteMatrix(stream, TransformMatrix));
  return WriteObjectReference(stream, Image.Get());
}

void CBitmapFillStyle::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBitmapFillStyle Member");
  visitor.EnterGroup();
  ReportMatrix4(visitor, u"Transform Matrix", TransformMatrix, false);
  ReportMatrix4(visitor, u"Rt Transform Matrix", RtTransformMatrix, true);
  visitor.MemberEnum(u"RepeatMode", &RepeatMode, RepeatNames(), 3, false);
  visitor.LeaveGroup();
  CFillStyle::DescribeMembers(visitor);
}

void CBitmapFillStyle::EnumReferences(IReferenceVisitor& visitor) {
  EnumInLists(visitor, std::array{Image});
  CFillStyle::EnumReferences(visitor);
}

std::uint64_t CBitmapFillStyle::GetMemorySize() const { return CFillStyle::GetMemorySize() + 144; }

bool CBitmapFillStyle::HasCustomData() const { return Image || CFillStyle::HasCustomData(); }

// ---------------------------------------------------------------- gradient fill style

CGradientFillStyle::CGradientFillStyle(const CGradientFillStyle& other)
    : CFillStyle(other),
      GradientType(other.GradientType),
      TransformMatrix(other.TransformMatrix),
      RecordCount(other.RecordCount),
      GradientRecs(other.GradientRecs),
      RtTransformMatrix(other.RtTransformMatrix),
      RtGradientRecs(other.RtGradientRecs) {}

// Shifts the base colour and each gradient record separately with the same settings. The runtime
// records are brought up to date at once, unlike SetRecords, which leaves that to EvaluateData.
void CGradientFillStyle::AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert) {
  CFillStyle::AdjustColor(hue, saturation, brightness, contrast, invert);
  for (GradientRec& rec : GradientRecs) AdjustColorHsl(rec.Color, hue, saturation, brightness, contrast, invert);
  Update = true;
  RtTransformMatrix = TransformMatrix;
  SyncRecords(GradientRecs, RecordCount, RtGradientRecs);
  SetModified(true);
}

Result CGradientFillStyle::ResyncRuntime() {
  RtTransformMatrix = TransformMatrix;
  SyncRecords(GradientRecs, RecordCount, RtGradientRecs);
  return QV_OK;
}

Result CGradientFillStyle::EvaluateData(QVTime time) {
  // The refresh comes before the base evaluation, so runtime values written during that evaluation
  // are not overwritten in the same call. Values set earlier through SetRtRecord are replaced
  // while ReSync is set.
  if (ReSync) QV_TRY(ResyncRuntime());
  return CFillStyle::EvaluateData(time);
}

// Changes one runtime record and leaves the stored one alone, so the change is not saved. The
// index is checked against the runtime list: with three records 0 to 2 are accepted and 3 returns
// QV_E_RANGE. After SetRecords that list keeps its old length until the next refresh.
Result CGradientFillStyle::SetRtRecord(std::uint32_t index, const GradientRec& record) {
  if (index >= RtGradientRecs.size()) return QV_E_RANGE;
  RtGradientRecs[index] = record;
  return QV_OK;
}

void CGradientFillStyle::SetRecords(const std::vector<GradientRec>& records) {
  GradientRecs = records;
  // RecordCount is kept apart from the vector and is what Save writes ahead of the records, so the
  // two have to change together.
  RecordCount = static_cast<std::uint32_t>(records.size());
  ReSync = true;
  SetModified(true);
}

Result CGradientFillStyle::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CFillStyle::CopyTo(target, displaced));
  auto* t = ObjectCast<CGradientFillStyle>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself ends here, before the record lists are assigned. Unlike the plain and
  // bitmap fills, the lines below carry over the source's runtime matrix and records as they are;
  // Update and ReSync of the target stay unchanged.
  if (t == this) return QV_OK;
  t->GradientType = GradientType;
  t->TransformMatrix = TransformMatrix;
  t->RtTransformMatrix = RtTransformMatrix;
  t->RecordCount = RecordCount;
  t->GradientRecs = GradientRecs;
  t->RtGradientRecs = RtGradientRecs;
  return QV_OK;
}

QV_LOAD_PARTS(CGradientFillStyle, CFillStyle)

Result CGradientFillStyle::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  QV_TRY(ReadI32(stream, GradientType));
  QV_TRY(ReadMatrix(stream, TransformMatrix));
  // The count has to be read first because ReadRecords needs it to know how many records follow.
  // The runtime matrix and records are then built from the loaded ones.
  QV_TRY(ReadU32(stream, RecordCount));
  QV_TRY(ReadRecords(stream, RecordCount, GradientRecs));
  return ResyncRuntime();
}

Result CGradientFillStyle::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CFillStyle::Save(stream, progress));
  QV_TRY(WriteValue(stream, GradientType));
  QV_TRY(WriteMatrix(stream, TransformMatrix));
  QV_TRY(WriteValue(stream, RecordCount));
  return WriteRecords(stream, GradientRecs, RecordCount);
}

// The group carries the bitmap style's title.
void CGradientFillStyle::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBitmapFillStyle Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Update", &Update, false);
  visitor.MemberBool(u"ReSync", &ReSync, false);
  ReportMatrix4(visitor, u"Transform Matrix", TransformMatrix, false);
  ReportMatrix4(visitor, u"Rt Transform Matrix", RtTransformMatrix, false);
  visitor.MemberEnum(u"GradientType", &GradientType, GradientNames(), 3, false);
  // Takes the smaller of the count and the real list length, so the loop cannot run past the
  // vector. A count of 5 with 4 records lists 4.
  const std::uint32_t shown = std::min<std::uint32_t>(RecordCount, static_cast<std::uint32_t>(GradientRecs.size()));
  visitor.BeginList(u"GradientRecs", static_cast<std::int32_t>(shown));
  visitor.EnterGroup();
  for (std::uint32_t i = 0; i < shown; ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberFloat(u"Ratio", &GradientRecs[i].Ratio, false);
    ReportColor(visitor, u"Color", GradientRecs[i].Color);
    // The runtime list can be shorter than the stored one, for instance between SetRecords and the
    // next refresh, so it needs its own bounds check.
    if (i < RtGradientRecs.size()) {
      visitor.MemberFloat(u"Rt Ratio", &RtGradientRecs[i].Ratio, false);
      ReportColor(visitor, u"Rt Color", RtGradientRecs[i].Color);
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CFillStyle::DescribeMembers(visitor);
}

std::uint64_t CGradientFillStyle::GetMemorySize() const {
  // The estimate grows with the stored records only: three records add 60 to the fixed part.
  return CFillStyle::GetMemorySize() + 208 + 20 * GradientRecs.size();
}

// ---------------------------------------------------------------- line style

CLineStyle::CLineStyle(const CLineStyle& other)
    : CTelra(other),
      Width(other.Width),
      Color(other.Color),
      Opacity(other.Opacity),
      StartCap(other.StartCap),
      EndCap(other.EndCap),
      JoinStyle(other.JoinStyle),
      AttributeFlag(other.AttributeFlag),
      MiterLimitFactor(other.MiterLimitFactor),
      ShowStatus(other.ShowStatus),
      RtWidth(other.RtWidth),
      RtColor(other.RtColor),
      RtOpacity(other.RtOpacity) {}

// Overwrites the three runtime values with the stored ones. Code that changes the stored width,
// colour or opacity calls this afterwards, or the runtime values would go stale. Caps, join and
// miter limit have no runtime copy.
void CLineStyle::SyncRuntime() {
  RtColor = Color;
  RtWidth = Width;
  RtOpacity = Opacity;
}

// Changes the line's own colour only; the colours of an attached fill stay as they are.
void CLineStyle::AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert) {
  AdjustColorHsl(Color, hue, saturation, brightness, contrast, invert);
  SyncRuntime();
  SetModified(true);
}

void CLineStyle::SetColor(float red, float green, float blue, float alpha, bool invert) {
  Color = MakeColor(red, green, blue, alpha, invert);
  SyncRuntime();
  SetModified(true);
}

// Only the pointer changes. AttributeFlag, whose lowest bit is reported as ATTR_HAS_FILL, keeps
// its value.
void CLineStyle::SetFill(CFillStyle* fill) {
  Fill.Reset(fill);
  SetModified(true);
}

Result CLineStyle::RelinkByName(CBase* root) {
  // A null root is refused before the fill is touched. The fill is relinked first and the base
  // last, the reverse of the bitmap fill.
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(RelinkInLists(root, std::array{Fill}));
  return CTelra::RelinkByName(root);
}

Result CLineStyle::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CLineStyle>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // The copy constructor leaves Fill out, so it is handled here through the clone map. Without a
  // fill there is nothing to add, and the clone is not marked modified by this method.
  if (!Fill) return QV_OK;
  QV_TRY(CloneRefMember(Fill, target->Fill, map, context));
  target->SetModified(true);
  return QV_OK;
}

// The target takes the source's fill; the source is left without one.
Result CLineStyle::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CLineStyle>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Width = Width;
  t->Opacity = Opacity;
  t->Color = Color;
  t->StartCap = StartCap;
  t->EndCap = EndCap;
  t->JoinStyle = JoinStyle;
  t->AttributeFlag = AttributeFlag;
  t->MiterLimitFactor = MiterLimitFactor;
  t->ShowStatus = ShowStatus;
  MoveInto(Fill, t->Fill, displaced);
  // Has to follow the assignments above, since it derives the target's runtime values from them.
  // The source's own runtime values are not passed on.
  t->SyncRuntime();
  return QV_OK;
}

QV_LOAD_PARTS(CLineStyle, CTelra)

// Older files: four more 32-bit values after the miter limit at class
// version 1.01, no Show Status byte before 1.03.
Result CLineStyle::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadF32(stream, Width));
  QV_TRY(ReadColor(stream, Color));
  QV_TRY(ReadF32(stream, Opacity));
  QV_TRY(ReadI32(stream, StartCap));
  QV_TRY(ReadI32(stream, EndCap));
  QV_TRY(ReadI32(stream, JoinStyle));
  QV_TRY(ReadValue(stream, AttributeFlag));
  QV_TRY(ReadF32(stream, MiterLimitFactor));
  // The two version checks are independent. A legacy part at 101 has the 16 extra bytes and no
  // Show Status byte, at 102 it has neither, and from 103 on it has just the byte. Where the byte
  // is absent, ShowStatus keeps the value it had before loading. A part that is not legacy has the
  // byte at any version.
  if (legacy && v == 101) QV_TRY(Skip(stream, 16));
  if (!legacy || v >= 103) QV_TRY(ReadBool8(stream, ShowStatus));
  SyncRuntime();
  return QV_OK;
}

Result CLineStyle::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  ResolveHeldObject(stream, link, Fill, this);
  return QV_OK;
}

// The fill is saved with the style, so that its id names an object when the
// style is read back.
Result CLineStyle::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  return CollectForSaveInLists(stream, context, std::array{Fill});
}

// Writes the current layout only: no extra values after the miter limit, and the Show Status byte
// in every case. The fill goes out as a reference, and comes first because LoadOwnPart reads it
// first.
Result CLineStyle::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Fill.Get()));
  QV_TRY(WriteF32(stream, Width));
  QV_TRY(WriteColor(stream, Color));
  QV_TRY(WriteF32(stream, Opacity));
  QV_TRY(WriteValue(stream, StartCap));
  QV_TRY(WriteValue(stream, EndCap));
  QV_TRY(WriteValue(stream, JoinStyle));
  QV_TRY(WriteValue(stream, AttributeFlag));
  QV_TRY(WriteF32(stream, MiterLimitFactor));
  return WriteBool8(stream, ShowStatus);
}

void CLineStyle::DescribeMembers(IMemberVisitor& visitor) {
  static const char16_t* const kBits[5] = {u"ATTR_HAS_FILL", u"ATTR_NO_HSCALE", u"ATTR_NO_VSCALE",
                                           u"ATTR_PIXEL_HINTING", u"ATTR_NO_CLOSE"};
  visitor.BeginGroup(u"CLineStyle Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Width    ", &Width, false);
  ReportColor(visitor, u"Color    ", Color);
  visitor.MemberFloat(u"Opacity  ", &Opacity, false);
  visitor.MemberEnum(u"StartCap ", &StartCap, CapNames(), 3, false);
  visitor.MemberEnum(u"EndCap   ", &EndCap, CapNames(), 3, false);
  visitor.MemberEnum(u"JoinStyle", &JoinStyle, JoinNames(), 3, false);
  visitor.BeginGroup(u"Attribute Flag");
  visitor.EnterGroup();
  // Bit n of the flag belongs to entry n of kBits. A flag of 5, binary 00101, shows 1 for
  // ATTR_HAS_FILL and ATTR_NO_VSCALE and 0 for the other three. Higher bits are not reported.
  for (int bit = 0; bit < 5; ++bit) visitor.MemberText(kBits[bit], (AttributeFlag >> bit) & 1u ? u"1" : u"0");
  visitor.LeaveGroup();
  visitor.MemberFloat(u"MiterLimitFactor", &MiterLimitFactor, false);
  visitor.MemberBool(u"Show Status", &ShowStatus, false);
  visitor.MemberFloat(u"RtWidth", &RtWidth, false);
  ReportColor(visitor, u"RtColor    ", RtColor);
  visitor.MemberFloat(u"RtOpacity", &RtOpacity, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CLineStyle::EnumReferences(IReferenceVisitor& visitor) {
  EnumInLists(visitor, std::array{Fill});
  CTelra::EnumReferences(visitor);
}

std::uint64_t CLineStyle::GetMemorySize() const { return CTelra::GetMemorySize() + 80; }

// ---------------------------------------------------------------- registration

void RegisterVectorShapeClasses() {
  // Repeated or simultaneous calls register the list once; a caller that arrives during the first
  // run waits until it has finished. If the registration throws, the flag stays unset and the next
  // call tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CFillStyle", &CreateObjectOf<CFillStyle>},
        {"CBitmapFillStyle", &CreateObjectOf<CBitmapFillStyle>},
        {"CGradientFillStyle", &CreateObjectOf<CGradientFillStyle>},
        {"CLineStyle", &CreateObjectOf<CLineStyle>},
        {"CEdge", &CreateObjectOf<CEdge>},
        {"CShape", &CreateObjectOf<CShape>},
        {"CShapeInstance", &CreateObjectOf<CShapeInstance>},
        {"CGroupShape", &CreateObjectOf<CGroupShape>},
        {"CFillStyleControl", &CreateObjectOf<CFillStyleControl>},
        {"CBitmapFillStyleControl", &CreateObjectOf<CBitmapFillStyleControl>},
        {"CGradientFillStyleControl", &CreateObjectOf<CGradientFillStyleControl>},
        {"CLineStyleControl", &CreateObjectOf<CLineStyleControl>},
        {"CGradientMorphControl", &CreateObjectOf<CGradientMorphControl>},
        {"CEdgeMorphControl", &CreateObjectOf<CEdgeMorphControl>},
    });
  });
  // Stands outside the once block, so it runs on every call of this function.
  RegisterBlinkMorphControlClass();
}

}  // namespace QV
