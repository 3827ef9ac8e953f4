// Runs the game from parsed options: log, store, engine, first scene, the
// frame loop (headless for now) and the report at exit.
#pragma once

#include "app/options.h"

namespace endzone {

// The process exit code: 0, or 1 when content could not be loaded.
int RunGame(const Options& options);

}  // namespace endzone
