#!/usr/bin/env bash
# Installs every Debian package that building, testing and running ZELK Tool need.
# Idempotent: when everything is present it prints nothing and exits 0.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache python3 clang-format
  # Qt 5.15 development packages
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtquickcontrols2-5-dev
  qtconnectivity5-dev qtpositioning5-dev libqt5opengl5-dev libqt5svg5-dev libqt5serialport5-dev
  # QML modules used by the user interface
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls2 qml-module-qtquick-templates2 qml-module-qtquick-dialogs
  qml-module-qtgraphicaleffects qml-module-qt-labs-settings qml-module-qt-labs-platform
  qml-module-qt-labs-folderlistmodel qml-module-qtqml-models2 qml-module-qtpositioning
  qml-module-qtbluetooth qml-module-qttest
  # compression and markdown
  zlib1g-dev liblzo2-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  # MP3 decoding for scripts; lame and mpg123 make and check the test files
  libmpg123-dev lame mpg123
  # secure credential storage (hub passwords); a private secret service for the tests that need one
  qtkeychain-qt5-dev libsecret-1-0 dbus gnome-keyring
  # fonts carried as resources
  fonts-dejavu-core fonts-dejavu-extra fonts-roboto
  # virtual display and software OpenGL for headless runs and tests
  xvfb xauth libgl1-mesa-dri libglx-mesa0 mesa-utils
  # the shared registry of a hub cluster: its client library, and the server the cluster tests run
  libhiredis-dev redis-server
  # benchmarks and fuzzing
  libbenchmark-dev clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
