# bash completion for vellomar-studio(1)
# The values offered for --opt=VALUE given as one word carry "--opt=" before them.
_vellomar_prefix() { [ -n "$1" ] && COMPREPLY=("${COMPREPLY[@]/#/$1}"); return 0; }
_vellomar_studio() {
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
  local opts="--from-row --mute --solo -r --rate --latency -h --help --version"
  case $prev in
    -r|--rate) mapfile -t COMPREPLY < <(compgen -W "8000 11025 16000 22050 24000 32000 44100 48000 88200 96000 192000" -- "$cur"); _vellomar_prefix "$prefix"; return ;;
    --mute|--solo) mapfile -t COMPREPLY < <(compgen -W "0 1 2 0,1 0,2 1,2 0-1 1-2 0-2" -- "$cur"); _vellomar_prefix "$prefix"; return ;;
    --latency) mapfile -t COMPREPLY < <(compgen -W "10 20 30 50 100" -- "$cur"); _vellomar_prefix "$prefix"; return ;;
    --from-row) COMPREPLY=(); return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _vellomar_studio vellomar-studio
