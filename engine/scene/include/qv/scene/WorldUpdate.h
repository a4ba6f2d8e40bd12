// The records of the world update: the gathering sets, the depth probe, the
// update levels and the process-wide runner that evaluates them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_set>
#include <vector>

#include "qv/foundation/FrameTime.h"
#include "qv/foundation/Result.h"

namespace QV {

class CTelra;
class CSpatial;
class CChainedControl;

// -1 is "no time yet".
inline constexpr QVTime kNoTime = -1;

// Bits of the flags argument of UpdateWorld.
enum EWorldUpdateFlags : std::uint32_t {
  WU_NO_DATA_PASS = 1,       // no data pass and no world-bound step
  WU_BOUND_AT_TOP = 2,       // world bound of the top ancestor, answer ignored
  WU_MARK_UP_TO_DATE = 4,    // mark updated objects up to date
  WU_ONLY_MARKED = 8,        // only objects whose Marked flag is set are gathered
};

// A queue of the gathering sets: taken from the front, added at either end,
// in one block of memory that holds nothing while the queue is empty (a
// collection that hands subtrees to the workers makes many sets, most of
// them small or empty).
template <class T>
class UpdateQueue {
 public:
  bool empty() const { return Head == Items.size(); }
  std::size_t size() const { return Items.size() - Head; }
  T* begin() { return Items.data() + Head; }
  T* end() { return Items.data() + Items.size(); }
  const T* begin() const { return Items.data() + Head; }
  const T* end() const { return Items.data() + Items.size(); }
  T& operator[](std::size_t i) { return Items[Head + i]; }
  const T& operator[](std::size_t i) const { return Items[Head + i]; }
  T& front() { return Items[Head]; }
  void push_back(T value) { Items.push_back(value); }
  void push_front(T value) {
    if (Head == 0) OpenFront();
    Items[--Head] = value;
  }
  void pop_front() {
    if (++Head == Items.size()) clear();
  }
  void clear() {
    Items.clear();
    Head = 0;
  }
  // Appends another queue's entries in their order.
  void append(const UpdateQueue& other) { Items.insert(Items.end(), other.begin(), other.end()); }
  void reserve(std::size_t count) { Items.reserve(Head + count); }
  // Appends the entries to a list and empties the queue (the first pass of
  // a drain hands its whole block over).
  void MoveTo(std::vector<T>& out) {
    if (out.empty() && Head == 0) {
      out.swap(Items);
      Items.clear();
    } else {
      out.insert(out.end(), begin(), end());
    }
    clear();
  }

 private:
  // Room at the front as large as the queue (amortised constant additions).
  void OpenFront() {
    const std::size_t room = std::max<std::size_t>(16, Items.size());
    Items.insert(Items.begin(), room, T());
    Head = room;
  }

  std::vector<T> Items;
  std::size_t Head = 0;  // entries before it are taken
};

// The sets the gathering operations fill while a world update runs.
struct UpdateSets {
  UpdateQueue<CSpatial*> Ancestors;  // parents still to be gathered
  UpdateQueue<CSpatial*> Spatials;   // gathered in the current pass of the drain loop
  UpdateQueue<CChainedControl*> Controls;  // controls whose inputs must be gathered
  std::int32_t FrontMode = 0;       // 1 while the ancestor queue is drained
  std::vector<CSpatial*> Transforms;  // every gathered spatial, in gathering order
  // Levels of the node tree below the start over which a collection may
  // gather the children's subtrees on the task-parallel runtime's workers
  // (0: on the calling thread). The subtrees are disjoint and each gathers
  // into sets of its own, joined in child order afterwards, so the sets come
  // out as a gathering on one thread makes them.
  std::int32_t ParallelLevels = 0;

