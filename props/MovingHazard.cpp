/*
 * Keeps one shared list of hazards, which ListHazard joins and leaves.
 */
#include "props/MovingHazard.h"

#include <algorithm>

namespace endzone {
namespace {
std::vector<MovingHazard*>& Listed() {
  static std::vector<MovingHazard*> hazards;
  return hazards;
}
}  // namespace

const std::vector<MovingHazard*>& MovingHazard::All() {
  return Listed();
}

MovingHazard::~MovingHazard() {
  ListHazard(false);
}

void MovingHazard::ListHazard(bool listed) {
  // A repeated call changes nothing, so no hazard is listed twice and the destructor can follow an
  // earlier unlisting.
  if (listed == listed_) return;
  listed_ = listed;
  auto& all = Listed();
  if (listed)
    all.push_back(this);
  else
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

}  // namespace endzone
