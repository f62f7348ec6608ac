# bash completion for quilm
_quilm() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
  -d)
    mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4" -- "$cur")
    return
    ;;
  --lang)
    mapfile -t COMPREPLY < <(compgen -W "ru en" -- "$cur")
    return
    ;;
  --diagnostics-format)
    mapfile -t COMPREPLY < <(compgen -W "text json" -- "$cur")
    return
    ;;
  -o)
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
    ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-d -o --buffer --lf --lang --diagnostics-format --raw -v --verbose
      -q --quiet --disassemble --list --help --version" -- "$cur")
    return
  fi
  local word
  for word in "${COMP_WORDS[@]}"; do
    if [[ $word == --disassemble || $word == --list ]]; then
      mapfile -t COMPREPLY < <(compgen -f -X '!*.fc' -- "$cur"; compgen -d -- "$cur")
      return
    fi
  done
  mapfile -t COMPREPLY < <(compgen -f -X '!*.mnc' -- "$cur"; compgen -d -- "$cur")
}
complete -o filenames -F _quilm quilm
