# Sourced by ./play and ./test: installs the Debian packages the build needs;
# `endzone_install_deps test` adds what only the tests and checks use.
ENDZONE_PACKAGES=(build-essential cmake ninja-build pkg-config
  libbullet-dev librecast-dev libglfw3-dev libepoxy-dev libstb-dev libimgui-dev libopenal-dev fonts-dejavu-core
  libsqlite3-dev nlohmann-json3-dev libegl-dev libgl-dev libgl1-mesa-dri)
ENDZONE_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang-format xvfb xauth xdotool ffmpeg)

endzone_install_deps() {
  local wanted=("${ENDZONE_PACKAGES[@]}") missing=()
  [ "${1:-}" = test ] && wanted+=("${ENDZONE_TEST_PACKAGES[@]}")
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
