#!/usr/bin/env bash
# Checks the files quillet-cli installs for shells and man: the manual page formats without a
# warning, both completions parse, the bash completion completes what a user types, and neither
# it nor the manual page names a command or option the program does not have.
# Usage: shell_files_test.sh SOURCE_DIR QUILLET_CLI
set -euo pipefail
source_dir=$1
cli=$2
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

warnings=$(groff -man -ww -z "$source_dir/man/quillet-cli.1" 2>&1)
[[ -z $warnings ]] || fail "manual page warnings: $warnings"
bash -n "$source_dir/completion/quillet-cli.bash" || fail "bash completion does not parse"
if command -v zsh >/dev/null; then
    zsh -n "$source_dir/completion/_quillet-cli" || fail "zsh completion does not parse"
else
    fail "zsh is missing (scripts/setup.sh installs it)"
fi

# shellcheck source=/dev/null
source "$source_dir/completion/quillet-cli.bash"
completes() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quillet_cli
    [[ " ${COMPREPLY[*]} " == *" $expected "* ]] || fail "'$*' completes to '${COMPREPLY[*]}', not '$expected'"
}
completes encrypt quillet-cli enc
completes decrypt quillet-cli -C /tmp dec
completes --delete quillet-cli encrypt --de
completes --update quillet-cli -C /tmp encrypt --up
completes --cipher quillet-cli encrypt --ci
completes strong quillet-cli encrypt --cipher st
completes --dry-run quillet-cli verify --dr
completes --status quillet-cli list --st
completes verify quillet-cli help ver

# Every command and option the completion and the manual page offer exists in the program's help.
top_help=$("$cli" --help)
for command in encrypt decrypt verify status list info help; do
    [[ $top_help == *"  $command "* ]] || fail "quillet-cli --help has no command $command"
    command_help=$("$cli" help "$command")
    case $command in
        encrypt) options="--cipher --bind --skip --delete --update --key-file --volume-serial --dry-run --strict --json" ;;
        decrypt) options="--delete --key-file --volume-serial --dry-run --strict --json" ;;
        verify) options="--key-file --volume-serial --dry-run --strict --json" ;;
        status | info) options="--json" ;;
        list) options="--protected --status --json" ;;
        help) options="" ;;
    esac
    for option in $options; do
        [[ $command_help == *"$option"* ]] || fail "quillet-cli help $command has no $option"
        grep -q -- "${option//-/\\\\-}" "$source_dir/man/quillet-cli.1" || fail "the manual page has no $option"
        grep -q -- "$option" "$source_dir/completion/_quillet-cli" || fail "the zsh completion has no $option"
    done
done

[[ $failures -eq 0 ]] || exit 1
echo "shell files: all checks passed"
