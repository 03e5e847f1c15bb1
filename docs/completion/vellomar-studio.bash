# bash completion for vellomar-studio(1)
_vellomar_studio() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local opts="--from-row --mute --solo --rate --latency -h --help --version"
  case $prev in
    --rate) mapfile -t COMPREPLY < <(compgen -W "8000 11025 16000 22050 24000 32000 44100 48000 88200 96000 192000" -- "$cur"); return ;;
    --mute|--solo) mapfile -t COMPREPLY < <(compgen -W "0 1 2 0,1 0,2 1,2" -- "$cur"); return ;;
    --latency) mapfile -t COMPREPLY < <(compgen -W "10 20 30 50 100" -- "$cur"); return ;;
    --from-row) COMPREPLY=(); return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _vellomar_studio vellomar-studio
