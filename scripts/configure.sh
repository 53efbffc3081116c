# Sourced by the scripts that build: configures a build folder without fighting what is there.
# configure DIR ARGS...: a new folder gets Ninja when it is installed; a folder that the user
# configured before keeps its own generator (CMake refuses to switch), and ARGS apply to both.
configure() {
  local dir=$1
  shift
  local generator=()
  if [[ ! -f $dir/CMakeCache.txt ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S . -B "$dir" "${generator[@]}" "$@"
}
