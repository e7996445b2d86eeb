# jx for tcsh: jx --init tcsh > ~/.jx.tcsh, then source ~/.jx.tcsh in ~/.tcshrc
set __jx_nl = '\
'
set __jx_quote = ( -e '$s/x$//' -e 's/[^A-Za-z0-9_./-]/\\&/g' -e '1s/^/set __jx_dir = /' -e '2,$s/^/set __jx_dir = $__jx_dir:q$__jx_nl:q/' )
set __jx_repair = 'printf "\030\033[0m\033[?1049l\033[?25h" >/dev/tty; [ -z "$1" ] || stty "$1" </dev/tty'
alias jx 'set __jx_s = 1; set __jx_dir = ""; set __jx_t = "`\mktemp -d`"; if ("$__jx_t" == "") set __jx_t = /dev/null/jx; if ($__jx_t:q !~ /*) set __jx_t = $cwd:q/$__jx_t:q; set __jx_m = "`\sh -c '\''stty -g 2>/dev/null </dev/tty'\''`"; \cp /dev/null $__jx_t:q/p && \env JX_CHDIR_FILE=$__jx_t:q/p jx \!*; set __jx_s = $status; ( \tr -d "\000" < $__jx_t:q/p; echo x ) | \env LC_ALL=C sed $__jx_quote:q > $__jx_t:q/cd && source $__jx_t:q/cd; if (-s $__jx_t:q/p && ! $%__jx_dir) \sh -c $__jx_repair:q sh "$__jx_m" >& /dev/null; \rm -rf -- $__jx_t:q; if ($%__jx_dir) chdir -- $__jx_dir:q; (exit $__jx_s)'
