#!/usr/bin/env bash
# Saves a PNG of every page and main dialog of the application, connected to the built-in demo device, in
# dark and light theme at phone (400x800) and desktop (1280x800) size: OUTDIR/<theme>-<size>-<view>.png.
# Runs under xvfb-run so that Material's effects are drawn (Mesa's software OpenGL).
# Usage: bash scripts/screenshots.sh OUTDIR [VIEW...]   (ZELK_TOOL overrides the program path)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:?usage: screenshots.sh OUTDIR [VIEW...]}"
shift
TOOL="${ZELK_TOOL:-$PWD/build/zelk-tool}"
[ -x "$TOOL" ] || { echo "No program at $TOOL (build the zelk-tool target first)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (bash scripts/deps.sh)" >&2; exit 1; }
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

VIEWS=("$@")
if [ ${#VIEWS[@]} -eq 0 ]; then
  VIEWS=(start startbottom connect hwui rt0 rt1 rt2 rt3 rtplot bms profiles terminal mccfg mccfgfoc mccfgsearch mccfgmenu
         appcfg customcfg multisettings leftdrawer rightdrawer about hubdialog tcpdialog blemodule pairing controls nrfpair
         settings profileedit logbox intro motorwizard motorwizardbattery motorwizardsetup inputwizard inputwizardtype
         inputwizardadc inputwizardnrf imuwizard imuwizardgyro imuwizarddetector direction detectbldc detectfocparam
         detectfochall detectfocencoder logs logreview logplot logtrack logcompare rtreplay firmware firmwarecustom
         firmwarebootloader firmwarearchive firmwareupload packages packagedialog backups backupsdiff)
fi
SIZES=(phone:400x800 desktop:1280x800)

# A home of its own: the run never touches the user's settings, and the theme is chosen by its settings file.
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failed=0
for theme in dark light; do
  home="$WORK/$theme"
  mkdir -p "$home/.config/ZELK" "$home/runtime"
  chmod 700 "$home/runtime"
  dark=true
  [ "$theme" = light ] && dark=false
  # Two recorded rides in the default log folder, for the log views.
  mkdir -p "$home/Documents/logs"
  python3 scripts/make-sample-log.py "$home/Documents/logs/2024-05-18_17-42-05.csv" --seconds 900 --seed 1
  python3 scripts/make-sample-log.py "$home/Documents/logs/2024-05-12_09-10-30.csv" --seconds 600 --start 09:10:30 --seed 2
  # A downloaded firmware archive and package archive, for the firmware page's archive tab and the store.
  python3 scripts/make-sample-archives.py "$home/.local/share/ZELK/ZELK Tool"
  printf '[General]\ndarkMode=%s\naskQmlLoad=false\nintroVersion=1\nintro_done=true\n' "$dark" >"$home/.config/ZELK/ZELK Tool.conf"
  for size in "${SIZES[@]}"; do
    label="${size%%:*}"
    geometry="${size#*:}"
    for view in "${VIEWS[@]}"; do
      file="$OUT/$theme-$label-$view.png"
      if ! HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" \
           xvfb-run -a -s "-screen 0 1600x1000x24" \
           "$TOOL" --demo --window-size "$geometry" --view "$view" --screenshot "$file" >"$WORK/log" 2>&1; then
        echo "FAILED: $file" >&2
        tail -5 "$WORK/log" >&2
        failed=1
      else
        echo "$file"
      fi
    done
  done
done
exit $failed
