# bash completion for vellomar-songc(1)
_vellomar_songc() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local opts="-o --output --cpp --expect-size --report --analyze --roll --midi --names --disassemble --check --from-midi --voices --grid --drums -q --quiet -h --help --version"
  case $prev in
    -o|--output|--cpp|--disassemble|--check) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --roll) mapfile -t COMPREPLY < <(compgen -f -X '!*.png' -- "$cur"; compgen -d -- "$cur"); return ;;
    --midi|--from-midi) mapfile -t COMPREPLY < <(compgen -f -X '!*.mid' -- "$cur"; compgen -d -- "$cur"); return ;;
    --names) mapfile -t COMPREPLY < <(compgen -f -X '!*.song' -- "$cur"; compgen -d -- "$cur"); return ;;
    --expect-size|--voices|--grid|--drums) COMPREPLY=(); return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -X '!*.song' -- "$cur"; compgen -d -- "$cur")
  fi
}
complete -o filenames -F _vellomar_songc vellomar-songc
