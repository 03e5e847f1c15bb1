# bash completion for vellomar-render(1)
_vellomar_render() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local opts="--song --rate --seconds --samples --loops --from-row --to-row --mute --solo --stems --chunk -o --output -t --format -e --encoding -c --channels -q --quiet -h --help --version"
  case $prev in
    --song|-o|--output) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    -t|--format) mapfile -t COMPREPLY < <(compgen -W "wav rf64 w64 flac ogg opus aiff au raw" -- "$cur"); return ;;
    -e|--encoding) mapfile -t COMPREPLY < <(compgen -W "s16 s24 f32" -- "$cur"); return ;;
    -c|--channels) mapfile -t COMPREPLY < <(compgen -W "1 2" -- "$cur"); return ;;
    --rate) mapfile -t COMPREPLY < <(compgen -W "8000 11025 16000 22050 24000 32000 44100 48000 88200 96000 192000 200000" -- "$cur"); return ;;
    --mute|--solo) mapfile -t COMPREPLY < <(compgen -W "0 1 2 0,1 0,2 1,2" -- "$cur"); return ;;
    --seconds|--samples|--loops|--from-row|--to-row|--chunk) COMPREPLY=(); return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _vellomar_render vellomar-render