  void AddAncestor(CSpatial* s) { FrontMode ? Ancestors.push_front(s) : Ancestors.push_back(s); }
  void AddSpatial(CSpatial* s) { FrontMode ? Spatials.push_front(s) : Spatials.push_back(s); }
  void AddControl(CChainedControl* c) { FrontMode ? Controls.push_front(c) : Controls.push_back(c); }
  // Appends the queues of sets gathered after these (a later subtree).
  void Append(const UpdateSets& later) {
    Ancestors.append(later.Ancestors);
    Spatials.append(later.Spatials);
    Controls.append(later.Controls);
  }
};

// Objects whose data must be evaluated; no duplicates.
using DataUpdateSet = std::unordered_set<CTelra*>;

// Origin of a depth computation and whether a recursion came back to it.
struct DepthProbe {
  CSpatial* Origin = nullptr;
  bool Hit = false;
};

// One entry of an update level: a transform update of a spatial or a data
// update of a world object.
struct UpdateEntry {
  CTelra* Object = nullptr;
  bool Transform = false;  // true: the object is a CSpatial and gets UpdateRts
};

using UpdateLevels = std::map<std::int32_t, std::vector<UpdateEntry>>;
using SimulationLevels = std::map<std::int32_t, std::vector<CSpatial*>>;

// Evaluates the levels at a time in ascending depth; a level is complete
// before the next starts.
using WorldUpdateRunner = std::function<Result(QVTime time, const UpdateLevels& levels, bool markUpToDate)>;

// Runs one entry: UpdateRts or UpdateData, then the update time and flag.
void RunUpdateEntry(const UpdateEntry& entry, QVTime time, bool markUpToDate);

// The two runners: entries of a level in list order on the calling thread,
// or each level as one parallel loop on the task-parallel runtime.
Result RunLevelsSerial(QVTime time, const UpdateLevels& levels, bool markUpToDate);
Result RunLevelsParallel(QVTime time, const UpdateLevels& levels, bool markUpToDate);

// The installed runner (the parallel one unless replaced).
const WorldUpdateRunner& GetWorldUpdateRunner();
// true installs the parallel runner, false the serial one.
void SetWorldUpdateParallel(bool parallel);
// Whether the parallel runner is installed.
bool IsWorldUpdateParallel();

// Objects whose update preparation changes other objects of the scene than
// their own (an IK manager prepares its root bone, a surface offset control
// raises a flag of its reference mesh) count themselves while they live.
// While any exists, the preparation walks the tree on the calling thread, in
// the order one thread gives; otherwise a parallel update prepares the
// subtrees of the first levels on the task-parallel runtime's workers.
void CountCrossPreparer(int delta);
bool HasCrossPreparers();

// A member that counts its holder for CountCrossPreparer from construction
// (copies included) to destruction.
struct CrossPreparerMark {
  CrossPreparerMark() { CountCrossPreparer(1); }
  CrossPreparerMark(const CrossPreparerMark&) { CountCrossPreparer(1); }
  CrossPreparerMark& operator=(const CrossPreparerMark&) { return *this; }
  ~CrossPreparerMark() { CountCrossPreparer(-1); }
};

// Tree levels below the calling node over which PrepareUpdate hands the
// children's subtrees to the workers (0: on the calling thread). Set for a
// scope on the calling thread; each subtree handed on gets one level less.
class ParallelPrepareScope {
 public:
  explicit ParallelPrepareScope(std::int32_t levels);
  ~ParallelPrepareScope();
  ParallelPrepareScope(const ParallelPrepareScope&) = delete;
  ParallelPrepareScope& operator=(const ParallelPrepareScope&) = delete;
  static std::int32_t Levels();

 private:
  std::int32_t Previous;
};

// The levels of a world update from `start`, as CSpatial::BuildUpdateLevels
// builds them from the same lists, entry for entry, with the depths of the
// start's subtree computed on the workers. Whenever a depth there would read
// anything but its object's parent (a control's input, a parent not yet
// ordered), or a step fails, the levels are built on the calling thread
// instead, from the beginning.
Result BuildUpdateLevelsParallel(CSpatial* start, DataUpdateSet& dataSet, std::vector<CSpatial*>& transforms,
                                 QVTime time, UpdateLevels& levels, SimulationLevels& simulationLevels,
                                 bool singleStep);

// The frame-rate adjustment of sub-stepping: 0 becomes 30; a rate below 30
// becomes its smallest whole multiple that reaches 30, or 30 itself when
// 6000 is not a whole multiple of the rate taken as an integer.
float AdjustFrameRate(float rate);

}  // namespace QV
