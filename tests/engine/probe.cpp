/*
 * Keeps one list of text lines for the whole test program and picks lines out of it by their
 * beginning or their ending. Both filters return copies in the order the lines were written, so a
 * test can compare a run of callbacks. The registration lets a scene file set the component's
 * fields by name.
 */
#include "tests/engine/probe.h"

#include "platform/registration.h"

namespace endzone::test {

std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

// The dot belongs to the match: "guard1" finds "guard1.Awake" but not "guard10.Awake".
std::vector<std::string> JournalOf(const std::string& label) {
  std::vector<std::string> out;
  for (const auto& l : Journal())
    if (l.rfind(label + ".", 0) == 0) out.push_back(l);
  return out;
}

std::vector<std::string> JournalCalls(std::initializer_list<const char*> ops) {
  std::vector<std::string> out;
  for (const auto& l : Journal())
    for (const char* op : ops) {
      std::string suffix = std::string(".") + op;
      // The size check comes first because a line shorter than the suffix would wrap the unsigned
      // subtraction.
      if (l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(l);
    }
  return out;
}

}  // namespace endzone::test

using endzone::test::Probe;
ENDZONE_REGISTER(Probe, t) {
  t.Field("label", &Probe::label, "the prefix of its journal lines (label.Awake, label.Count, ...)");
  t.Field("counter", &Probe::counter, "raised by Count and Add; an int field for scene tests");
  t.Field("speed", &Probe::speed, "a float field for scene tests; nothing reads it");
  t.Field("flag", &Probe::flag, "a bool field for scene tests; nothing reads it");
  t.Field("offset", &Probe::offset, "a Vector3 field for scene tests; nothing reads it");
  t.Field("other", &Probe::other, "an object reference for scene tests");
  t.Field("peer", &Probe::peer, "a component reference for scene tests");
  t.Field("points", &Probe::points, "a list of references for scene tests");
  t.Op("Count", &Probe::Count);
  t.Op("Ping", &Probe::Ping);
  t.Op("Add", &Probe::Add);
}
