/*
 * Connects the method names of scripts to C++ operations and keeps the process-wide bookkeeping of
 * dying interface objects. A table entry pairs a name with an instance of one binding template,
 * which casts the object, wraps the Lua stack in call arguments and runs a virtual operation. The
 * second half keeps a registry, frame pointers, two message queues and a listener in one state
 * object built on first use. A dying object's destructor notifies the listener, which clears the
 * pointers, queues a message if the registry asks for one and drops the entry. For that path to
 * produce a message, the object must be both watched by the listener and registered with true.
 */
#include "qv/project/LuaUi.h"

#include <lua.hpp>

#include <cstdio>

#include "qv/foundation/TextCodec.h"

namespace QV {

// ---------------------------------------------------------------- class records

namespace {

// The records come from the registry, which holds them from its first use.
const CRtti& RegisteredRecord(const char* name) {
  // An unknown id is answered with the record of CBase, so the result can be bound to a reference
  // in every case; the class then reports CBase's record and version.
  const CRtti* record = FindRttiById(MakeClassId(name, 0));
  return record ? *record : rtti::CBase;
}

}  // namespace

const CRtti& CLuaUiBase::Rtti() {
  // The lookup runs once, on the first call, and its outcome stays for the life of the process,
  // the CBase fallback included. The registry must therefore know the class before its record is
  // first asked for. The four functions below work the same way.
  static const CRtti& record = RegisteredRecord("CLuaUiBase");
  return record;
}
const CRtti& CLuaFrame::Rtti() {
  static const CRtti& record = RegisteredRecord("CLuaFrame");
  return record;
}
const CRtti& CLuaRegion9::Rtti() {
  static const CRtti& record = RegisteredRecord("CLuaRegion9");
  return record;
}
const CRtti& CLuaTip::Rtti() {
  static const CRtti& record = RegisteredRecord("CLuaTip");
  return record;
}
const CRtti& CLuaAvrShape::Rtti() {
  static const CRtti& record = RegisteredRecord("CLuaAvrShape");
  return record;
}

// ---------------------------------------------------------------- bindings

namespace {

// The arguments live on this frame, so a Lua error thrown out of the
// operation (the library raises errors as C++ exceptions) destroys them.
template <class T, std::int32_t (T::*Operation)(CLuaCallArguments&), const char16_t* ErrorText>
std::int32_t Bind(CLuaUiBase& object, lua_State* state) {
  // The cast guards against a binding paired with the wrong kind of object. A shape given to the
  // frame's SetColor binding fails here, because CLuaAvrShape derives from CLuaUiBase and not from
  // CLuaFrame.
  T* target = ObjectCast<T>(&object);
  if (target == nullptr) return 0;
  // A null state counts as no arguments, since lua_gettop must not be given one. The count is
  // taken before the operation runs, so results it pushes later do not change ArgumentCount.
  CLuaCallArguments arguments(state, state ? lua_gettop(state) : 0, ErrorText);
  // The member pointer names a virtual function, so the call lands in the override of the object's
  // real class although the tables mention only the classes declared here.
  return (target->*Operation)(arguments);
}

// The error text of each operation: "Some invalid argument(s) while call "
// and its name.
#define QV_LUA_BASE_ERROR(name) QV_LUA_ERROR_TEXT_OF(UiBase, name)
#define QV_LUA_FRAME_ERROR(name) QV_LUA_ERROR_TEXT_OF(Frame, name)
#define QV_LUA_SHAPE_ERROR(name) QV_LUA_ERROR_TEXT_OF(Shape, name)
// Each text is a named array because a template argument may point to such an array but not to a
// string literal. The class part of the name keeps equal operations apart: SetVisible gives both
// kFrameSetVisibleError and kShapeSetVisibleError.
#define QV_LUA_ERROR_TEXT_OF(Class, name) \
  constexpr char16_t k##Class##name##Error[] = u"Some invalid argument(s) while call " #name;
// The text ends in the operation's name, not the script's: a script calling SetName or
// SetFrameName reaches a text that ends in SetUiName.
QV_LUA_UI_BASE_OPERATIONS(QV_LUA_BASE_ERROR)
QV_LUA_FRAME_OPERATIONS(QV_LUA_FRAME_ERROR)
QV_LUA_SHAPE_OPERATIONS(QV_LUA_SHAPE_ERROR)
#undef QV_LUA_BASE_ERROR
#undef QV_LUA_FRAME_ERROR
#undef QV_LUA_SHAPE_ERROR
#undef QV_LUA_ERROR_TEXT_OF

#define QV_LUA_BINDING(Class, Prefix, name) &Bind<Class, &Class::name, k##Prefix##name##Error>
#define BASE(name) QV_LUA_BINDING(CLuaUiBase, UiBase, name)
#define FRAME(name) QV_LUA_BINDING(CLuaFrame, Frame, name)
#define SHAPE(name) QV_LUA_BINDING(CLuaAvrShape, Shape, name)
// The first entries of the frame, region and shape tables.
#define BASE_METHODS                                                                                              \
  {"BindEvent", BASE(BindEvent)}, {"RegisterEvent", BASE(RegisterEvent)}, {"UnregisterEvent", BASE(UnregisterEvent)}, \
      {"SetName", BASE(SetUiName)}, {"SetEnabled", BASE(SetEnabled)}, {"GetId", BASE(GetId)}
#define FRAME_NAME_METHODS {"SetFrameName", BASE(SetUiName)}, {"GetFrameId", BASE(GetId)}

const SLuaMethod kFrameMethods[] = {
    BASE_METHODS,
    FRAME_NAME_METHODS,
    {"AddChild", FRAME(AddChild)},
    {"RemoveChild", FRAME(RemoveChild)},
    {"SetTopChild", FRAME(SetTopChild)},
    {"SetDragTargetFrame", FRAME(SetDragTargetFrame)},
    {"SetTexture", FRAME(SetTexture)},
    {"AddDecal", FRAME(AddDecal)},
    {"ClearDecal", FRAME(ClearDecal)},
    {"MoveDecal", FRAME(MoveDecal)},
    {"ResizeDecal", FRAME(ResizeDecal)},
    {"SetDecalLocation", FRAME(SetDecalLocation)},
    {"SetSpriteIndex", FRAME(SetSpriteIndex)},
    {"SetSpriteNext", FRAME(SetSpriteNext)},
    {"SetAbsolute", FRAME(SetAbsolute)},
    {"SetRect", FRAME(SetRect)},
    {"GetLocation", FRAME(GetLocation)},
    {"MoveFrame", FRAME(MoveFrame)},
    {"ResizeFrame", FRAME(ResizeFrame)},
    {"SetColor", FRAME(SetColor)},
    {"SetOpacity", FRAME(SetOpacity)},
    {"SetScale", FRAME(SetScale)},
    {"SetVisible", FRAME(SetVisible)},
    {"SetCheckable", FRAME(SetCheckable)},
    {"SetChecked", FRAME(SetChecked)},
    {"IsChecked", FRAME(IsChecked)},
    {"SetOutputHide", FRAME(SetOutputHide)},
    {"SetText", FRAME(SetText)},
    {"SetTextColor", FRAME(SetTextColor)},
    {"SetTextAlign", FRAME(SetTextAlign)},
    {"SetFont", FRAME(SetFont)},
    {"SetTip", FRAME(SetTip)},
    {"RemoveTip", FRAME(RemoveTip)},
    {"SetShowInParentRegion", FRAME(SetShowInParentRegion)},
    {"SetConstraintByParent", FRAME(SetConstraintByParent)},
    {"SetNoMouseEventWhileTransparent", FRAME(SetNoMouseEventWhileTransparent)},
    {"SetTextMultiLine", FRAME(SetTextMultiLine)},
    {"CalculateTextDrawHeight", FRAME(CalculateTextDrawHeight)},
    {"CalculateTextWidth", FRAME(CalculateTextWidth)},
    {"SetCursorType", FRAME(SetCursorType)},
    {nullptr, nullptr},
};

// Lists a part of the frame table, although a region is a CLuaFrame and has every frame operation.
// AddDecal and SetColor, for example, are left out, so this table does not offer them; a new frame
// operation has to be added here by hand if regions should have it.
const SLuaMethod kRegion9Methods[] = {
    BASE_METHODS,
    FRAME_NAME_METHODS,
    {"AddChild", FRAME(AddChild)},
    {"RemoveChild", FRAME(RemoveChild)},
    {"SetTopChild", FRAME(SetTopChild)},
    {"SetDragTargetFrame", FRAME(SetDragTargetFrame)},
    {"SetTexture", FRAME(SetTexture)},
    {"SetSpriteIndex", FRAME(SetSpriteIndex)},
    {"SetRect", FRAME(SetRect)},
    {"MoveFrame", FRAME(MoveFrame)},
    {"GetLocation", FRAME(GetLocation)},
    {"SetVisible", FRAME(SetVisible)},
    {"SetText", FRAME(SetText)},
    {"SetTextColor", FRAME(SetTextColor)},
    {"SetTextAlign", FRAME(SetTextAlign)},
    {"SetFont", FRAME(SetFont)},
    {"SetTip", FRAME(SetTip)},
    {"RemoveTip", FRAME(RemoveTip)},
    {"SetShowInParentRegion", FRAME(SetShowInParentRegion)},
    {"SetConstraintByParent", FRAME(SetConstraintByParent)},
    {"SetTextMultiLine", FRAME(SetTextMultiLine)},
    {"CalculateTextDrawHeight", FRAME(CalculateTextDrawHeight)},
    {"CalculateTextWidth", FRAME(CalculateTextWidth)},
    {"SetCursorType", FRAME(SetCursorType)},
    {nullptr, nullptr},
};

// Spells out its base entries instead of using BASE_METHODS, because the three event methods are
// not offered here. It is no subset of the region table either: SetColor, SetOpacity and SetScale
// appear here and not there, although CLuaTip derives from CLuaRegion9.
const SLuaMethod kTipMethods[] = {
    {"SetName", BASE(SetUiName)},
    {"SetEnabled", BASE(SetEnabled)},
    {"GetId", BASE(GetId)},
    {"SetFrameName", BASE(SetUiName)},
    {"GetFrameId", BASE(GetId)},
    {"SetTexture", FRAME(SetTexture)},
    {"SetRect", FRAME(SetRect)},
    {"MoveFrame", FRAME(MoveFrame)},
    {"GetLocation", FRAME(GetLocation)},
    {"SetColor", FRAME(SetColor)},
    {"SetOpacity", FRAME(SetOpacity)},
    {"SetScale", FRAME(SetScale)},
    {"SetVisible", FRAME(SetVisible)},
    {"SetText", FRAME(SetText)},
    {"SetTextColor", FRAME(SetTextColor)},
    {"SetTextAlign", FRAME(SetTextAlign)},
    {"SetFont", FRAME(SetFont)},
    {"SetTextMultiLine", FRAME(SetTextMultiLine)},
    {"CalculateTextDrawHeight", FRAME(CalculateTextDrawHeight)},
    {"CalculateTextWidth", FRAME(CalculateTextWidth)},
    {nullptr, nullptr},
};

// The SHAPE entries cast to CLuaAvrShape; using FRAME for the names both classes share would make
// the cast fail and the call answer 0.
const SLuaMethod kAvrShapeMethods[] = {
    BASE_METHODS,
    {"SetVisible", SHAPE(SetVisible)},
    {"SetColor", SHAPE(SetColor)},
    {"SetOpacity", SHAPE(SetOpacity)},
    {"SetSize", SHAPE(SetSize)},
    {"Clear", SHAPE(Clear)},
    {"SetTransform", SHAPE(SetTransform)},
    {nullptr, nullptr},
};

#undef BASE_METHODS
#undef FRAME_NAME_METHODS
#undef BASE
#undef FRAME
#undef SHAPE
#undef QV_LUA_BINDING

}  // namespace

// The four tables are static, so the pointers may be kept for the whole run and are not to be
// freed.
const SLuaMethod* GetLuaFrameMethods() { return kFrameMethods; }
const SLuaMethod* GetLuaRegion9Methods() { return kRegion9Methods; }
const SLuaMethod* GetLuaTipMethods() { return kTipMethods; }
const SLuaMethod* GetLuaAvrShapeMethods() { return kAvrShapeMethods; }

// Stops at the null name without counting it: the shape table has 6 base and 6 shape entries and
// gives 12. A null table gives 0. A table lacking its end entry would be read past its end.
std::size_t CountLuaMethods(const SLuaMethod* table) {
  std::size_t n = 0;
  while (table && table[n].Name) ++n;
  return n;
}

// ---------------------------------------------------------------- manager state

namespace {

// Members die in reverse order: the listener first, so that it stops
// watching before the registry it reads goes away.
struct SLuaUiState {
  // The keys are plain pointers that own nothing; the listener removes an entry when its object
  // dies.
  std::map<CLuaUiBase*, bool> Registry;
  // The braces start the slots as null, which the listener takes to mean an unused slot.
  std::array<CLuaFrame*, CLuaUIManager::kFramePointerCount> Frames{};
  std::deque<lua_State*> MessageStates;
  std::deque<WString> MessageTexts;
  CLuaUIManager::CLuaFrameDestroyListener Listener;
};

// Building the state inside the function makes it ready for whichever static or caller asks first.
// Everything handed out below refers into this one object.
SLuaUiState& State() {
  static SLuaUiState state;
  return state;
}

// "... Address:%p ID:%llx Name:%s", cut to the message buffer.
WString AutoRemovedMessage(const CLuaUiBase& frame) {
  // The fixed words take 81 characters and a 64-bit id at most 16, which leaves ample room for the
  // pointer; snprintf would cut a longer text and still end it.
  char head[160];
  std::snprintf(head, sizeof(head),
                "A lua frame has been auto removed due to incorrect lua coding. Address:%p ID:%llx Name:",
                static_cast<const void*>(&frame), static_cast<unsigned long long>(frame.GetNorqID()));
  // The name is joined after the head is widened, so it never passes through the narrow buffer and
  // keeps its non-ASCII characters.
  WString text = AsciiToWide(head) + frame.NameRef();
  // The capacity of 1024 includes the end character, so at most 1023 remain. The head comes first,
  // so a cut takes the tail of the name and not the address or id.
  if (text.size() > CLuaUIManager::kMessageCapacity - 1) text.resize(CLuaUIManager::kMessageCapacity - 1);
  return text;
}

}  // namespace

CPointer<CLuaUIManager>& CLuaUIManager::Instance() {
  static CPointer<CLuaUIManager> instance;
  return instance;
}

// The text is copied and so outlives the dying frame, but the state is kept as a bare pointer that
// does not keep the Lua state open.
void CLuaUIManager::PostLuaMessage(lua_State* state, const WString& text) {
  State().MessageStates.push_back(state);
  State().MessageTexts.push_back(text);
}

// These accessors give the live containers. Whoever takes a state from the front must take the
// text from the front too, or later messages pair with the wrong state.
std::deque<lua_State*>& CLuaUIManager::PendingMessageStates() { return State().MessageStates; }
std::deque<WString>& CLuaUIManager::PendingMessageTexts() { return State().MessageTexts; }
std::array<CLuaFrame*, CLuaUIManager::kFramePointerCount>& CLuaUIManager::FramePointers() { return State().Frames; }
std::map<CLuaUiBase*, bool>& CLuaUIManager::FrameRegistry() { return State().Registry; }
CLuaUIManager::CLuaFrameDestroyListener& CLuaUIManager::FrameDestroyListener() { return State().Listener; }

void CLuaUIManager::InitializeState() {
  // The state is made before the instance because local statics are destroyed in reverse order. If
  // neither existed before, the manager is released at exit while the registry and listener still
  // stand, and frames dying with it can still report.
  State();
  Instance();
}

// By this point the CLuaFrame part is already destroyed, so a dynamic cast to CLuaFrame would give
// null; the handling therefore works with CLuaUiBase pointers.
void CLuaUIManager::CLuaFrameDestroyListener::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  // Frames tell their watchers from CLuaUiBase's destructor, so the object
  // is still a CLuaUiBase here.
  if (auto* frame = dynamic_cast<CLuaUiBase*>(object)) OnLuaFrameDestroyed(frame);
}

void CLuaUIManager::CLuaFrameDestroyListener::OnLuaFrameDestroyed(CLuaUiBase* frame) {
  // Runs ahead of the registry lookup so that unregistered frames are cleared as well. The loop
  // does not stop at a match, because one frame may sit in several slots.
  for (CLuaFrame*& held : FramePointers())
    if (held != nullptr && static_cast<CLuaUiBase*>(held) == frame) held = nullptr;
  auto& registry = FrameRegistry();
  const auto at = registry.find(frame);
  if (at == registry.end()) return;
  if (at->second) {
    // State, id and name are read now, while the base part of the object still exists; afterwards
    // only the queued copy is left.
    CLuaCallArguments arguments(frame->GetLuaState(), 0, u"");
    PostLuaMessage(arguments.LuaState, AutoRemovedMessage(*frame));
  }
  // The entry goes whether or not a message was posted. A later object may get the same address
  // and would otherwise inherit the old flag.
  registry.erase(at);
}

}  // namespace QV
