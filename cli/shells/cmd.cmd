@echo off
rem jx for cmd.exe, written by "jx --init cmd": a program cannot change cmd's directory, so jx
rem names the directory in a private file and this script changes there.
setlocal
rem "!!" is empty only where the caller expands !names!; the last cd then needs ^ and ! escaped.
set "JX_BANGS="
if "!!"=="" set "JX_BANGS=1"
setlocal DisableDelayedExpansion
rem A folder of this call's own: cmd.exe started in the same second gives the same %RANDOM%,
rem and mkdir fails for all but one. (A successful mkdir leaves the status as it was.)
set "JX_TRIES=0"
:folder
set /a JX_TRIES+=1
if %JX_TRIES% gtr 100 (echo jx: cannot make a private folder in "%TEMP%" 1>&2 & endlocal & endlocal & exit /b 1)
set "JX_TEMP=%TEMP%\jx-%RANDOM%-%RANDOM%"
ver >nul
mkdir "%JX_TEMP%" 2>nul
if errorlevel 1 goto :folder
set "JX_CHDIR_FILE=%JX_TEMP%\dir"
"@PROGRAM@" %*
set "JX_STATUS=%ERRORLEVEL%"
set "JX_DIR="
set "JX_CP="
if exist "%JX_CHDIR_FILE%" (
    for /f "usebackq delims=" %%d in ("%JX_CHDIR_FILE%") do if defined JX_DIR (set "JX_CP=%%d") else set "JX_DIR=%%d"
)
rd /s /q "%JX_TEMP%" 2>nul
if defined JX_CP chcp %JX_CP% >nul
if not defined JX_DIR (endlocal & endlocal & exit /b %JX_STATUS%)
rem A mark, "*" and the input mode to put back, says jx was killed with its window open.
if "%JX_DIR:~0,1%"=="*" goto :killed
rem A cmd.exe started for this script alone (cmd /c, as PowerShell and Git Bash run a script)
rem ends with it, and the change with it: what to use there instead is said, with status 1.
rem The command line's quotes go as it is expanded, so that no part of it is read as cmd.exe's
rem (twice: a line that is not there expands to a quote of its own).
set "JX_LINE=%CMDCMDLINE:"=%"
set "JX_LINE=%JX_LINE:"=%"
set "JX_SELF=%~nx0"
call set "JX_REST=%%JX_LINE:%JX_SELF%=%%"
if /i not "%JX_LINE: /c =%"=="%JX_LINE%" if /i not "%JX_REST%"=="%JX_LINE%" goto :alone
if not defined JX_BANGS goto :change
if "%JX_DIR:!=%"=="%JX_DIR%" goto :change
set "JX_DIR=%JX_DIR:^=^^%"
set "JX_DIR=%JX_DIR:!=^!%"
:change
rem A change cmd.exe refuses (a path too long for it) is a failure too: cd sets the status then,
rem and leaves it as it was (0 here) after a change.
ver >nul
endlocal & endlocal & cd /d "%JX_DIR%" & if errorlevel 1 (exit /b 1) else exit /b %JX_STATUS%
:killed
"@PROGRAM@" --restore-console %JX_DIR:~1%
if "%JX_STATUS%"=="0" set "JX_STATUS=1"
endlocal & endlocal & exit /b %JX_STATUS%
:alone
echo jx: this cmd.exe runs jx.cmd alone (cmd /c), and a change of its directory ends with it. 1>&2
echo In PowerShell: cd (^& "@PROGRAM@" NAME); in Git Bash: cd "$('@PROGRAM@' NAME)" 1>&2
endlocal & endlocal & exit /b 1
