// Which of our finger chains an artist's finger joint is compared with.
#pragma once

#include <map>
#include <set>
#include <string>

#include "autorig/core/Skeleton.h"

namespace rigeval {

// Artists name the digits of a hand with fewer than five differently: one
// rig calls the outer digit of a four-digit hand its ring finger, another its
// little finger. Where a hand of ours holds as many digits as the artist's
// (a digit is held when its first joint stands away from the hand joint) but
// under other names, the digits are paired by their order across the hand,
// thumb first. `artistJoints` are the joint names of ours that the artist's
// landmarks are compared with; the answer maps each finger joint among them
// that is to be compared with another of ours to that joint's name (nothing
// for a hand whose digits already pair by name, or whose counts differ).
std::map<std::string, std::string> DigitsByOrder(const std::set<std::string>& artistJoints,
                                                 const autorig::core::Skeleton& ours, double height);

}  // namespace rigeval
