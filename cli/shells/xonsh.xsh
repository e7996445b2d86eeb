# jx for xonsh: exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), 'jx', 'exec')) in ~/.xonshrc
import os as _jx_os
import subprocess as _jx_subprocess
import sys as _jx_sys
import termios as _jx_termios
from xonsh.dirstack import cd as _jx_cd
from xonsh.tools import unthreadable as _jx_unthreadable


def _jx_repair(modes):
    """Gives the terminal back for a jx that died with it taken: the main screen, the cursor, and
    the modes from jx's record, in the form stty -g prints."""
    try:
        tty = _jx_os.open('/dev/tty', _jx_os.O_RDWR | _jx_os.O_NOCTTY | _jx_os.O_CLOEXEC)
    except OSError:
        return
    try:
        _jx_os.write(tty, b'\030\033[0m\033[?1049l\033[?25h')
        words = [int(word, 16) for word in modes.split(b':')]
        if len(words) > 4:
            attributes = _jx_termios.tcgetattr(tty)
            attributes[0:4] = words[0:4]
            control = words[4:]
            attributes[6] = [bytes([c]) for c in control[:len(attributes[6])]] + attributes[6][len(control):]
            _jx_termios.tcsetattr(tty, _jx_termios.TCSADRAIN, attributes)
    except (OSError, ValueError, _jx_termios.error):
        pass
    finally:
        _jx_os.close(tty)


@_jx_unthreadable
def _jx(args):
    exe = __xonsh__.commands_cache.locate_binary('jx', ignore_alias=True)
    if exe is None:
        print('jx: command not found', file=_jx_sys.stderr)
        return 127
    reader, writer = _jx_os.pipe()
    try:
        env = __xonsh__.env.detype()
        env['JX_CHDIR_FD'] = str(writer)
        child = _jx_subprocess.Popen([exe] + list(args), env=env, pass_fds=(writer,))
        # A Ctrl-C reaches jx as well, which ends by it: wait for that end and report it, rather
        # than leave as subprocess does, which kills jx and returns no status.
        while True:
            try:
                status = child.wait()
                break
            except KeyboardInterrupt:
                pass
        if status < 0:
            status = 128 - status
        _jx_os.close(writer)
        writer = -1
        out = b''
        while True:
            chunk = _jx_os.read(reader, 65536)
            if not chunk:
                break
            out += chunk
    finally:
        _jx_os.close(reader)
        if writer >= 0:
            _jx_os.close(writer)
    if out.endswith(b'/.'):
        path = _jx_os.fsdecode(out[out.index(b'/'):-2] or b'/')
        if not _jx_os.path.isdir(path):
            print('jx: cannot change to the directory found', file=_jx_sys.stderr)
            return 1
        result = _jx_cd([path])
        if result is not None and result[2]:
            print(result[1], end='', file=_jx_sys.stderr)
            return 1
    elif out.endswith(b';') and out.split(b';')[-2].startswith(b'+'):
        _jx_repair(out.split(b';')[-2][1:])
    return status


aliases['jx'] = _jx
