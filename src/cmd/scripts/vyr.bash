# bash completion for vyr
# Load it with: source <(vyr completion bash)
#
# Every request runs "vyr __complete <words typed after vyr> <word under the cursor>". The
# program answers one candidate per line (an optional description after a tab, not shown
# here) and a last line ":<directive>". Candidates are treated as plain text throughout: they
# are compared with [[ == "..." ]], quoted with printf %q before they reach the command line,
# and never pass through eval or compgen -W.

# Splits the command line up to the cursor into words as the shell would, removing quotes and
# backslashes but expanding nothing. Sets __vyr_words (the last one is the word under the
# cursor, empty after a blank), __vyr_quote (the quote left open in that word, if any) and
# __vyr_start (how much of that word lies before the part that readline replaces: up to an
# open quote or a word-break character such as "=" or ":").
__vyr_split() {
  # COMP_POINT counts bytes: so does everything here.
  local LC_ALL=C
  local line=${COMP_LINE:0:COMP_POINT} word= c q= i inword= qs=0 bs=0
  __vyr_words=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $q == "'" ]]; then
      if [[ $c == "'" ]]; then q=; else word+=$c; fi
    elif [[ $q == '"' ]]; then
      if [[ $c == '"' ]]; then
        q=
      elif [[ $c == '\' && ${line:i+1:1} == [\"\\\$\`] ]]; then
        word+=${line:i+1:1}
        ((i++))
      else
        word+=$c
      fi
    elif [[ $c == '\' ]]; then
      ((i++))
      word+=${line:i:1}
      inword=1
    elif [[ $c == [[:blank:]] ]]; then
      [[ $inword ]] && __vyr_words+=("$word")
      word= inword= qs=0 bs=0
    elif [[ $c == [\"\'] ]]; then
      q=$c qs=${#word} inword=1
    else
      word+=$c
      inword=1
      [[ $COMP_WORDBREAKS == *"$c"* ]] && bs=${#word}
    fi
  done
  __vyr_words+=("$word")
  __vyr_quote=$q
  if [[ $q ]]; then __vyr_start=$qs; else __vyr_start=$bs; fi
}

# Quotes $1 for the command line, inside the quote left open in the word if there is one
# (readline closes it).
__vyr_escape() {
  local s=$1
  case $__vyr_quote in
    "'") REPLY=${s//\'/\'\\\'\'} ;;
    '"')
      s=${s//\\/\\\\} s=${s//\"/\\\"} s=${s//\$/\\\$} s=${s//\`/\\\`}
      REPLY=$s
      ;;
    *) if [[ $s ]]; then printf -v REPLY '%q' "$s"; else REPLY=; fi ;;
  esac
}

__vyr_complete() {
  local __vyr_words __vyr_quote __vyr_start REPLY
  __vyr_split
  local cur=${__vyr_words[-1]} line directive= cands=() c e f i
  COMPREPLY=()

  while IFS= read -r line || [[ $line ]]; do
    [[ $directive ]] && cands+=("$directive")
    directive=$line
  done < <(command vyr __complete "${__vyr_words[@]:1}" 2>/dev/null)
  directive=${directive#:}
  # No answer, or not one we understand: offer nothing.
  if [[ -z $directive || $directive == *[!0-9]* ]] || ((10#$directive & 1)); then
    compopt +o default 2>/dev/null
    return 0
  fi
  directive=$((10#$directive))
  # Only the text is inserted; descriptions are not shown by bash.
  for ((i = 0; i < ${#cands[@]}; i++)); do cands[i]=${cands[i]%%$'\t'*}; done

  ((directive & 2)) && compopt -o nospace 2>/dev/null
  ((directive & 4)) && compopt +o default 2>/dev/null
  ((directive & 32)) && compopt -o nosort 2>/dev/null

  # The part of the word that readline replaces; file names complete on it alone.
  local tail=${cur:__vyr_start}
  if ((directive & 8)); then
    # File names with one of the given extensions, and directories to descend into.
    compopt -o filenames +o default 2>/dev/null
    while IFS= read -r f; do
      if [[ -d $f ]]; then
        COMPREPLY+=("$f")
        continue
      fi
      for e in "${cands[@]}"; do
        if [[ $e && $f == *."${e#.}" ]]; then
          COMPREPLY+=("$f")
          break
        fi
      done
    done < <(compgen -f -- "$tail")
    return 0
  fi
  if ((directive & 16)); then
    # Directory names, inside the directory given as the only candidate if there is one.
    compopt -o filenames +o default 2>/dev/null
    if ((${#cands[@]})); then
      mapfile -t COMPREPLY < <(cd -- "${cands[0]}" 2>/dev/null && compgen -d -- "$tail")
    else
      mapfile -t COMPREPLY < <(compgen -d -- "$tail")
    fi
    return 0
  fi

  for c in "${cands[@]}"; do
    if [[ $c == "$cur"* ]]; then
      __vyr_escape "${c:__vyr_start}"
      COMPREPLY+=("$REPLY")
    fi
  done
  return 0
}

complete -o default -F __vyr_complete vyr
