// Test components that write what happens to them into a shared journal.
#pragma once

#include <string>
#include <vector>

#include "platform/engine.h"

namespace endzone::test {

std::vector<std::string>& Journal();

// Records each callback as "<name>.<Callback>".
class Probe : public Component {
 public:
  std::string label = "probe";
  int counter = 0;
  float speed = 1.0f;
  bool flag = false;
  Vector3 offset;
  Ref<GameObject> other;
  Ref<Probe> peer;
  std::vector<Ref<Transform>> points;
  bool logFixed = false;  // fixed steps come and go with frame timing; most tests ignore them

  void Count() {
    ++counter;
    Journal().push_back(label + ".Count");
  }
  void Ping() { Journal().push_back(label + ".Ping"); }
  void Add(int n) { counter += n; }

 protected:
  void Awake() override { Journal().push_back(label + ".Awake"); }
  void OnEnable() override { Journal().push_back(label + ".OnEnable"); }
  void Start() override { Journal().push_back(label + ".Start"); }
  void FixedUpdate() override {
    if (logFixed) Journal().push_back(label + ".FixedUpdate");
  }
  void Update() override { Journal().push_back(label + ".Update"); }
  void LateUpdate() override { Journal().push_back(label + ".LateUpdate"); }
  void OnDisable() override { Journal().push_back(label + ".OnDisable"); }
  void OnDestroy() override { Journal().push_back(label + ".OnDestroy"); }
};

// Filters the journal down to lines that start with `label`.
std::vector<std::string> JournalOf(const std::string& label);
// Filters the journal down to lines that end with one of the operation names.
std::vector<std::string> JournalCalls(std::initializer_list<const char*> ops);

}  // namespace endzone::test
