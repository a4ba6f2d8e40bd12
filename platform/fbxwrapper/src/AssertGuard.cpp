// assimp's internal consistency checks print a line and abort the process
// when a damaged file trips them. The reader library calls this function
// through its link table, so the wrapper's definition takes its place and
// turns a failed check into an exception: the import fails with the
// damaged-file error instead of taking the host down.
#include <stdexcept>
#include <string>

namespace Assimp {

__attribute__((visibility("default"))) void aiAssertViolation(const char* expression, const char* file, int line) {
  throw std::runtime_error(std::string("damaged file: assimp check failed: ") + (expression ? expression : "?") +
                           " (" + (file ? file : "?") + ":" + std::to_string(line) + ")");
}

}  // namespace Assimp
