# jx for elvish: eval (jx --init elvish | slurp) in ~/.config/elvish/rc.elv
use file
use path
use str
fn jx {|@args|
    var modes = ''
    try { set modes = (e:stty -g < /dev/tty 2> /dev/null) } catch { }
    var f = (path:temp-file 'jx.*')
    var name = (path:abs $f[name])
    file:close $f
    try {
        tmp E:JX_CHDIR_FILE = $name
        var err = ?(e:jx $@args)
        var handed = (slurp < $name)
        if (eq $handed "\x00") {
            try {
                print "\x18\e[0m\e[?1049l\e[?25h" > /dev/tty
                if (not-eq $modes '') { e:stty $modes < /dev/tty }
            } catch { }
        }
        var dir = (str:trim-suffix $handed "\x00")
        if (not-eq $dir '') { eval 'cd $dir' &ns=(ns [&dir=$dir]) }
        if (not-eq $err $ok) { fail $err }
    } finally {
        e:rm -f -- $name
    }
}
edit:add-var jx~ $jx~
