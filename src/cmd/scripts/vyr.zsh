#compdef vyr
# zsh completion for vyr
# Load it with: vyr completion zsh > "${fpath[1]}/_vyr"   (then start a new shell)
#
# Every request runs "vyr __complete <words typed after vyr> <word under the cursor>". The
# program answers one candidate per line (an optional description after a tab) and a last
# line ":<directive>". Candidates are only ever handed to compadd as plain words, which
# quotes them when it inserts them; nothing here evaluates them.

_vyr() {
  local -a lines texts cands opts
  local out directive line text exts
  # The words after vyr with their quoting removed (nothing expanded), then the word up to
  # the cursor.
  out=$(command vyr __complete "${(@Q)words[2,CURRENT-1]}" "${(Q)PREFIX}" 2>/dev/null)
  lines=("${(@f)out}")
  directive=${lines[-1]#:}
  # No answer, or not one we understand: offer nothing.
  [[ $lines[-1] == :* && -n $directive && $directive != *[^0-9]* ]] || return 1
  directive=$((10#$directive))
  (( directive & 1 )) && return 1

  for line in "${(@)lines[1,-2]}"; do
    # _describe takes "text:description"; a colon inside the text is escaped.
    text=${line%%$'\t'*}
    texts+=("$text")
    if [[ $line == *$'\t'* ]]; then
      cands+=("${text//:/\\:}:${line#*$'\t'}")
    else
      cands+=("${text//:/\\:}")
    fi
  done

  if (( directive & 8 )); then
    # File names with one of the given extensions. The extensions become a glob pattern,
    # so only plain ones (letters, digits, "_", "+", "-", ".") are used.
    for text in "${texts[@]}"; do
      text=${text#.}
      [[ -n $text && $text != *[^[:alnum:]_+.-]* ]] && exts+="${exts:+|}$text"
    done
    # One extension alone in parentheses would read as glob qualifiers.
    [[ $exts == *'|'* ]] && exts="($exts)"
    [[ -n $exts ]] && _files -g "*.$exts"
    return
  fi
  if (( directive & 16 )); then
    # Directory names, inside the directory given as the only candidate if there is one. The
    # directory is made absolute: _files reads a relative -W value as the name of an array.
    if (( $#texts )); then
      _files -/ -W "${texts[1]:a}"
    else
      _files -/
    fi
    return
  fi

  (( directive & 2 )) && opts+=(-S '')
  if (( directive & 32 )); then
    _describe -V 'vyr' cands "${opts[@]}" && return 0
  else
    _describe 'vyr' cands "${opts[@]}" && return 0
  fi
  # Nothing fitted: file names, unless the program said no.
  (( directive & 4 )) || _files
}

# compinit loads this file as the body of _vyr; when it is sourced instead, register it.
if [[ $funcstack[1] == _vyr ]]; then
  _vyr "$@"
else
  compdef _vyr vyr
fi
