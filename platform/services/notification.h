// Notification: a list of callbacks the services call when something happens
// (a banner height, the remote configuration fetched). Main thread only.
//
// Subscribing and unsubscribing from inside a callback is safe: a callback
// added while notifying hears the next notification, not this one. Pass the
// subscribing component as `owner` and the subscription lapses on its own
// when that component is destroyed, so no callback reaches a freed object.
#pragma once

#include <cstdint>
#include <functional>
#include <list>

#include "platform/engine.h"

namespace endzone {

template <class... A>
class Notification {
 public:
  using Handler = std::function<void(A...)>;

  // Returns the id to unsubscribe with; never 0.
  uint32_t Subscribe(Handler handler, const Component* owner = nullptr) {
    Entry e;
    e.id = ++lastId_;
    e.handler = std::move(handler);
    e.hasOwner = owner != nullptr;
    e.owner = const_cast<Component*>(owner);
    entries_.push_back(std::move(e));
    return lastId_;
  }
  void Unsubscribe(uint32_t id) {
    for (Entry& e : entries_)
      if (e.id == id) e.id = 0;
    Compact();
  }
  // Live subscriptions.
  int subscriberCount() const {
    int n = 0;
    for (const Entry& e : entries_) n += Live(e) ? 1 : 0;
    return n;
  }
  void Notify(A... args) {
    ++depth_;
    size_t n = entries_.size();
    for (auto it = entries_.begin(); n > 0; ++it, --n)
      if (Live(*it)) it->handler(args...);
    --depth_;
    Compact();
  }

 private:
  struct Entry {
    uint32_t id = 0;  // 0: unsubscribed, erased once no notification runs
    Handler handler;
    bool hasOwner = false;
    Ref<Component> owner;
  };
  static bool Live(const Entry& e) { return e.id != 0 && (!e.hasOwner || e.owner); }
  void Compact() {
    if (depth_ == 0) entries_.remove_if([](const Entry& e) { return !Live(e); });
  }

  std::list<Entry> entries_;
  uint32_t lastId_ = 0;
  int depth_ = 0;
};

}  // namespace endzone
