#!/bin/sh
# scripts/run hands the game its arguments as given (no mission of its own:
# without one the game opens its main menu), from the build's data folder
# and headless without a display. It runs here in a private tree whose
# install, build and game are stand-ins that only report.
src="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts" "$tmp/build/default/data"
cp "$src/scripts/run" "$tmp/scripts/run"
printf '#!/bin/sh\nexit 0\n' > "$tmp/scripts/install-deps"
printf '#!/bin/sh\nexit 0\n' > "$tmp/scripts/build"
cat > "$tmp/build/default/palisade" <<'GAME'
#!/bin/sh
printf '%s|' "$(pwd)" "${SDL_VIDEODRIVER:-}" "$@"
GAME
chmod +x "$tmp/scripts/run" "$tmp/scripts/install-deps" "$tmp/scripts/build" "$tmp/build/default/palisade"
fail=0
check() {
  want="$1"
  shift
  got="$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER sh "$tmp/scripts/run" "$@")"
  if [ "$got" != "$want" ]; then
    echo "arguments '$*': expected '$want', got '$got'"
    fail=1
  fi
}
data="$tmp/build/default/data"
check "$data|offscreen|"
check "$data|offscreen|-quitafterframe:120|" -quitafterframe:120
check "$data|offscreen|-nointro|-windowed|-res|800|600|" -nointro -windowed -res 800 600
check "$data|offscreen|sol/kld_mp04_test_map.sol|" sol/kld_mp04_test_map.sol
check "$data|offscreen|saves/with space.sav|" "saves/with space.sav"
check "$data|offscreen|-host|" -host
[ $fail -eq 0 ] && echo "run arguments ok"
exit $fail
