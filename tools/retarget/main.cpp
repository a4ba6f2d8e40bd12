/*
 * Passes the arguments after the program name to Run; an exception escaping it becomes exit code
 * 3.
 */
#include <iostream>

#include "RetargetTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return QV::RetargetTool::Run(args, std::cout, std::cerr);
  } catch (...) {
    std::cerr << "retarget: internal failure\n";
    return 3;
  }
}
