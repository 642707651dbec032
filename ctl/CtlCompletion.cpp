/*
 * Writes the completion script for bash or zsh out of the command, option and setting tables. The
 * script is one string: the tables as shell variables, a function shared by both shells that
 * prints the candidates, and a short function of the shell's own that calls it and offers what it
 * prints. The variable names tie the C++ to the shell text, so a name changed in one must change
 * in the other. Words that start with @ are markers, not candidates: they tell the shell text to
 * list files or ports, or to add no blank.
 */
#include "ctl/CtlCompletion.h"

#include <string_view>
#include <vector>

#include "ctl/CtlCommand.h"
#include "ctl/CtlOptionTable.h"
#include "ctl/CtlOptions.h"
#include "device/LineSettings.h"
#include "device/ModuleSettings.h"

namespace kv27 {

namespace {

// The scripts split the result at blanks again, so a word must not hold one.
std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Every setting key: NAME.ch1 and NAME.ch2, or NAME; with `writableOnly`
// only those set writes, each followed by '='.
std::vector<std::string> SettingKeys(bool writableOnly) {
  std::vector<std::string> keys;
  for (const SettingRow& row : Settings()) {
    if (writableOnly && !row.writable) continue;
    // A row without channels goes through once, with ch 0.
    for (int ch = 0; ch < (row.perChannel ? kChannelCount : 1); ++ch) {
      keys.push_back(SettingKey(row, ch) + (writableOnly ? "=" : ""));
    }
  }
  return keys;
}

// What a command's arguments are: "settings", "assignments", "files" or "".
std::string_view ArgumentKind(const CtlCommand& c) {
  // The kind is read off the usage text: "NAME[.chN]... | all" has NAME and no '=', so it gives
  // "settings". A row whose arguments use none of these words gets no candidates.
  if (c.arguments.find("NAME") != std::string_view::npos) {
    return c.arguments.find('=') != std::string_view::npos ? "assignments" : "settings";
  }
  if (c.arguments.find("FILE") != std::string_view::npos ||
      c.arguments.find("PROFILE") != std::string_view::npos) {
    return "files";
  }
  return "";
}

// The words an option's value may be; "@files" and "@ports" for a file
// and a port; "" when it cannot be told.
std::string ValueWords(const CtlOption& o) {
  // The choice goes by the placeholder the option table shows for the value; one that is not named
  // here leaves the list empty, and the script then offers nothing for that option.
  std::vector<std::string> words;
  if (o.value == "PORT") return "@ports";
  if (o.value == "FILE") return "@files";
  if (o.value == "RATE") {
    for (int32_t rate : ModuleRates()) words.push_back(std::to_string(rate));
  } else if (o.value == "PARITY") {
    for (const ParityRow& row : ParityRows()) words.emplace_back(row.name);
  } else if (o.value == "STOP") {
    // A PC port sets only some; the module takes every one.
    for (const StopBitsRow& row : StopBitsRows()) {
      if (!o.global || row.pcIndex >= 0) words.emplace_back(row.name);
    }
  }
  return Joined(words);
}

// The tables, as shell assignments that both scripts read:
//   kv27ctl_commands, kv27ctl_global, kv27ctl_valued (" -p -b ... "),
//   kv27ctl_own_CMD, kv27ctl_args_CMD, kv27ctl_settings, kv27ctl_writable,
//   kv27ctl_value_N / kv27ctl_flag_N for the options' values.
std::string Tables(const std::string& indent) {
  std::string out;
  const auto assign = [&](const std::string& name, const std::string& value) {
    // The value goes between single quotes as it is, so no table word may hold a single quote.
    out += indent + name + "='" + value + "'\n";
  };
  std::vector<std::string> commands, global, valued;
  for (const CtlCommand* c : CtlCommands()) commands.emplace_back(c->name);
  commands.emplace_back("help");
  std::string valueFlags;
  // Numbers only the options whose values are known, so the flag and value variables pair up
  // without gaps and the script can loop from 0 to the count.
  int n = 0;
  for (const CtlOption& o : CtlOptionRows()) {
    std::vector<std::string> spellings{std::string(o.flag)};
    if (!o.alias.empty()) spellings.emplace_back(o.alias);
    if (o.global) global.insert(global.end(), spellings.begin(), spellings.end());
    if (!o.takesValue()) continue;
    // Comes before the test for known words: the script must step over the value of every such
    // option to find the command, even when it has no values to offer.
    valued.insert(valued.end(), spellings.begin(), spellings.end());
    const std::string words = ValueWords(o);
    if (words.empty()) continue;
    assign("kv27ctl_flag_" + std::to_string(n), Joined(spellings));
    assign("kv27ctl_value_" + std::to_string(n), words);
    ++n;
  }
  assign("kv27ctl_commands", Joined(commands));
  assign("kv27ctl_global", Joined(global));
  // The blanks at both ends let the script look for " -p " and find it as a whole word, also when
  // it is first or last in the list.
  assign("kv27ctl_valued", " " + Joined(valued) + " ");
  assign("kv27ctl_value_count", std::to_string(n));
  for (const CtlCommand* c : CtlCommands()) {
    std::vector<std::string> own(c->options.begin(), c->options.end());
    // The script looks up this name and the next with each character outside a-z turned into an
    // underscore, so they are found only for command names made of a-z and underscores.
    assign("kv27ctl_own_" + std::string(c->name), Joined(own));
    assign("kv27ctl_args_" + std::string(c->name), std::string(ArgumentKind(*c)));
  }
  // The word help is added to the commands by hand above, so its variables are set by hand too.
  // Its kind makes the script offer the command names and the word settings.
  assign("kv27ctl_own_help", "");
  assign("kv27ctl_args_help", "help");
  assign("kv27ctl_settings", Joined(SettingKeys(false)) + " all");
  // These keys end in '=', and the script sends @nospace before them so that the value can be
  // typed right after.
  assign("kv27ctl_writable", Joined(SettingKeys(true)));
  return out;
}

// What the shells share: the words the word being completed may be, from
// the words before it, one a line on standard output; "@files" for file
// names, "@nospace" first when no blank is to follow.
const char* const kCandidates = R"(
# The candidates for word $1 of the words after it; the first word is the
# program as typed.
_kv27ctl_candidates() {
  local cword=$1; shift
  local -a kw
  kw=("$@")
  local cur=${kw[cword]} prev=
  ((cword > 0)) && prev=${kw[cword-1]}
  local command= i w
  for ((i = 1; i < cword; i++)); do
    w=${kw[i]}
    case $w in
      --*=*) ;;
      -*) [[ $kv27ctl_valued == *" $w "* ]] && ((i++)) ;;
      *) command=$w; break ;;
    esac
  done
  # The value of the option before.
  if [[ -n $prev && $prev == -* && $kv27ctl_valued == *" $prev "* ]]; then
    local k flags values
    for ((k = 0; k < kv27ctl_value_count; k++)); do
      eval "flags=\$kv27ctl_flag_$k values=\$kv27ctl_value_$k"
      [[ " $flags " == *" $prev "* ]] || continue
      case $values in
        @files) echo @files ;;
        @ports)
          "${kw[0]}" ports 2>/dev/null | while IFS=$'\t' read -r name device; do
            echo "$name"
            [[ $device == *://* ]] && echo "$device"
          done ;;
        *) printf '%s\n' $values ;;
      esac
    done
    return
  fi
  if [[ $cur == -* ]]; then
    local own=
    [[ -n $command ]] && eval "own=\${kv27ctl_own_${command//[^a-z]/_}-}"
    if [[ -z $command ]]; then
      own=$kv27ctl_all_options
    fi
    printf '%s\n' $kv27ctl_global $own
    return
  fi
  if [[ -z $command ]]; then
    printf '%s\n' $kv27ctl_commands
    return
  fi
  local kind=
  eval "kind=\${kv27ctl_args_${command//[^a-z]/_}-}"
  case $kind in
    settings) printf '%s\n' $kv27ctl_settings ;;
    assignments) echo @nospace; printf '%s\n' $kv27ctl_writable ;;
    files) echo @files ;;
    help) printf '%s\n' $kv27ctl_commands settings ;;
  esac
}
)";

