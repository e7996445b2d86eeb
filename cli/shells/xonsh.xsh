# jx for xonsh: exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), 'jx', 'exec')) in ~/.xonshrc
import os as _jx_os
import subprocess as _jx_subprocess
import sys as _jx_sys
import tempfile as _jx_tempfile
import termios as _jx_termios
from xonsh.dirstack import cd as _jx_cd
from xonsh.tools import unthreadable as _jx_unthreadable


def _jx_open_terminal():
    try:
        tty = _jx_os.open('/dev/tty', _jx_os.O_RDWR | _jx_os.O_NOCTTY | _jx_os.O_CLOEXEC)
    except OSError:
        return None, None
    try:
        return tty, _jx_termios.tcgetattr(tty)
    except _jx_termios.error:
        _jx_os.close(tty)
        return None, None


@_jx_unthreadable
def _jx(args):
    exe = __xonsh__.commands_cache.locate_binary('jx', ignore_alias=True)
    if exe is None:
        print('jx: command not found', file=_jx_sys.stderr)
        return 127
    tty, modes = _jx_open_terminal()
    handle, name = _jx_tempfile.mkstemp(prefix='jx.')
    _jx_os.close(handle)
    try:
        env = __xonsh__.env.detype()
        env['JX_CHDIR_FILE'] = name
        status = _jx_subprocess.call([exe] + list(args), env=env)
        if status < 0:
            status = 128 - status
        with open(name, 'rb') as hand_off:
            path = hand_off.read()
        if path == b'\0' and tty is not None:
            _jx_os.write(tty, b'\030\033[0m\033[?1049l\033[?25h')
            _jx_termios.tcsetattr(tty, _jx_termios.TCSADRAIN, modes)
        if path.endswith(b'\0'):
            path = path[:-1]
        if path:
            path = _jx_os.fsdecode(path)
            if not _jx_os.path.isdir(path):
                print('jx: cannot change to the directory found', file=_jx_sys.stderr)
                return 1
            result = _jx_cd([path])
            if result is not None and result[2]:
                print(result[1], end='', file=_jx_sys.stderr)
                return 1
        return status
    finally:
        _jx_os.remove(name)
        if tty is not None:
            _jx_os.close(tty)


aliases['jx'] = _jx
