// Assertions: how the engine and the game catch programmer errors (a bad
// index, a null Ref dereferenced, an engine call made where it cannot be).
// Content errors are not these: they get one clear line and the run goes on.
//
// ENDZONE_ASSERT(condition, what) is on in every build but Release, the test
// builds (RelWithDebInfo, the sanitizer build) included: a failure logs
// "Assertion failed: file:line: what (condition)" and aborts, so a test stops
// at the fault. In Release it logs the same line once per place and the
// expression is false, for the caller to recover:
//
//   if (!ENDZONE_ASSERT(i < count, "child index out of range")) return nullptr;
#pragma once

namespace endzone::detail {
// Logs the failure; aborts unless this is a Release build. Returns false.
bool AssertionFailed(const char* condition, const char* what, const char* file, int line);
}  // namespace endzone::detail

#define ENDZONE_ASSERT(condition, what) \
  (static_cast<bool>(condition) || ::endzone::detail::AssertionFailed(#condition, what, __FILE__, __LINE__))