// The options that belong to commands, offered while no command has been typed yet. Global ones
// are left out because the script prints them beside this list.
std::string AllOptions() {
  std::vector<std::string> all;
  for (const CtlOption& o : CtlOptionRows()) {
    if (!o.global) all.emplace_back(o.flag);
  }
  return Joined(all);
}

std::string Bash() {
  return "# bash completion for kv27ctl, made by kv27ctl completion bash from its tables.\n" +
         Tables("") + "kv27ctl_all_options='" + AllOptions() + "'\n" + kCandidates + R"(
_kv27ctl() {
  local -a words
  local cword cur
  # A port such as tcp://host:502 is one word, whatever COMP_WORDBREAKS says.
  if declare -F _get_comp_words_by_ref >/dev/null; then
    _get_comp_words_by_ref -n : -w words -i cword cur
  else
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
  fi
  local -a found
  mapfile -t found < <(_kv27ctl_candidates "$cword" "${words[@]}")
  COMPREPLY=()
  local nospace= f
  for f in "${found[@]}"; do
    case $f in
      @nospace) nospace=1 ;;
      @files) mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null ;;
      *) [[ $f == "$cur"* ]] && COMPREPLY+=("$f") ;;
    esac
  done
  [[ -n $nospace ]] && compopt -o nospace 2>/dev/null
  # What bash has taken as the word starts after the last ':' of it.
  if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
    local prefix=${cur%"${cur##*:}"} k
    for k in "${!COMPREPLY[@]}"; do COMPREPLY[k]=${COMPREPLY[k]#"$prefix"}; done
  fi
}
complete -F _kv27ctl kv27ctl
)";
}

// The shared function counts arrays from 0 and relies on unquoted variables splitting at blanks,
// as bash does. The ksh_arrays and sh_word_split options give zsh the same behaviour, and CURRENT,
// which counts from 1, is lowered by one to match.
std::string Zsh() {
  // The #compdef line must stay first, since zsh's completion system reads the command name from
  // there.
  return "#compdef kv27ctl\n"
         "# zsh completion for kv27ctl, made by kv27ctl completion zsh from its tables.\n"
         "emulate -L zsh -o ksh_arrays -o sh_word_split\n" +
         Tables("") + "kv27ctl_all_options='" + AllOptions() + "'\n" + kCandidates + R"(
_kv27ctl() {
  emulate -L zsh -o ksh_arrays -o sh_word_split
  local -a found plain
  found=("${(@f)$(_kv27ctl_candidates $((CURRENT - 1)) "${words[@]}")}")
  local nospace= f files=
  for f in "${found[@]}"; do
    case $f in
      @nospace) nospace=1 ;;
      @files) files=1 ;;
      ?*) plain+=("$f") ;;
    esac
  done
  [[ -n $files ]] && _files
  if [[ -n $nospace ]]; then
    compadd -S '' -- "${plain[@]}"
  else
    compadd -- "${plain[@]}"
  fi
}
_kv27ctl "$@"
)";
}

}  // namespace

// Any name but "zsh" gives the bash script, so an unknown shell is not reported here.
std::string CtlCompletion(const std::string& shell) { return shell == "zsh" ? Zsh() : Bash(); }

}  // namespace kv27
