# bash completion for quillet-cli                                          -*- shell-script -*-
# Completes commands, each command's options, and file names for PATH, FILE and DIR arguments.

_quillet_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="encrypt decrypt verify status list info help"
    local key_options="--key-file --volume-serial"
    local run_options="-n --dry-run --strict --json"

    # The command is the first word after the program that is neither an option nor -C's value.
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -C) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $prev in
        -C)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --key-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --cipher)
            COMPREPLY=($(compgen -W "fast strong" -- "$cur"))
            return
            ;;
        --skip | --volume-serial)
            COMPREPLY=()
            return
            ;;
    esac

    local options
    case $command in
        "")
            COMPREPLY=($(compgen -W "$commands -C --help --version" -- "$cur"))
            return
            ;;
        encrypt) options="--cipher --bind --skip --delete --update $key_options $run_options --help" ;;
        decrypt) options="--delete $key_options $run_options --help" ;;
        verify) options="$key_options $run_options --help" ;;
        status) options="--json --help" ;;
        list) options="--protected --status --json --help" ;;
        info) options="--json --help" ;;
        help)
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return
            ;;
        *) return ;;
    esac
    if [[ $cur == -* || $command == list ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _quillet_cli quillet-cli
