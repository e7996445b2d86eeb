# jx for elvish: eval (jx --init elvish | slurp) in ~/.config/elvish/rc.elv
use file
use str
fn jx {|@args|
    var p = (file:pipe)
    var err = $ok
    try {
        tmp E:JX_CHDIR_FD = 3
        set err = ?(e:jx $@args 3>$p[w])
    } finally {
        file:close $p[w]
    }
    var out = (slurp < $p[r])
    file:close $p[r]
    if (str:has-suffix $out '/.') {
        var dir = $out[(str:index $out '/')..]
        eval 'cd $dir' &ns=(ns [&dir=$dir])
    } elif (str:has-suffix $out ';') {
        var records = [(str:split ';' $out)]
        var last = $records[-2]
        if (str:has-prefix $last '+') {
            try {
                print "\x18\e[0m\e[?1049l\e[?25h" > /dev/tty
                if (not-eq $last '+') { e:stty $last[1..] < /dev/tty 2> /dev/null }
            } catch { }
        }
    }
    if (not-eq $err $ok) { fail $err }
}
edit:add-var jx~ $jx~
