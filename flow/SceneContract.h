// The numbers the game's code and its scene files agree on, named once:
// build indices (scenes/build.json) and physics layers.
#pragma once

namespace endzone {

// Build indices: the loader at 0, level n at n, then the defence level.
inline constexpr int kLastLevelBuildIndex = 15;
inline constexpr int kDefenceBuildIndex = 16;
// Past the last level, play goes on with a level from this range.
inline constexpr int kRepeatFirstBuildIndex = 8;
inline constexpr int kRepeatLastBuildIndex = 14;

// Physics layers.
inline constexpr int kBlockerLayer = 8;      // blocking allies run ahead of a target here; collide among themselves
inline constexpr int kCarrierBodyLayer = 9;  // body parts of the ball carrier's ragdoll
inline constexpr int kCharacterLayer = 10;   // the second character layer hands and the shield treat specially
inline constexpr int kAllyRigLayer = 11;     // the objects of ally rigs
inline constexpr int kBoundaryLayer = 12;  // the stadium's walls round the field of play: the runner slides along them

}  // namespace endzone
