# The Debian 12 sources that this machine's APT uses; sourced.
#   apt_sources   prints one line per source: URI SUITE COMPONENT..., from the
#                 one-line format of sources.list and *.list and the deb822
#                 format of *.sources; only binary ("deb") sources of bookworm
#                 and its updates and security suites.
apt_sources() {
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  local f
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  for f in "${files[@]}"; do
    case "$f" in
      *.sources)
        awk '
          function flush(   i, j, nu, ns, u, s) {
            if (types ~ /(^| )deb( |$)/ && enabled != "no") {
              nu = split(uris, u, " "); ns = split(suites, s, " ")
              for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j], comps
            }
            types = uris = suites = comps = ""; enabled = "yes"
          }
          BEGIN { enabled = "yes" }
          /^#/ { next }
          /^[ \t]*$/ { flush(); next }
          /^[A-Za-z-]+:/ {
            key = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1); gsub(/^[ \t]+|[ \t]+$/, "", value)
            if (key == "types") types = value
            else if (key == "uris") uris = value
            else if (key == "suites") suites = value
            else if (key == "components") comps = value
            else if (key == "enabled") enabled = tolower(value)
          }
          END { flush() }' "$f"
        ;;
      *)
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
          awk '$1 == "deb" && NF >= 3 { line = $2 " " $3; for (i = 4; i <= NF; i++) line = line " " $i; print line }'
        ;;
    esac
  done | awk '$2 ~ /^bookworm(-updates|-security)?$/' | sort -u
}
