// Conversions between the engine's math types and Bullet's.
#pragma once

#include <btBulletDynamicsCommon.h>

#include "platform/math.h"

namespace endzone {

inline btVector3 ToBt(Vector3 v) {
  return {v.x, v.y, v.z};
}
inline Vector3 FromBt(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(Quaternion q) {
  return {q.x, q.y, q.z, q.w};
}
inline Quaternion FromBt(const btQuaternion& q) {
  return {q.x(), q.y(), q.z(), q.w()};
}
inline btTransform ToBt(Vector3 p, Quaternion q) {
  return btTransform(ToBt(q), ToBt(p));
}

// What a collision object's user index 3 says it belongs to.
enum ObjectKind : int { kKindBody = 1, kKindCollider = 2 };

}  // namespace endzone
