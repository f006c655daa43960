# Sourced by run.sh and test.sh: installs the Debian packages the build, the program and the tests need.
PMX_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libfltk1.3-dev libopencv-dev libx11-dev libxtst-dev libjpeg-dev libcurl4-openssl-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils fonts-dejavu-core
  # The desktop's file chooser, which FLTK loads when it runs; the tests drive it.
  libgtk2.0-0
)

pmx_install_missing() {
  local missing=()
  for package in "${PMX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "== all packages present"
    return
  fi
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "== installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
