#!/usr/bin/env bash
# Builds the third-party libraries the engine links for WebAssembly, from
# Debian's own source packages, into PREFIX/{include,lib}:
#   web/build_libs.sh PREFIX
# The sources come through a private apt configuration (a deb-src copy of the
# machine's Debian entries), so the machine's own sources stay untouched. A
# stamp per library keeps a finished one from being rebuilt.
set -euo pipefail
prefix="$(realpath -m "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$prefix/src"
mkdir -p "$prefix/include" "$prefix/lib" "$work"
export NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
packages=(bullet recastnavigation sqlite3 imgui)

fetch_sources() {
  local apt="$work/apt" missing=0
  for p in "${packages[@]}"; do
    compgen -G "$work/$p-*/" >/dev/null || missing=1
  done
  [ "$missing" = 0 ] && return 0
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  : >"$apt/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/parts/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
  fi
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$work" && apt-get "${opts[@]}" source -qq --download-only "${packages[@]}")
  for dsc in "$work"/*.dsc; do
    (cd "$work" && dpkg-source --no-check -x "$dsc" >/dev/null 2>&1) || true
  done
}

# A step's output goes to its log, shown only when it fails.
quiet_fail() {
  tail -30 "$1" >&2
  echo "web/build_libs.sh: failed (the whole log: $1)" >&2
  return 1
}

srcdir() { compgen -G "$work/$1-*/" | head -1 | sed 's:/$::'; }
done_stamp() { [ -f "$prefix/.$1.done" ]; }
mark() { touch "$prefix/.$1.done"; }

copy_headers() { # from to
  (cd "$1" && find . -name '*.h' -exec install -D -m644 {} "$2/{}" \;)
}

build_bullet() {
  done_stamp bullet && return 0
  local s b="$work/build-bullet"
  s="$(srcdir bullet)"
  emcmake cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_BULLET3=OFF -DBUILD_EXTRAS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
    -DBUILD_CPU_DEMOS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DBUILD_ENET=OFF \
    -DBUILD_CLSOCKET=OFF -DBUILD_EGL=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF >"$b.log" 2>&1 || quiet_fail "$b.log"
  ninja -C "$b" -j"$jobs" LinearMath BulletCollision BulletDynamics >>"$b.log" 2>&1 || quiet_fail "$b.log"
  find "$b" -name 'lib*.a' \( -name 'libLinearMath.a' -o -name 'libBulletCollision.a' -o -name 'libBulletDynamics.a' \) \
    -exec cp {} "$prefix/lib/" \;
  copy_headers "$s/src" "$prefix/include/bullet"
  mark bullet
}

build_recast() {
  done_stamp recast && return 0
  local s b="$work/build-recast" d
  s="$(srcdir recastnavigation)"
  emcmake cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DRECASTNAVIGATION_DEMO=OFF -DRECASTNAVIGATION_TESTS=OFF -DRECASTNAVIGATION_EXAMPLES=OFF >"$b.log" 2>&1 ||
    quiet_fail "$b.log"
  ninja -C "$b" -j"$jobs" Recast Detour DetourCrowd >>"$b.log" 2>&1 || quiet_fail "$b.log"
  find "$b" -name 'lib*.a' -exec cp {} "$prefix/lib/" \;
  for d in Recast Detour DetourCrowd; do
    cp "$s/$d/Include/"*.h "$prefix/include/"
  done
  mark recast
}

build_sqlite() {
  done_stamp sqlite && return 0
  local s b="$work/build-sqlite"
  s="$(srcdir sqlite3)"
  mkdir -p "$b"
  # Debian's source has no amalgamation: the host's tools (tclsh) make it.
  (cd "$b" && "$s/configure" --disable-tcl && make -j"$jobs" sqlite3.c sqlite3.h) >"$b.log" 2>&1 || quiet_fail "$b.log"
  # Its syncs stay: in the page each one copies the save folder to the
  # browser's storage (web/library_endzone.js).
  emcc -O2 -c "$b/sqlite3.c" -o "$b/sqlite3.o" -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_OMIT_DEPRECATED -DSQLITE_OMIT_SHARED_CACHE \
    -DSQLITE_OMIT_PROGRESS_CALLBACK -DSQLITE_OMIT_COMPLETE -DSQLITE_OMIT_TCL_VARIABLE
  rm -f "$prefix/lib/libsqlite3.a"
  emar rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/sqlite3.h" "$prefix/include/"
  mark sqlite
}

build_imgui() {
  done_stamp imgui-2 && return 0
  local s b="$work/build-imgui" f objs=() extra
  local state="$here/compat/imgui_frame_state.h"
  s="$(srcdir imgui)"
  mkdir -p "$b"
  for f in imgui imgui_draw imgui_tables imgui_widgets imgui_demo backends/imgui_impl_glfw backends/imgui_impl_opengl3; do
    [ -f "$s/$f.cpp" ] || continue
    extra=()
    [ "$f" = backends/imgui_impl_opengl3 ] && extra=(-include "$state")
    em++ -O2 -std=c++17 -DIMGUI_IMPL_OPENGL_ES3 -I"$s" "${extra[@]}" -c "$s/$f.cpp" -o "$b/$(basename "$f").o" &
    objs+=("$b/$(basename "$f").o")
  done
  wait
  rm -f "$prefix/lib/libimgui.a"
  emar rcs "$prefix/lib/libimgui.a" "${objs[@]}"
  mkdir -p "$prefix/include/imgui"
  cp "$s"/imgui.h "$s"/imconfig.h "$s"/imgui_internal.h "$s"/imstb_*.h "$prefix/include/imgui/"
  mkdir -p "$prefix/include/imgui/backends"
  cp "$s"/backends/imgui_impl_glfw.h "$s"/backends/imgui_impl_opengl3.h "$prefix/include/imgui/backends/"
  mark imgui-2
}

fetch_sources
build_bullet &
build_recast &
build_sqlite &
build_imgui &
fail=0
for j in $(jobs -p); do wait "$j" || fail=1; done
[ "$fail" = 0 ] || { echo "web/build_libs.sh: a library failed to build (see above)" >&2; exit 1; }
