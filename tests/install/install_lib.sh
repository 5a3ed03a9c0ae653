# Helpers the install tests share: checks with a closing count, and an
# install of the build into a scratch prefix. Sourced after setting work.
failures=0
passes=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passes=$((passes + 1))
  else
    echo "FAIL: $name"
    failures=$((failures + 1))
    return 1
  fi
}
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
# Installs BUILD into PREFIX, the way the README tells users to.
install_into() {  # install_into BUILD PREFIX
  cmake --install "$1" --prefix "$2" >"$work/install.txt" 2>&1 || { cat "$work/install.txt"; return 1; }
}
