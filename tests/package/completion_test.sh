#!/usr/bin/env bash
# kv27ctl's completion scripts, as the install rules install them, in a real
# bash (with bash-completion's loader and without it) and, when it is
# there, a real zsh: the function is registered for kv27ctl, and completes
# commands, options, setting names, option values and the ports that
# kv27ctl ports lists.
#   completion_test.sh BUILD_DIR KV27CTL
set -euo pipefail
build=$1
program=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/kv27-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
bash_file=$work/stage/usr/share/bash-completion/completions/kv27ctl
zsh_dir=$work/stage/usr/share/zsh/vendor-completions
[ -f "$bash_file" ] || fail "no bash completion installed"
[ -f "$zsh_dir/_kv27ctl" ] || fail "no zsh completion installed"

# kv27ctl on PATH, and a network port of its own so that ports lists it.
mkdir -p "$work/bin" "$work/config/kv27"
ln -s "$program" "$work/bin/kv27ctl"
printf '[NetworkPorts]\nCOM41=tcp://127.0.0.1:1502\n' >"$work/config/kv27/kv27.conf"
export PATH=$work/bin:$PATH XDG_CONFIG_HOME=$work/config
network=$(kv27ctl ports | awk -F'\t' '$2 ~ /:\/\// { print $1 "|" $2; exit }')
[ -n "$network" ] || fail "kv27ctl ports lists no network port: $(kv27ctl ports 2>&1)"

# Each case: the words of the line (the last one being completed) and the
# completions expected, sorted; "~" starts a list of which each word must be
# among them.
cases=(
  "kv27ctl get upp|upper-limit.ch1 upper-limit.ch2"
  "kv27ctl set low|lower-limit.ch1= lower-limit.ch2="
  "kv27ctl get input-type.ch|input-type.ch1 input-type.ch2"
  "kv27ctl wat|watch"
  "kv27ctl help se|set settings"
  "kv27ctl -p COM1 watch --c|~--count --csv"
  "kv27ctl get --cs|"
  "kv27ctl -P |even none odd"
  "kv27ctl commission --set-stop-bits |1 1.5 2"
  "kv27ctl -b 96|9600"
  "kv27ctl -p ${network%%|*}|${network%%|*}"
  "kv27ctl |~get set watch find help"
  "kv27ctl -a 3 |~ports get commission"
)

run_bash() {  # $1: with bash-completion's loader or not
  local loader=$1 c words expected got
  for c in "${cases[@]}"; do
    words=${c%%|*}
    expected=${c#*|}
    got=$(bash --norc --noprofile -c '
      [ "$1" = yes ] && source /usr/share/bash-completion/bash_completion
      source "$2"
      complete -p kv27ctl | grep -q -- "-F _kv27ctl kv27ctl" || { echo "not registered"; exit 1; }
      read -r -a COMP_WORDS <<<"$3"
      [[ $3 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$3
      COMP_POINT=${#COMP_LINE}
      _kv27ctl kv27ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      echo "${COMPREPLY[*]}"' bash "$loader" "$bash_file" "$words") || fail "bash: $got"
    check "bash ($loader loader)" "$words" "$expected" "$got"
  done
}

check() {  # shell, words, expected, got
  local w sorted
  sorted=$(tr ' ' '\n' <<<"$4" | LC_ALL=C sort | tr '\n' ' ')
  set -- "$1" "$2" "$3" "${sorted% }"
  if [[ $3 == "~"* ]]; then
    for w in ${3#\~}; do
      [[ " $4 " == *" $w "* ]] || fail "$1: '$2' completes to '$4', without $w"
    done
  else
    [ "$4" = "$3" ] || fail "$1: '$2' completes to '$4', not '$3'"
  fi
}

if [ -f /usr/share/bash-completion/bash_completion ]; then
  run_bash yes
else
  echo "bash-completion is not installed: its loader not tried" >&2
fi
run_bash no

# The bash-completion loader finds the file by the program's name.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  got=$(BASH_COMPLETION_USER_DIR=$work/stage/usr/share/bash-completion bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion kv27ctl && complete -p kv27ctl') || fail "the loader did not find the file: $got"
  [[ $got == *"_kv27ctl kv27ctl"* ]] || fail "the loader registered '$got'"
fi

if command -v zsh >/dev/null; then
  for c in "${cases[@]}"; do
    words=${c%%|*}
    expected=${c#*|}
    got=$(zsh -f "$(dirname "$0")/completion_test.zsh" "$zsh_dir" "$words") || fail "zsh: $got"
    check zsh "$words" "$expected" "$got"
  done
  echo "completion: ${#cases[@]} cases in bash and in zsh"
else
  echo "zsh is not installed: its completion not tried" >&2
  echo "completion: ${#cases[@]} cases in bash"
fi
