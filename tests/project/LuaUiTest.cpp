// The Lua user-interface bindings driven through a real Lua state: every
// method-table entry reaches its operation with the state's stack size and
// the operation's error text, results stay on the stack, a Lua error raised
// by an operation unwinds through the binding; and the frame destroy
// listener with the manager's registry and message queues.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "qv/foundation/TextCodec.h"
#include "qv/project/LuaUi.h"

namespace QV {
namespace {

// What the last operation call saw.
struct SCall {
  std::string Operation;  // "Base.", "Frame." or "Shape." and the operation's name
  std::int32_t ArgumentCount = -1;
  WString ErrorText;
  lua_State* State = nullptr;
};

// Answers of the recording operations: GetId leaves the object's id on the
// stack; SetUiName with a number as its first argument reports bad
// arguments with its error text, as a Lua error.
std::int32_t Record(std::vector<SCall>& calls, const CBase& self, const char* owner, const char* name,
                    CLuaCallArguments& a) {
  calls.push_back({std::string(owner) + name, a.ArgumentCount, a.ErrorText ? a.ErrorText : u"", a.LuaState});
  if (std::string(name) == "GetId") {
    lua_pushnumber(a.LuaState, static_cast<lua_Number>(self.GetNorqID()));
    return 1;
  }
  if (std::string(name) == "SetUiName" && a.ArgumentCount >= 1 && lua_type(a.LuaState, 1) == LUA_TNUMBER) {
    // Long enough to live on the heap: a binding that skipped the argument
    // object's destruction would leak it (the sanitizer build reports it).
    a.Text = u"an argument text that does not fit into the string object itself";
    a.Values.emplace_back().SetWString(a.Text.c_str());
    luaL_error(a.LuaState, "%s", WideToUtf8(a.ErrorText).c_str());
  }
  return 0;
}

#define RECORD_BASE(name) \
  std::int32_t name(CLuaCallArguments& a) override { return Record(Calls, *this, "Base.", #name, a); }
#define RECORD_FRAME(name) \
  std::int32_t name(CLuaCallArguments& a) override { return Record(Calls, *this, "Frame.", #name, a); }
#define RECORD_SHAPE(name) \
  std::int32_t name(CLuaCallArguments& a) override { return Record(Calls, *this, "Shape.", #name, a); }

template <class Frame>
class RecordingFrame : public Frame {
 public:
  using Frame::Frame;
  QV_LUA_UI_BASE_OPERATIONS(RECORD_BASE)
  QV_LUA_FRAME_OPERATIONS(RECORD_FRAME)
  std::vector<SCall> Calls;
};

class RecordingShape : public CLuaAvrShape {
 public:
  using CLuaAvrShape::CLuaAvrShape;
  QV_LUA_UI_BASE_OPERATIONS(RECORD_BASE)
  QV_LUA_SHAPE_OPERATIONS(RECORD_SHAPE)
  std::vector<SCall> Calls;
};

// A Lua function for one table entry: the object and the entry as upvalues.
int CallEntry(lua_State* state) {
  auto* object = static_cast<CLuaUiBase*>(lua_touserdata(state, lua_upvalueindex(1)));
  auto* entry = static_cast<const SLuaMethod*>(lua_touserdata(state, lua_upvalueindex(2)));
  return entry->Binding(*object, state);
}

// Publishes the object as a global table of its methods.
void Publish(lua_State* state, const char* global, CLuaUiBase& object, const SLuaMethod* table) {
  lua_newtable(state);
  for (const SLuaMethod* e = table; e->Name; ++e) {
    lua_pushlightuserdata(state, &object);
    lua_pushlightuserdata(state, const_cast<SLuaMethod*>(e));
    lua_pushcclosure(state, &CallEntry, 2);
    lua_setfield(state, -2, e->Name);
  }
  lua_setglobal(state, global);
}

struct LuaState {
  lua_State* L = luaL_newstate();
  ~LuaState() { lua_close(L); }
  // Runs a chunk; answers the error message, empty on success.
  std::string Run(const std::string& code) {
    lua_settop(L, 0);
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      std::string message = lua_tostring(L, -1);
      lua_settop(L, 0);
      return message;
    }
    return {};
  }
};

// The operation a Lua name reaches.
std::string Reached(const std::string& name) {
  if (name == "SetName" || name == "SetFrameName") return "SetUiName";
  if (name == "GetFrameId") return "GetId";
  return name;
}

bool IsBaseOperation(const std::string& op) {
  for (const char* b : {"BindEvent", "RegisterEvent", "UnregisterEvent", "SetUiName", "SetEnabled", "GetId"})
    if (op == b) return true;
  return false;
}

std::vector<std::string> Names(const SLuaMethod* table) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < CountLuaMethods(table); ++i) names.emplace_back(table[i].Name);
  return names;
}

LuaUiBinding BindingOf(const SLuaMethod* table, const std::string& name) {
  for (const SLuaMethod* e = table; e->Name; ++e)
    if (name == e->Name) return e->Binding;
  return nullptr;
}

TEST(LuaUiBindings, MethodTablesListTheirNamesInOrder) {
  const std::vector<std::string> frame = {
      "BindEvent", "RegisterEvent", "UnregisterEvent", "SetName", "SetEnabled", "GetId", "SetFrameName", "GetFrameId",
      "AddChild", "RemoveChild", "SetTopChild", "SetDragTargetFrame", "SetTexture", "AddDecal", "ClearDecal",
      "MoveDecal", "ResizeDecal", "SetDecalLocation", "SetSpriteIndex", "SetSpriteNext", "SetAbsolute", "SetRect",
      "GetLocation", "MoveFrame", "ResizeFrame", "SetColor", "SetOpacity", "SetScale", "SetVisible", "SetCheckable",
      "SetChecked", "IsChecked", "SetOutputHide", "SetText", "SetTextColor", "SetTextAlign", "SetFont", "SetTip",
      "RemoveTip", "SetShowInParentRegion", "SetConstraintByParent", "SetNoMouseEventWhileTransparent",
      "SetTextMultiLine", "CalculateTextDrawHeight", "CalculateTextWidth", "SetCursorType"};
  const std::vector<std::string> region = {
      "BindEvent", "RegisterEvent", "UnregisterEvent", "SetName", "SetEnabled", "GetId", "SetFrameName", "GetFrameId",
      "AddChild", "RemoveChild", "SetTopChild", "SetDragTargetFrame", "SetTexture", "SetSpriteIndex", "SetRect",
      "MoveFrame", "GetLocation", "SetVisible", "SetText", "SetTextColor", "SetTextAlign", "SetFont", "SetTip",
      "RemoveTip", "SetShowInParentRegion", "SetConstraintByParent", "SetTextMultiLine", "CalculateTextDrawHeight",
      "CalculateTextWidth", "SetCursorType"};
  const std::vector<std::string> tip = {
      "SetName", "SetEnabled", "GetId", "SetFrameName", "GetFrameId", "SetTexture", "SetRect", "MoveFrame",
      "GetLocation", "SetColor", "SetOpacity", "SetScale", "SetVisible", "SetText", "SetTextColor", "SetTextAlign",
      "SetFont", "SetTextMultiLine", "CalculateTextDrawHeight", "CalculateTextWidth"};
  const std::vector<std::string> shape = {"BindEvent",  "RegisterEvent", "UnregisterEvent", "SetName",
                                          "SetEnabled", "GetId",         "SetVisible",      "SetColor",
                                          "SetOpacity", "SetSize",       "Clear",           "SetTransform"};
  EXPECT_EQ(Names(GetLuaFrameMethods()), frame);
  EXPECT_EQ(Names(GetLuaRegion9Methods()), region);
  EXPECT_EQ(Names(GetLuaTipMethods()), tip);
  EXPECT_EQ(Names(GetLuaAvrShapeMethods()), shape);
  for (const SLuaMethod* table : {GetLuaFrameMethods(), GetLuaRegion9Methods(), GetLuaTipMethods(),
                                  GetLuaAvrShapeMethods()}) {
    const SLuaMethod& end = table[CountLuaMethods(table)];
    EXPECT_EQ(end.Name, nullptr);
    EXPECT_EQ(end.Binding, nullptr);
  }

  // One binding per operation, shared by every table that lists it; the
  // shape's three operations of frame names are bindings of their own.
  const SLuaMethod* frames = GetLuaFrameMethods();
  EXPECT_EQ(BindingOf(frames, "SetName"), BindingOf(frames, "SetFrameName"));
  EXPECT_EQ(BindingOf(frames, "GetId"), BindingOf(frames, "GetFrameId"));
  EXPECT_EQ(BindingOf(GetLuaTipMethods(), "SetFrameName"), BindingOf(GetLuaAvrShapeMethods(), "SetName"));
  EXPECT_EQ(BindingOf(GetLuaRegion9Methods(), "SetCursorType"), BindingOf(frames, "SetCursorType"));
  for (const char* name : {"SetVisible", "SetColor", "SetOpacity"})
    EXPECT_NE(BindingOf(GetLuaAvrShapeMethods(), name), BindingOf(frames, name)) << name;
}

TEST(LuaUiBindings, ClassRecordsAreTheRegisteredOnes) {
  struct Case {
    const CRtti& Record;
    const char* Name;
    const char* Base;
  };
  const Case cases[] = {{CLuaUiBase::Rtti(), "CLuaUiBase", "CBase"},
                        {CLuaFrame::Rtti(), "CLuaFrame", "CLuaUiBase"},
                        {CLuaRegion9::Rtti(), "CLuaRegion9", "CLuaFrame"},
                        {CLuaTip::Rtti(), "CLuaTip", "CLuaRegion9"},
                        {CLuaAvrShape::Rtti(), "CLuaAvrShape", "CLuaUiBase"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(&c.Record, FindRttiById(MakeClassId(c.Name)));
    EXPECT_STREQ(c.Record.Name, c.Name);
    EXPECT_EQ(c.Record.Version(), 100);
    ASSERT_NE(c.Record.Base, nullptr);
    EXPECT_STREQ(c.Record.Base->Name, c.Base);
  }
  CPointer<CLuaTip> tip(new CLuaTip);
  EXPECT_EQ(&tip->GetRtti(), &CLuaTip::Rtti());
  EXPECT_EQ(tip->GetClassVersion(), 100);
  EXPECT_NE(ObjectCast<CLuaFrame>(tip.Get()), nullptr);
  EXPECT_EQ(ObjectCast<CLuaAvrShape>(tip.Get()), nullptr);
}

// Every entry of every table, called from Lua with two arguments, reaches
// the operation of its name (or its alias) on the right class, with the
// stack size and the operation's error text.
TEST(LuaUiBindings, EveryEntryForwardsToItsOperation) {
  LuaState lua;
  CPointer<RecordingFrame<CLuaFrame>> frame(new RecordingFrame<CLuaFrame>(lua.L));
  CPointer<RecordingFrame<CLuaRegion9>> region(new RecordingFrame<CLuaRegion9>(lua.L));
  CPointer<RecordingFrame<CLuaTip>> tip(new RecordingFrame<CLuaTip>(lua.L));
  CPointer<RecordingShape> shape(new RecordingShape(lua.L));
  struct Case {
    const char* Global;
    CLuaUiBase* Object;
    std::vector<SCall>* Calls;
    const SLuaMethod* Table;
    const char* OwnPrefix;
  };
  const Case cases[] = {{"frame", frame.Get(), &frame->Calls, GetLuaFrameMethods(), "Frame."},
                        {"region", region.Get(), &region->Calls, GetLuaRegion9Methods(), "Frame."},
                        {"tip", tip.Get(), &tip->Calls, GetLuaTipMethods(), "Frame."},
                        {"shape", shape.Get(), &shape->Calls, GetLuaAvrShapeMethods(), "Shape."}};
  for (const Case& c : cases) {
    Publish(lua.L, c.Global, *c.Object, c.Table);
    for (const SLuaMethod* e = c.Table; e->Name; ++e) {
      SCOPED_TRACE(std::string(c.Global) + "." + e->Name);
      c.Calls->clear();
      ASSERT_EQ(lua.Run(std::string(c.Global) + "." + e->Name + "('a', true)"), "");
      ASSERT_EQ(c.Calls->size(), 1u);
      const std::string op = Reached(e->Name);
      EXPECT_EQ((*c.Calls)[0].Operation, (IsBaseOperation(op) ? "Base." : c.OwnPrefix) + op);
      EXPECT_EQ((*c.Calls)[0].ArgumentCount, 2);
      EXPECT_EQ((*c.Calls)[0].ErrorText, u"Some invalid argument(s) while call " + AsciiToWide(op));
      EXPECT_EQ((*c.Calls)[0].State, lua.L);
    }
  }
  // The stack size counts whatever the script passed.
  frame->Calls.clear();
  ASSERT_EQ(lua.Run("frame.SetRect()"), "");
  ASSERT_EQ(lua.Run("frame.SetRect(1, 2, 3, 4, 5)"), "");
  ASSERT_EQ(frame->Calls.size(), 2u);
  EXPECT_EQ(frame->Calls[0].ArgumentCount, 0);
  EXPECT_EQ(frame->Calls[1].ArgumentCount, 5);
}

TEST(LuaUiBindings, ResultsAndErrorsReachTheScript) {
  LuaState lua;
  CPointer<RecordingFrame<CLuaTip>> tip(new RecordingFrame<CLuaTip>(lua.L));
  Publish(lua.L, "tip", *tip, GetLuaTipMethods());
  // GetFrameId answers the id on the stack.
  ASSERT_EQ(lua.Run("return tip.GetFrameId()"), "");
  ASSERT_EQ(lua_gettop(lua.L), 1);
  EXPECT_EQ(static_cast<std::uint64_t>(lua_tonumber(lua.L, 1)), tip->GetNorqID());
  // SetFrameName with bad arguments reports SetUiName's text as a Lua error,
  // which unwinds through the binding and the argument object.
  const std::string message = lua.Run("tip.SetFrameName(3)");
  EXPECT_NE(message.find("Some invalid argument(s) while call SetUiName"), std::string::npos) << message;
  EXPECT_EQ(tip->Calls.back().Operation, "Base.SetUiName");
  // The state stays usable.
  ASSERT_EQ(lua.Run("tip.SetFrameName('ok')"), "");
}

TEST(LuaUiBindings, ObjectOfAnotherClassIsNotCalled) {
  LuaState lua;
  CPointer<RecordingShape> shape(new RecordingShape(lua.L));
  // A frame table's SetColor handed a shape: nothing is called.
  lua_pushstring(lua.L, "name");
  EXPECT_EQ(BindingOf(GetLuaFrameMethods(), "SetColor")(*shape, lua.L), 0);
  EXPECT_TRUE(shape->Calls.empty());
  EXPECT_EQ(BindingOf(GetLuaFrameMethods(), "SetName")(*shape, lua.L), 0);
  ASSERT_EQ(shape->Calls.size(), 1u);
  EXPECT_EQ(shape->Calls[0].Operation, "Base.SetUiName");
  EXPECT_EQ(shape->Calls[0].ArgumentCount, 1);
}

// ---------------------------------------------------------------- destroy listener

struct CleanState {
  CleanState() { Clear(); }
  ~CleanState() { Clear(); }
  static void Clear() {
    CLuaUIManager::FrameRegistry().clear();
    CLuaUIManager::PendingMessageStates().clear();
    CLuaUIManager::PendingMessageTexts().clear();
    CLuaUIManager::FramePointers().fill(nullptr);
  }
};

TEST(LuaUiFrameListener, DestroyedFramesClearPointersAndPostOnlyWhenMarked) {
  struct Case {
    const char* Name;
    bool Registered;
    bool Marked;
    bool Held;  // in one of the four frame pointers
    std::size_t Messages;
  };
  const Case cases[] = {
      {"absent, held", false, false, true, 0},
      {"registered unmarked", true, false, false, 0},
      {"registered marked", true, true, false, 1},
      {"registered marked, held", true, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CleanState clean;
    auto* state = reinterpret_cast<lua_State*>(0x1234);
    CPointer<CLuaFrame> other(new CLuaFrame(state));
    CLuaFrame* frame = new CLuaFrame(state);
    CPointer<CLuaFrame> holder(frame);
    frame->AddWatcher(&CLuaUIManager::FrameDestroyListener());
    auto& pointers = CLuaUIManager::FramePointers();
    pointers[3] = other.Get();
    if (c.Held) pointers[0] = pointers[2] = frame;
    if (c.Registered) CLuaUIManager::FrameRegistry()[frame] = c.Marked;
    CLuaUIManager::FrameRegistry()[other.Get()] = true;

    holder.Reset();
    EXPECT_EQ(pointers[0], nullptr);
    EXPECT_EQ(pointers[2], nullptr);
    EXPECT_EQ(pointers[3], other.Get());
    EXPECT_EQ(CLuaUIManager::FrameRegistry().count(frame), 0u);
    EXPECT_EQ(CLuaUIManager::FrameRegistry().size(), 1u) << "other entries stay";
    EXPECT_EQ(CLuaUIManager::PendingMessageStates().size(), c.Messages);
    EXPECT_EQ(CLuaUIManager::PendingMessageTexts().size(), c.Messages);
    if (c.Messages) {
      EXPECT_EQ(CLuaUIManager::PendingMessageStates()[0], state);
    }
  }
}

TEST(LuaUiFrameListener, MessageNamesTheFrame) {
  CleanState clean;
  auto* frame = new RecordingFrame<CLuaRegion9>(nullptr);
  CPointer<CLuaFrame> holder(frame);
  frame->SetName(u"Panel \u00e9");
  const std::uint64_t id = frame->GetNorqID();
  char expected[256];
  std::snprintf(expected, sizeof(expected),
                "A lua frame has been auto removed due to incorrect lua coding. Address:%p ID:%llx Name:",
                static_cast<const void*>(static_cast<CLuaUiBase*>(frame)), static_cast<unsigned long long>(id));
  frame->AddWatcher(&CLuaUIManager::FrameDestroyListener());
  CLuaUIManager::FrameRegistry()[frame] = true;
  holder.Reset();
  ASSERT_EQ(CLuaUIManager::PendingMessageTexts().size(), 1u);
  EXPECT_EQ(CLuaUIManager::PendingMessageTexts()[0], AsciiToWide(expected) + u"Panel \u00e9");

  // A long name is cut to the 1024-character buffer.
  auto* longer = new CLuaFrame(nullptr);
  holder.Reset(longer);
  longer->SetName(WString(3000, u'x'));
  longer->AddWatcher(&CLuaUIManager::FrameDestroyListener());
  CLuaUIManager::FrameRegistry()[longer] = true;
  holder.Reset();
  ASSERT_EQ(CLuaUIManager::PendingMessageTexts().size(), 2u);
  EXPECT_EQ(CLuaUIManager::PendingMessageTexts()[1].size(), 1023u);
}

TEST(LuaUiManager, StateStartsEmptyAndPostKeepsQueuesInStep) {
  CleanState clean;
  CLuaUIManager::InitializeState();
  EXPECT_EQ(CLuaUIManager::Instance().Get(), nullptr);
  auto* a = reinterpret_cast<lua_State*>(0x10);
  auto* b = reinterpret_cast<lua_State*>(0x20);
  CLuaUIManager::PostLuaMessage(a, u"one");
  CLuaUIManager::PostLuaMessage(b, u"two");
  EXPECT_EQ(CLuaUIManager::PendingMessageStates(), (std::deque<lua_State*>{a, b}));
  EXPECT_EQ(CLuaUIManager::PendingMessageTexts(), (std::deque<WString>{u"one", u"two"}));
}

}  // namespace
}  // namespace QV
