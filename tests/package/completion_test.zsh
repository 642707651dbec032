# Completes one line in an interactive zsh on a pseudo-terminal, through
# compinit and the completion file found in FOLDER, and prints the matches
# offered, sorted, on one line.
#   zsh -f completion_test.zsh FOLDER 'kv27ctl get upp'
zmodload zsh/zpty || exit 1
folder=$1
line=$2
zpty -b z 'zsh -f -i'
# Waits up to a minute for `pattern` in what the shell wrote.
expect() {
  local pattern=$1 chunk all= deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    if zpty -r -t z chunk; then
      all+=$chunk
      [[ $all == *${~pattern}* ]] && { REPLY=$all; return 0; }
    else
      sleep 0.05
    fi
  done
  print -r -- "no '$pattern' in: $all" >&2
  return 1
}
zpty -w z "PS1='%% '; unsetopt zle_bracketed_paste 2>/dev/null; fpath=(${(q)folder} \$fpath)"
zpty -w z "autoload -U compinit && compinit -u -D -d ${(q)folder}/../zcompdump"
# Each match the completion adds, one a line, between markers.
zpty -w z "zstyle ':completion:*' menu no; zle -C list-matches list-choices _main_complete"
# The markers are sums, so that the echo of the command line is not taken
# for the answer.
zpty -w z "print -r -- \"reg=\${_comps[kv27ctl]}=\$((40 + 2))\""
expect '=42' || exit 1
[[ $REPLY == *reg=_kv27ctl=42* ]] || { print -r -- "compinit took '${REPLY}'" >&2; exit 1; }
zpty -w z "_list_them() { local -a m; compadd() { builtin compadd -O m \"\$@\"; builtin compadd \"\$@\"; print -r -l -- \"\${m[@]/#/@m@}\" >>${(q)folder}/../matches; }; _main_complete; unfunction compadd; }"
zpty -w z "zle -C list-them complete-word _list_them; bindkey -e; bindkey '^I' list-them"
zpty -w z "print -r -- ready=\$((6 * 7))"
expect 'ready=42' || exit 1
rm -f $folder/../matches
zpty -w -n z "$line"$'\t'
sleep 0.1
zpty -w -n z $'\C-u'
zpty -w z "print -r -- done=\$((6 * 7))"
expect 'done=42' || exit 1
zpty -d z
[[ -f $folder/../matches ]] || { print -r -- "" ; exit 0; }
print -r -- ${(j: :)${(ou)${(f)"$(sed -n 's/^@m@//p' $folder/../matches)"}}}
