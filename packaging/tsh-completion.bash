# Bash completion for tsh: its options, the levels of -m, and file names for the script
# file and the words after it. Installed as share/bash-completion/completions/tsh.

# The word being completed is the value of which option, given the words before it:
# prints the option (e.g. "-m"), "options" where an option may come, "arguments" after
# the script file, -i or -a, and "none" after -h (everything after it is ignored).
_tsh_position() {
    local i=1 waiting=0 option=
    while ((i < COMP_CWORD)); do
        local word=${COMP_WORDS[i]}
        ((i++))
        if ((waiting > 0)); then
            ((waiting--))
            continue
        fi
        case $word in
            -l) option=-l waiting=2 ;;
            -u | -p | -s | -m) option=$word waiting=1 ;;
            -h) echo none; return ;;
            -i | -a) echo arguments; return ;;
            -*) ;;
            *) echo arguments; return ;;
        esac
    done
    if ((waiting > 0)); then
        echo "$option"
    else
        echo options
    fi
}

# Offers the candidates that compgen makes from its arguments for the word being completed.
_tsh_offer() {
    mapfile -t COMPREPLY < <(compgen "$@" -- "$cur")
}

_tsh() {
    local cur=${COMP_WORDS[COMP_CWORD]} position
    position=$(_tsh_position)
    COMPREPLY=()
    case $position in
        -m) _tsh_offer -W "default all info feedback warning error serious fatal" ;;
        -s) _tsh_offer -A hostname ;;
        options | arguments)
            if [[ $position == options && $cur == -* ]]; then
                _tsh_offer -W "-h -l -u -p -s -m -i -a"
            else
                compopt -o filenames 2>/dev/null
                _tsh_offer -f
            fi
            ;;
        *) ;; # a user name or password (-l, -u, -p), or anything after -h
    esac
}

complete -F _tsh tsh
