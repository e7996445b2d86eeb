# jx for tcsh: jx --init tcsh > ~/.jx.tcsh, then source ~/.jx.tcsh in ~/.tcshrc
set __jx_nl = '\
'
set __jx_run = 'setenv JX_CHDIR_FD tcsh; \jx $__jx_a:q'
set __jx_plain = '\jx $__jx_a:q; set __jx_s = $status'
set __jx_repair = 'printf "\030\033[0m\033[?1049l\033[?25h" >/dev/tty; [ -z "$1" ] || stty "$1" </dev/tty'
alias jx 'set __jx_a = ( \!* ) __jx_m = "" __jx_dir = "" __jx_out = - __jx_s = ""; if ("$__jx_a" =~ --* || "$__jx_a" == "/?") set __jx_out = $__jx_plain:q; if ("$__jx_out" == "-") set __jx_out = "`$__jx_run`"; set __jx_k = $status; if ("$__jx_out" == "-") set __jx_k = 130 __jx_out = ""; eval $__jx_out:q; if ("$__jx_s" == "") set __jx_s = $__jx_k; if ("$__jx_m" =~ +* && ! $%__jx_dir) \sh -c $__jx_repair:q sh "$__jx_m:s/+//" >& /dev/null; if ($%__jx_dir) chdir -- $__jx_dir:q; set status = $__jx_s'
