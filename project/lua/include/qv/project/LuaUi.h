// The Lua user-interface objects of scripts (frames, nine-part regions,
// tips and shapes), the method tables that pair the names scripts call with
// bindings, the call-argument object a binding hands to the object's
// operation, and the process-wide state of the user-interface manager with
// the listener that notices dying frames.
//
// What each operation reads from the Lua stack and does belongs to the code
// that builds the interface (a subclass): the operations here do nothing and
// answer 0, the number of results they leave on the stack. Registering the
// tables with a Lua state is that code's business too.
//
// Not thread-safe: the registries, the frame pointers and the message
// queues are used on the thread that runs the scripts and destroys frames.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>

#include "qv/foundation/WString.h"
#include "qv/object/Base.h"
#include "qv/object/CustomValue.h"

struct lua_State;

namespace QV {

// What a binding hands to the operation it reaches.
class CLuaCallArguments {
 public:
  // argumentCount: the number of values on the state's stack at the call.
  CLuaCallArguments(lua_State* state, std::int32_t argumentCount, const char16_t* errorText)
      : LuaState(state), ArgumentCount(argumentCount), ErrorText(errorText) {}
  CLuaCallArguments(const CLuaCallArguments&) = delete;
  CLuaCallArguments& operator=(const CLuaCallArguments&) = delete;

  lua_State* LuaState;
  std::int32_t ArgumentCount;
  // "Some invalid argument(s) while call <operation>", for the operation to
  // report bad arguments with; empty for calls that come from no binding.
  const char16_t* ErrorText;
  std::deque<CCustomValue> Values;
  WString Text;
};

// The operations the bindings reach; each answers what the binding answers.
#define QV_LUA_UI_BASE_OPERATIONS(X) X(BindEvent) X(RegisterEvent) X(UnregisterEvent) X(SetUiName) X(SetEnabled) X(GetId)

#define QV_LUA_FRAME_OPERATIONS(X)                                                                                 \
  X(RemoveChild) X(IsChecked) X(AddChild) X(SetTopChild) X(SetDragTargetFrame) X(SetTexture) X(AddDecal)             \
  X(ClearDecal) X(MoveDecal) X(ResizeDecal) X(SetDecalLocation) X(SetSpriteIndex) X(SetSpriteNext) X(SetAbsolute)    \
  X(SetRect) X(GetLocation) X(MoveFrame) X(ResizeFrame) X(SetColor) X(SetOpacity) X(SetScale) X(SetVisible)         \
  X(SetCheckable) X(SetChecked) X(SetOutputHide) X(SetShowInParentRegion) X(SetConstraintByParent)                  \
  X(SetNoMouseEventWhileTransparent) X(SetText) X(SetTextColor) X(SetTextAlign) X(SetTextMultiLine) X(SetFont)      \
  X(SetTip) X(RemoveTip) X(CalculateTextDrawHeight) X(CalculateTextWidth) X(SetCursorType)

#define QV_LUA_SHAPE_OPERATIONS(X) X(SetVisible) X(SetColor) X(SetOpacity) X(SetSize) X(Clear) X(SetTransform)

#define QV_LUA_UI_DECLARE_OPERATION(name) \
  virtual std::int32_t name(CLuaCallArguments& arguments) { return 0; }

// The record accessors of a user-interface class.
#define QV_LUA_UI_RECORD                                             \
  static const CRtti& Rtti();                                        \
  const CRtti& GetRtti() const override { return Rtti(); }           \
  std::int32_t GetClassVersion() const override { return Rtti().Version(); }

// The class records are those the registry holds from load on (version 1.0
// each); no creator by name exists for these classes.
class CLuaUiBase : public CBase {
 public:
  QV_LUA_UI_RECORD

  explicit CLuaUiBase(lua_State* state = nullptr) : LuaState(state) {}
  // Tells the watchers (the frame listener among them) while the name and
  // the id can still be read.
  ~CLuaUiBase() override { NotifyDestroyed(); }

  lua_State* GetLuaState() const { return LuaState; }

  QV_LUA_UI_BASE_OPERATIONS(QV_LUA_UI_DECLARE_OPERATION)

 private:
  lua_State* LuaState;
};

class CLuaFrame : public CLuaUiBase {
 public:
  QV_LUA_UI_RECORD
  using CLuaUiBase::CLuaUiBase;

  QV_LUA_FRAME_OPERATIONS(QV_LUA_UI_DECLARE_OPERATION)
};

class CLuaRegion9 : public CLuaFrame {
 public:
  QV_LUA_UI_RECORD
  using CLuaFrame::CLuaFrame;
};

class CLuaTip : public CLuaRegion9 {
 public:
  QV_LUA_UI_RECORD
  using CLuaRegion9::CLuaRegion9;
};

// A shape's SetVisible, SetColor and SetOpacity are its own, not the frame's.
class CLuaAvrShape : public CLuaUiBase {
 public:
  QV_LUA_UI_RECORD
  using CLuaUiBase::CLuaUiBase;

  QV_LUA_SHAPE_OPERATIONS(QV_LUA_UI_DECLARE_OPERATION)
};

#undef QV_LUA_UI_DECLARE_OPERATION
#undef QV_LUA_UI_RECORD

// A binding: builds the call arguments from the state (its stack size is
// the argument count), calls the operation of the object and answers its
// answer; the arguments are destroyed also when a Lua error unwinds the
// call. An object of another class than the operation's is not called
// (answer 0, nothing on the stack).
using LuaUiBinding = std::int32_t (*)(CLuaUiBase& object, lua_State* state);

struct SLuaMethod {
  const char* Name;  // null in the entry that ends a table
  LuaUiBinding Binding;
};

// The method tables, each ended by an entry {null, null}. A binding serves
// every table that lists its name; "SetName" and "SetFrameName" reach
// SetUiName, "GetFrameId" reaches GetId.
const SLuaMethod* GetLuaFrameMethods();
const SLuaMethod* GetLuaRegion9Methods();
const SLuaMethod* GetLuaTipMethods();
const SLuaMethod* GetLuaAvrShapeMethods();
// The entries of a table before its end entry.
std::size_t CountLuaMethods(const SLuaMethod* table);

// The user-interface manager. Its instance is made by the code that builds
// the interface and kept in Instance(); the state below is process-wide and
// lives whether or not an instance is set.
class CLuaUIManager : public CDestoryWatchableObject {
 public:
  // Learns of a watched frame's death: clears the frame pointers that hold
  // it and, when the registry marks it, posts a message for its state.
  class CLuaFrameDestroyListener : public CDestroyWatcher {
   public:
    void OnWatchedDestroyed(CDestoryWatchableObject* object) override;
    void OnLuaFrameDestroyed(CLuaUiBase* frame);
  };

  static constexpr std::size_t kFramePointerCount = 4;
  static constexpr std::size_t kMessageCapacity = 1024;  // wide characters, the end included

  // The process-wide instance, null until set; released at exit.
  static CPointer<CLuaUIManager>& Instance();

  // The two pending-message queues, kept in step.
  static void PostLuaMessage(lua_State* state, const WString& text);
  static std::deque<lua_State*>& PendingMessageStates();
  static std::deque<WString>& PendingMessageTexts();

  static std::array<CLuaFrame*, kFramePointerCount>& FramePointers();
  // Frame to whether its death is reported with a message.
  static std::map<CLuaUiBase*, bool>& FrameRegistry();
  // The one listener; frames report to it once watched (AddWatcher).
  static CLuaFrameDestroyListener& FrameDestroyListener();

  // Makes the process-wide state (registries, listener) at once rather
  // than on first use.
  static void InitializeState();
};

}  // namespace QV
