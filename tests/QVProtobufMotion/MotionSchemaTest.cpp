// The generated motion stream classes: registration, required fields, the
// wire forms that stored streams use, and the one declared default.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>

#include "basedatainfo.pb.h"
#include "qv/protobufmotion/MotionSchema.h"

namespace {

// The second registration call must be harmless, since several users of the schema may ask for it
// in one process. The message order matters because generated code refers to message types by
// their index in the file.
TEST(MotionSchema, RegistersTheFileWithItsMessagesInDeclarationOrder) {
  QV::RegisterMotionSchema();
  QV::RegisterMotionSchema();
  ASSERT_TRUE(QV::IsMotionSchemaRegistered());
  const google::protobuf::FileDescriptor* file =
      google::protobuf::DescriptorPool::generated_pool()->FindFileByName("basedatainfo.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "QVProto");
  const char* order[] = {"QVMotionData", "MVersion", "MGlobal", "MFloat2", "MFloat3",
                         "MFloat4", "MWeightKey", "MBone", "MAnimation", "MSticky",
                         "MAnimationWithLayerKey", "MWithLayerKeySticky", "MMotionWithLayerKey", "MColor",
                         "MAnimationLayerControlData"};
  // The count is asserted first, so that order[i] stays inside the array in the loop below.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(std::size(order)));
  for (int i = 0; i < file->message_type_count(); ++i) EXPECT_EQ(file->message_type(i)->name(), order[i]) << i;
}

// Tags of one transform key, as stored streams hold them.
TEST(MotionSchema, KeyMessagesUseTheStoredTags) {
  // Every field is set, zeros included: these fields track presence, so an explicitly set 0 is
  // still written and its tag appears in the bytes.
  QVProto::MAnimation_MAnimationKey_MKey key;
  key.set_time(1);
  key.set_determinatsign(1.0f);
  key.mutable_scale()->set_x(1.0f);
  auto* stretch = key.mutable_stretch();
  stretch->set_x(0); stretch->set_y(0); stretch->set_z(0); stretch->set_a(1);
  *key.mutable_rotate() = *stretch;
  key.mutable_translate()->set_z(2.0f);
  key.set_transitiontype(3);
  key.set_transitionstrength(0.5f);
  const std::string bytes = key.SerializeAsString();
  std::string tags;
  // Walk the top-level records: every field is a varint, a fixed32 or a short message.
  for (std::size_t i = 0; i < bytes.size();) {
    // One byte is enough for a tag as long as the field number is below 16. The field number sits
    // in the upper bits and the wire type in the low three: 0x15 is field 2 with type 5.
    const unsigned char tag = static_cast<unsigned char>(bytes[i++]);
    tags.push_back(static_cast<char>(tag));
    switch (tag & 7) {
      // A set high bit means another byte follows; the loop also consumes the last byte, the one
      // without that bit.
      case 0: while (static_cast<unsigned char>(bytes[i++]) & 0x80) {} break;
      case 5: i += 4; break;
      // Reads a single length byte, which holds for messages under 128 bytes. The largest one here
      // has four floats of five bytes each, 20 in all.
      case 2: i += 1 + static_cast<unsigned char>(bytes[i]); break;
      default: FAIL() << "wire type " << (tag & 7);
    }
  }
  // These are fields 1 to 8 in ascending order, for example 0x45 = 8 * 8 + 5, a fixed32 in field
  // 8. A changed number or type would make stored streams unreadable.
  EXPECT_EQ(tags, std::string("\x08\x15\x1A\x22\x2A\x32\x38\x45"));
}

// IsInitialized descends into every message that is present, so one incomplete leaf makes the root
// incomplete. The test adds one gap at a time and closes it before the next.
TEST(MotionSchema, RequiredComponentsMakeTheWholeTreeIncomplete) {
  QVProto::QVMotionData data;
  data.mutable_global()->mutable_fileversion()->set_major(2);
  EXPECT_FALSE(data.IsInitialized()) << "a version without Minor";
  data.mutable_global()->mutable_fileversion()->set_minor(0);
  // ApName and the bone generation are still unset here. The schema does not require them; it is
  // the loader's own check that refuses a stream without them.
  EXPECT_TRUE(data.IsInitialized());

  auto* node = data.mutable_bone()->add_bonenodes();
  node->mutable_scale()->set_x(1.0f);  // MFloat3 has no required component
  EXPECT_TRUE(data.IsInitialized());
  auto* rotate = node->mutable_rotate();
  rotate->set_x(0); rotate->set_y(0); rotate->set_z(0);
  EXPECT_FALSE(data.IsInitialized()) << "a rotation without A";
  rotate->set_a(1);
  EXPECT_TRUE(data.IsInitialized());

  // The block lies several messages deep, which shows that the check reaches nested optional
  // messages too.
  auto* block = data.add_motionwithlayerkey()->add_rtscontrol()->mutable_plugincontrol()->mutable_datablock();
  block->set_itemid(4);
  EXPECT_FALSE(data.IsInitialized()) << "a data block without IsCompound";
  // Setting false counts as present; only a field that was not set at all is missing.
  block->set_iscompound(false);
  EXPECT_TRUE(data.IsInitialized());

  data.add_animationlayercontroldata()->add_layercolor()->set_r(1);
  EXPECT_FALSE(data.IsInitialized()) << "a layer colour without G and B";
}

TEST(MotionSchema, PluginFlagKeyableDefaultsToSeven) {
  QVProto::MMotionWithLayerKey_MControlBase_MPluginControl plugin;
  EXPECT_EQ(plugin.flagkeyable(), 7);
  EXPECT_EQ(plugin.flag(), 0);
  // Reading the default does not make the field present, so a reader can still tell a stored 7
  // from an absent value.
  EXPECT_FALSE(plugin.has_flagkeyable());
}

TEST(MotionSchema, RepeatedScalarsReadTheSameWhetherPackedOrNot) {
  // PropertyTypes {1.5, -2}: as separate fixed32 records (tag 0x15), then packed (0x12).
  const std::string unpacked("\x15\x00\x00\xC0\x3F\x15\x00\x00\x00\xC0", 10);
  // The payload length 8 covers two floats. The explicit string length is needed because the bytes
  // contain zeros, at which a plain literal would end.
  const std::string packed("\x12\x08\x00\x00\xC0\x3F\x00\x00\x00\xC0", 10);
  for (const std::string& bytes : {unpacked, packed}) {
    QVProto::MBone bone;
    ASSERT_TRUE(bone.ParseFromString(bytes));
    ASSERT_EQ(bone.propertytypes_size(), 2);
    EXPECT_EQ(bone.propertytypes(0), 1.5f);
    EXPECT_EQ(bone.propertytypes(1), -2.0f);
  }
  // LayerState {true, false, true} in both forms.
  const std::string states("\x28\x01\x28\x00\x28\x01", 6);
  // Field 5 as a varint has tag 5 * 8 + 0 = 0x28; packed it becomes 5 * 8 + 2 = 0x2A, followed by
  // the length 3.
  const std::string statesPacked("\x2A\x03\x01\x00\x01", 5);
  for (const std::string& bytes : {states, statesPacked}) {
    QVProto::MAnimationLayerControlData layers;
    ASSERT_TRUE(layers.ParseFromString(bytes));
    ASSERT_EQ(layers.layerstate_size(), 3);
    EXPECT_TRUE(layers.layerstate(0));
    EXPECT_FALSE(layers.layerstate(1));
    EXPECT_TRUE(layers.layerstate(2));
  }
}

TEST(MotionSchema, UnknownFieldsAreSkipped) {
  QVProto::MGlobal global;
  global.set_apname("Writer");
  std::string bytes = global.SerializeAsString();
  // The tag is 20 * 8 + 0 = 160, which needs two varint bytes, A0 01. A known field follows it on
  // purpose: it reads correctly only if the parser skipped exactly the right number of bytes.
  bytes += std::string("\xA0\x01\x05", 3);  // field 20, varint 5
  bytes += std::string("\x10\x07", 2);      // ApVersion 7
  QVProto::MGlobal read;
  ASSERT_TRUE(read.ParseFromString(bytes));
  EXPECT_EQ(read.apname(), "Writer");
  EXPECT_EQ(read.apversion(), 7);
}

}  // namespace
