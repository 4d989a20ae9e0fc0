# bash completion for ombrel-cli

_ombrel_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="init info passwd recovery-key reset-password convert list strength add hide unhide remove verify recover group note --help --version"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    case $prev in
        --hint | --group | --vault)
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "sealed compatible" -- "$cur"))
            return
            ;;
        --to)
            if [[ ${words[1]} == convert ]]; then
                COMPREPLY=($(compgen -W "sealed compatible" -- "$cur"))
            else
                _filedir -d
            fi
            return
            ;;
    esac

    local command=${words[1]}
    case $command in
        init)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--hint --format --help" -- "$cur"))
            else
                _filedir -d
            fi
            ;;
        list)
            COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
            ;;
        add)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--group --help" -- "$cur"))
            else
                _filedir
            fi
            ;;
        verify)
            COMPREPLY=($(compgen -W "--quiet --help" -- "$cur"))
            ;;
        recover)
            COMPREPLY=($(compgen -W "--attach --to --help" -- "$cur"))
            ;;
        group)
            ((cword == 2)) && COMPREPLY=($(compgen -W "add rename delete --help" -- "$cur"))
            ;;
        note)
            if ((cword == 2)); then
                COMPREPLY=($(compgen -W "list add show rename delete export --help" -- "$cur"))
            elif [[ ${words[2]} == export && $cword -eq 4 ]]; then
                _filedir
            fi
            ;;
        passwd | reset-password)
            COMPREPLY=($(compgen -W "--hint --help" -- "$cur"))
            ;;
        convert)
            COMPREPLY=($(compgen -W "--to --vault --help" -- "$cur"))
            ;;
        strength | info | recovery-key | hide | unhide | remove)
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W "--help" -- "$cur"))
            ;;
    esac
} &&
    complete -F _ombrel_cli ombrel-cli
