# Sourced by ./play and ./test: installs the Debian packages the build needs;
# `endzone_install_deps test` adds what only the tests and checks use;
# `web` is what the browser build needs instead, `web-test` with its test.
ENDZONE_PACKAGES=(build-essential cmake ninja-build pkg-config
  libbullet-dev librecast-dev libglfw3-dev libepoxy-dev libstb-dev libimgui-dev libopenal-dev fonts-dejavu-core
  libsqlite3-dev nlohmann-json3-dev libegl-dev libgl-dev libgl1-mesa-dri)
ENDZONE_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang-format xvfb xauth xdotool ffmpeg)
# The web build (web/build.sh) and its browser test (tests/web/).
ENDZONE_WEB_PACKAGES=(emscripten node-acorn dpkg-dev tcl fonts-dejavu-core libopenal-dev libstb-dev nlohmann-json3-dev)
ENDZONE_WEB_TEST_PACKAGES=(chromium python3-websocket)

endzone_install_deps() {
  local wanted=("${ENDZONE_PACKAGES[@]}") missing=()
  case "${1:-}" in
    test) wanted+=("${ENDZONE_TEST_PACKAGES[@]}") ;;
    web) wanted=("${ENDZONE_WEB_PACKAGES[@]}") ;;
    web-test) wanted=("${ENDZONE_WEB_PACKAGES[@]}" "${ENDZONE_WEB_TEST_PACKAGES[@]}") ;;
  esac
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
    return 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
    apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}
