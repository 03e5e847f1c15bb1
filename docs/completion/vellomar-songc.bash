# bash completion for vellomar-songc(1)
# The values offered for --opt=VALUE given as one word carry "--opt=" before them.
_vellomar_prefix() { [ -n "$1" ] && COMPREPLY=("${COMPREPLY[@]/#/$1}"); return 0; }
_vellomar_songc() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} prefix=
  # --opt=value: bash gives it as the words "--opt", "=" and the value when COMP_WORDBREAKS holds
  # "=" (its default), and as one word otherwise.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
  fi
  local opts="-o --output --cpp --expect-size --report --analyze --roll --midi --names --long --disassemble --check -q --quiet -Werror --strict -h --help --version"
  case $prev in
    -o|--output|--cpp|--disassemble|--check) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); _vellomar_prefix "$prefix"; return ;;
    --roll) mapfile -t COMPREPLY < <(compgen -f -X '!*.png' -- "$cur"; compgen -d -- "$cur"); _vellomar_prefix "$prefix"; return ;;
    --midi) mapfile -t COMPREPLY < <(compgen -f -X '!*.mid' -- "$cur"; compgen -d -- "$cur"); _vellomar_prefix "$prefix"; return ;;
    --names) mapfile -t COMPREPLY < <(compgen -f -X '!*.song' -- "$cur"; compgen -d -- "$cur"); _vellomar_prefix "$prefix"; return ;;
    --expect-size) COMPREPLY=(); return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -X '!*.song' -- "$cur"; compgen -d -- "$cur")
  fi
}
complete -o filenames -F _vellomar_songc vellomar-songc
