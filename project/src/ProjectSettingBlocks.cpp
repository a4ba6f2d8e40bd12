// The export and Glenrith setting blocks of the project data: each a field
// table in stored order, read by the version its block holds.
#include <cstring>

#include "BlockVersion.h"
#include "qv/object/MemberVisitor.h"
#include "qv/project/ProjectData.h"

namespace QV {
namespace {

using Img = CProjectData::CImgExportSetting;
using Video = CProjectData::CVideoExportSetting;
using ImgSeq = CProjectData::CImgSeqExportSetting;
using Widget = CProjectData::CWidgetExportSetting;
using Glenrith = CProjectData::CGlenrithSetting;

// These are versions of the single blocks, unrelated to the project's class version. Each of the
// first four equals the highest Since in its table: 210 is where the last image row, FlagA13, came
// in. A new row needs the number raised and a Since of that new value; otherwise blocks already
// stored would be read as if they held the row.
constexpr std::int32_t kImgVersion = 210;
constexpr std::int32_t kVideoVersion = 213;
constexpr std::int32_t kImgSeqVersion = 201;
constexpr std::int32_t kWidgetVersion = 201;
// The Glenrith table has no Since rows yet, so its blocks hold all of its rows. The first row
// added needs a Since above 101.
constexpr std::int32_t kGlenrithVersion = 101;

// Shared by the image, video and image sequence tables, each of which passes the count of 4
// itself.
const WString kStereoTypeNames[] = {u"ST_RED_BLUE", u"ST_LEFT_RIGHT", u"ST_TOP_DOWN", u"ST_TWO_FILE"};

const WString* WidgetFormatNames() {
  static const WString names[] = {u"WF_gorvita", u"WF_kzWidget"};
  return names;
}
const WString* GlenrithModeNames() {
  static const WString names[] = {u"PM_CamViewMove", u"PM_RelativeMove"};
  return names;
}
const WString* GlenrithTransformTypeNames() {
  // Position matters: PPT_MOVE sits at 1, PPT_ROT at 2 and PPT_SCALE at 4. Entries 0 and 3 keep
  // the later names in place and must not be removed.
  static const WString names[] = {u"", u"PPT_MOVE", u"PPT_ROT", u"", u"PPT_SCALE"};
  return names;
}
const WString* GlenrithCamMoveTypeNames() {
  static const WString names[] = {u"PCMT_HORIZONTAL", u"PCMT_VERTICAL"};
  return names;
}

// A hidden member: stored and copied, not shown.
template <auto Member>
constexpr auto Unnamed() {
  // Hidden affects only the display. The row still takes up its bytes in the stream, so its place
  // and its Since count as much as those of a named row.
  return Field<Member>(u"").Hidden();
}

// ---- the fixed layout of the oldest project data: one read of 4-byte
// slots, a bool in the first byte of its slot

void TakeSlot(const std::uint8_t* slot, bool& value) { value = slot[0] != 0; }
// Copies the bytes instead of casting the pointer, as the byte buffer need not be aligned for a
// 32-bit integer. With only these two overloads, a member that is neither bool nor a 32-bit
// integer does not compile.
void TakeSlot(const std::uint8_t* slot, std::int32_t& value) { std::memcpy(&value, slot, 4); }

template <class... Members>
Result ReadSlots(CIoStream& stream, Members&... members) {
  // One slot per member passed: the six image members make 24 bytes, the twelve video members 48.
  std::uint8_t slots[4 * sizeof...(Members)];
  // The whole layout is read before the first member is set, so a failed read leaves the setting
  // unchanged.
  QV_TRY(stream.Read(slots, sizeof slots, sizeof slots));
  // The fold below runs from left to right, which makes the order of the arguments the stored
  // order: the third member takes bytes 8 to 11. Swapping two arguments in a caller would swap
  // their values without any error.
  const std::uint8_t* at = slots;
  ((TakeSlot(at, members), at += 4), ...);
  return QV_OK;
}

template <class T>
Result LoadBlock(T& setting, CIoStream& stream, std::int32_t newest) {
  // The table is the same one used for saving and for display, so a row changed there changes all
  // three.
  return ReadVersionedBlock(stream, newest, T::Fields(), setting);
}

template <class T>
Result SaveBlock(const T& setting, CIoStream& stream, std::int32_t version) {
  return WriteVersionedBlock(stream, version, T::Fields(), setting);
}

template <class T>
void DescribeBlock(T& setting, IMemberVisitor& visitor, const WString& title) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  // The setting is passed as non-const, so a visitor can change the shown members in place.
  T::Fields().DescribeFields(visitor, setting);
  visitor.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- tables

const TFieldTable<Img>& Img::Fields() {
  // The rows down to StereoType have no Since and are in every versioned block. Since values never
  // fall from one row to the next, so each version only adds to the end: a block of version 203
  // stops after ValueA5 and has no Panorama.
  static const TFieldTable<Img> table(nullptr, {
      Field<&Img::FormatID>(u"FormatID"),
      Field<&Img::JpgQuality>(u"JpgQuality"),
      Field<&Img::GifTransparency>(u"GifTransparency"),
      Field<&Img::TgaBits>(u"TgaBits"),
      Field<&Img::ExportWidth>(u"ExportWidth"),
      Field<&Img::ExportHeight>(u"ExportHeight"),
      Field<&Img::Stereo3D>(u"Stereo3D"),
      Field<&Img::ScreenDepth>(u"ScreenDepth"),
      Field<&Img::StereoType>(u"StereoType").Enum(kStereoTypeNames, 4),
      Unnamed<&Img::FlagA1>().Since(201),
      Unnamed<&Img::ValueA1>().Since(201),
      Unnamed<&Img::FlagA2>().Since(201),
      Unnamed<&Img::FlagA3>().Since(201),
      Unnamed<&Img::FlagA4>().Since(201),
      Unnamed<&Img::FlagA5>().Since(201),
      Unnamed<&Img::ValueA2>().Since(201),
      Unnamed<&Img::ValueA3>().Since(202),
      Unnamed<&Img::FlagA6>().Since(202),
      Unnamed<&Img::FlagA7>().Since(202),
      Unnamed<&Img::ValueA4>().Since(202),
      Unnamed<&Img::ValueA5>().Since(203),
      Field<&Img::Panorama>(u"Panorama").Since(204),
      Unnamed<&Img::FlagA8>().Since(205),
      Unnamed<&Img::FlagA9>().Since(206),
      Unnamed<&Img::FlagA10>().Since(207),
      Unnamed<&Img::FlagA11>().Since(207),
      Unnamed<&Img::FlagA12>().Since(207),
      Field<&Img::Interocular>(u"Interocular").Since(208),
      Field<&Img::DiscardTime>(u"DiscardTime").Since(209),
      Unnamed<&Img::FlagA13>().Since(210),
  });
  return table;
}

const TFieldTable<Video>& Video::Fields() {
  // Follows the same scheme as the image table: a block of version 205 ends with FlagV7, and
  // ValueV6 is first found in one of 206. Inserting a row further up would shift everything behind
  // it in stored blocks.
  static const TFieldTable<Video> table(nullptr, {
      Field<&Video::FormatID>(u"FormatID"),
      Field<&Video::ProfileID>(u"ProfileID"),
      Field<&Video::Mp4VideoBitrate>(u"Mp4VideoBitrate"),
      Field<&Video::Mp4AudioBitrate>(u"Mp4AudioBitrate"),
      Field<&Video::FlvVideoID>(u"FlvVideoID"),
      Field<&Video::FlvAudioID>(u"FlvAudioID"),
      Field<&Video::FlvProduceHtml>(u"FlvProduceHtml"),
      Field<&Video::ExportWidth>(u"ExportWidth"),
      Field<&Video::ExportHeight>(u"ExportHeight"),
      Field<&Video::PixelAspect>(u"PixelAspect"),
      Field<&Video::ExportAllRange>(u"ExportAllRange"),
      Field<&Video::FrameRate>(u"FrameRate"),
      Field<&Video::Stereo3D>(u"Stereo3D"),
      Field<&Video::ScreenDepth>(u"ScreenDepth"),
      Field<&Video::StereoType>(u"StereoType").Enum(kStereoTypeNames, 4),
      Field<&Video::WmvVideoID>(u"WmvVideoID").Since(201),
      Field<&Video::WmvAudioID>(u"WmvAudioID").Since(201),
      Field<&Video::AlphaOnly>(u"AlphaOnly").Since(201),
      Unnamed<&Video::ValueV1>().Since(202),
      Unnamed<&Video::FlagV1>().Since(202),
      Unnamed<&Video::FlagV2>().Since(202),
      Unnamed<&Video::FlagV3>().Since(202),
      Unnamed<&Video::FlagV4>().Since(202),
      Unnamed<&Video::FlagV5>().Since(202),
      Unnamed<&Video::ValueV2>().Since(202),
      Unnamed<&Video::ValueV3>().Since(202),
      Unnamed<&Video::ValueV4>().Since(203),
      Unnamed<&Video::ValueV5>().Since(204),
      Unnamed<&Video::FlagV6>().Since(204),
      Unnamed<&Video::FlagV7>().Since(205),
      Unnamed<&Video::ValueV6>().Since(206),
      Field<&Video::Panorama>(u"Panorama").Since(207),
      Field<&Video::VideoTag360>(u"360VideoTag").Since(207),
      Unnamed<&Video::FlagV8>().Since(208),
      Unnamed<&Video::FlagV9>().Since(209),
      Unnamed<&Video::FlagV10>().Since(210),
      Unnamed<&Video::FlagV11>().Since(210),
      Unnamed<&Video::FlagV12>().Since(210),
      Field<&Video::Interocular>(u"Interocular").Since(211),
      Field<&Video::DiscardTime>(u"DiscardTime").Since(212),
      Unnamed<&Video::FlagV13>().Since(213),
  });
  return table;
}

const TFieldTable<ImgSeq>& ImgSeq::Fields() {
  // Version 201 is the only step so far, and it brought the three hidden rows at the end.
  static const TFieldTable<ImgSeq> table(nullptr, {
      Field<&ImgSeq::FormatID>(u"FormatID"),
      Field<&ImgSeq::JpgQuality>(u"JpgQuality"),
      Field<&ImgSeq::GifTransparency>(u"GifTransparency"),
      Field<&ImgSeq::TgaBits>(u"TgaBits"),
      Field<&ImgSeq::ExportWidth>(u"ExportWidth"),
      Field<&ImgSeq::ExportHeight>(u"ExportHeight"),
      Field<&ImgSeq::ExportAllRange>(u"ExportAllRange"),
      Field<&ImgSeq::FrameRate>(u"FrameRate"),
      Field<&ImgSeq::Stereo3D>(u"Stereo3D"),
      Field<&ImgSeq::ScreenDepth>(u"ScreenDepth"),
      Field<&ImgSeq::StereoType>(u"StereoType").Enum(kStereoTypeNames, 4),
      Unnamed<&ImgSeq::FlagS1>().Since(201),
      Unnamed<&ImgSeq::ValueS1>().Since(201),
      Unnamed<&ImgSeq::ValueS2>().Since(201),
  });
  return table;
}

// Blocks of 2.0 and older hold no format: they are kzWidget ones.
const TFieldTable<Widget>& Widget::Fields() {
  // Exactly one of the two WidgetFormat rows applies to a block: up to 200 the value is set
  // without reading, from 201 on it is read. Without the first row, an old block would leave the
  // member at whatever it held before.
  static const TFieldTable<Widget> table(nullptr, {
      Field<&Widget::FlvVideoID>(u"FlvVideoID"),
      Field<&Widget::FlvAudioID>(u"FlvAudioID"),
      Field<&Widget::FlvProduceHtml>(u"FlvProduceHtml"),
      Field<&Widget::ExportWidth>(u"ExportWidth"),
      Field<&Widget::ExportHeight>(u"ExportHeight"),
      Field<&Widget::PixelAspect>(u"PixelAspect"),
      Field<&Widget::ExportAllRange>(u"ExportAllRange"),
      Field<&Widget::FrameRate>(u"FrameRate"),
      OlderValue<&Widget::WidgetFormat, CProjectData::WF_kzWidget>().Until(200),
      Field<&Widget::WidgetFormat>(u"WidgetFormat").Since(201).Enum(WidgetFormatNames(), 2),
  });
  return table;
}

// The three choices are shown with empty member names.
const TFieldTable<Glenrith>& Glenrith::Fields() {
  // The three weights are stored one component per row, x, y, z, which gives each component its
  // own name. The row order is therefore also the component order in the stream.
  static const TFieldTable<Glenrith> table(nullptr, {
      Field<&Glenrith::Mode>(u"").Enum(GlenrithModeNames(), 2),
      Field<&Glenrith::TransformType>(u"").Enum(GlenrithTransformTypeNames(), 5),
      Field<&Glenrith::CamMoveType>(u"").Enum(GlenrithCamMoveTypeNames(), 2),
      Field<&Glenrith::CamViewRotSentivity>(u"CamViewRotSentivity"),
      Field<&Glenrith::CamViewScaleSentivity>(u"CamViewScaleSentivity"),
      Field<&Glenrith::RelViewTransform>(u"RelViewTransform"),
      Field<&Glenrith::RelLocal>(u"RelLocal"),
      Field<&Glenrith::RelScaleAll>(u"RelScaleAll"),
      Field<Nested<&Glenrith::RelMoveWeight, &CVector3<float>::x>>(u"RelMoveWeight.X"),
      Field<Nested<&Glenrith::RelMoveWeight, &CVector3<float>::y>>(u"RelMoveWeight.Y"),
      Field<Nested<&Glenrith::RelMoveWeight, &CVector3<float>::z>>(u"RelMoveWeight.Z"),
      Field<Nested<&Glenrith::RelRotWeight, &CVector3<float>::x>>(u"RelRotWeight.X"),
      Field<Nested<&Glenrith::RelRotWeight, &CVector3<float>::y>>(u"RelRotWeight.Y"),
      Field<Nested<&Glenrith::RelRotWeight, &CVector3<float>::z>>(u"RelRotWeight.Z"),
      Field<Nested<&Glenrith::RelScaleWeight, &CVector3<float>::x>>(u"RelScaleWeight.X"),
      Field<Nested<&Glenrith::RelScaleWeight, &CVector3<float>::y>>(u"RelScaleWeight.Y"),
      Field<Nested<&Glenrith::RelScaleWeight, &CVector3<float>::z>>(u"RelScaleWeight.Z"),
  });
  return table;
}

// ---------------------------------------------------------------- blocks

Result LoadImgExportSetting(Img& s, CIoStream& stream, bool fixedLayout) {
  // The fixed layout holds no version, so the caller has to know which one it faces. It fills six
  // members; the others, from Stereo3D on, keep the values they had.
  if (fixedLayout)
    return ReadSlots(stream, s.FormatID, s.JpgQuality, s.GifTransparency, s.TgaBits, s.ExportWidth, s.ExportHeight);
  return LoadBlock(s, stream, kImgVersion);
}
// Writes the versioned form, so what is saved here must be loaded with fixedLayout false. The
// project codec ensures this by passing true only below class version 2.11.
Result SaveImgExportSetting(const Img& s, CIoStream& stream) { return SaveBlock(s, stream, kImgVersion); }

Result LoadVideoExportSetting(Video& s, CIoStream& stream, bool fixedLayout) {
  // These twelve match the first twelve table rows in order. The stereo and Wmv members and
  // everything after them are not touched.
  if (fixedLayout)
    return ReadSlots(stream, s.FormatID, s.ProfileID, s.Mp4VideoBitrate, s.Mp4AudioBitrate, s.FlvVideoID,
                     s.FlvAudioID, s.FlvProduceHtml, s.ExportWidth, s.ExportHeight, s.PixelAspect, s.ExportAllRange,
                     s.FrameRate);
  return LoadBlock(s, stream, kVideoVersion);
}
Result SaveVideoExportSetting(const Video& s, CIoStream& stream) { return SaveBlock(s, stream, kVideoVersion); }

Result LoadImgSeqExportSetting(ImgSeq& s, CIoStream& stream, bool fixedLayout) {
  // Eight slots, 32 bytes: the first six are those of the single image, followed by the range flag
  // and the frame rate.
  if (fixedLayout)
    return ReadSlots(stream, s.FormatID, s.JpgQuality, s.GifTransparency, s.TgaBits, s.ExportWidth, s.ExportHeight,
                     s.ExportAllRange, s.FrameRate);
  return LoadBlock(s, stream, kImgSeqVersion);
}
Result SaveImgSeqExportSetting(const ImgSeq& s, CIoStream& stream) { return SaveBlock(s, stream, kImgSeqVersion); }

Result LoadWidgetExportSetting(Widget& s, CIoStream& stream, bool fixedLayout) {
  // The versioned path needs nothing more, as the table sets the format for blocks that lack it.
  if (!fixedLayout) return LoadBlock(s, stream, kWidgetVersion);
  QV_TRY(ReadSlots(stream, s.FlvVideoID, s.FlvAudioID, s.FlvProduceHtml, s.ExportWidth, s.ExportHeight,
                   s.PixelAspect, s.ExportAllRange, s.FrameRate));
  // The fixed layout bypasses the table and its OlderValue row, so the format is set by hand. If
  // the read above fails, this is not reached and the old format stays.
  s.WidgetFormat = CProjectData::WF_kzWidget;
  return QV_OK;
}
Result SaveWidgetExportSetting(const Widget& s, CIoStream& stream) { return SaveBlock(s, stream, kWidgetVersion); }

// Takes no fixedLayout flag, since this block is stored in versioned form only.
Result LoadGlenrithSetting(Glenrith& s, CIoStream& stream) { return LoadBlock(s, stream, kGlenrithVersion); }
Result SaveGlenrithSetting(const Glenrith& s, CIoStream& stream) { return SaveBlock(s, stream, kGlenrithVersion); }

// This and the four functions below give ProjectData.cpp access to the templates, which are local
// to this unit. The title becomes the heading of the group around the block's members.
void DescribeImgExportSetting(Img& s, IMemberVisitor& visitor, const WString& title) {
  DescribeBlock(s, visitor, title);
}
void DescribeVideoExportSetting(Video& s, IMemberVisitor& visitor, const WString& title) {
  DescribeBlock(s, visitor, title);
}
void DescribeImgSeqExportSetting(ImgSeq& s, IMemberVisitor& visitor, const WString& title) {
  DescribeBlock(s, visitor, title);
}
void DescribeWidgetExportSetting(Widget& s, IMemberVisitor& visitor, const WString& title) {
  DescribeBlock(s, visitor, title);
}
void DescribeGlenrithSetting(Glenrith& s, IMemberVisitor& visitor, const WString& title) {
  DescribeBlock(s, visitor, title);
}

}  // namespace QV
