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
if not defined JX_BANGS goto :change
if "%JX_DIR:!=%"=="%JX_DIR%" goto :change
set "JX_DIR=%JX_DIR:^=^^%"
set "JX_DIR=%JX_DIR:!=^!%"
:change
endlocal & endlocal & cd /d "%JX_DIR%" & exit /b %JX_STATUS%
:killed
"@PROGRAM@" --restore-console %JX_DIR:~1%
if "%JX_STATUS%"=="0" set "JX_STATUS=1"
endlocal & endlocal & exit /b %JX_STATUS%
