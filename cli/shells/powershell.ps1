# jx for PowerShell: Invoke-Expression (& { (jx --init powershell | Out-String) }) in $PROFILE
$global:__jx_program = $null
$global:__jx_utf8 = [System.Text.UTF8Encoding]::new($false, $true)

function global:__jx_find {
    if ($null -ne $global:__jx_program -and [System.IO.File]::Exists($global:__jx_program)) { return $true }
    $found = @(Get-Command -Name $(if ($IsWindows) { 'jx.exe' } else { 'jx' }) -CommandType Application -TotalCount 1 -ErrorAction Ignore)
    $global:__jx_program = if ($found.Count -gt 0) { $found[0].Source } else { $null }
    return $null -ne $global:__jx_program
}

function global:jx {
    $status = 127
    $bytes = [byte[]]@()
    # The environment is set through .NET, which costs a tenth of what $env: costs.
    $savedPwd = [System.Environment]::GetEnvironmentVariable('PWD')
    $here = $PWD
    if ($here.Provider.Name -ne 'FileSystem') {
        $here = $ExecutionContext.SessionState.Path.CurrentFileSystemLocation
    }
    if (-not (__jx_find)) {
        [Console]::Error.WriteLine('jx: command not found')
    } elseif ($IsWindows) {
        # jx.exe hands the directory over through a file, which .NET makes.
        $file = [System.IO.Path]::GetTempFileName()
        $savedFile = [System.Environment]::GetEnvironmentVariable('JX_CHDIR_FILE')
        try {
            [System.Environment]::SetEnvironmentVariable('JX_CHDIR_FILE', $file)
            [System.Environment]::SetEnvironmentVariable('PWD', $here.ProviderPath)
            & $global:__jx_program @args
            $status = $global:LASTEXITCODE
            $bytes = [System.IO.File]::ReadAllBytes($file)
        } finally {
            [System.Environment]::SetEnvironmentVariable('JX_CHDIR_FILE', $savedFile)
            [System.Environment]::SetEnvironmentVariable('PWD', $savedPwd)
            [System.IO.File]::Delete($file)
        }
    } else {
        # An inheritable pipe's write end reaches jx as a descriptor of its own; the local copy
        # goes once jx has ended, so that the read meets the pipe's end.
        $pipe = [System.IO.Pipes.AnonymousPipeServerStream]::new('In', 'Inheritable')
        $savedFd = [System.Environment]::GetEnvironmentVariable('JX_CHDIR_FD')
        try {
            [System.Environment]::SetEnvironmentVariable('JX_CHDIR_FD', $pipe.GetClientHandleAsString())
            [System.Environment]::SetEnvironmentVariable('PWD', $here.ProviderPath)
            & $global:__jx_program @args
            $status = $global:LASTEXITCODE
            $pipe.DisposeLocalCopyOfClientHandle()
            $read = [System.IO.MemoryStream]::new()
            $pipe.CopyTo($read)
            $bytes = $read.ToArray()
        } finally {
            [System.Environment]::SetEnvironmentVariable('JX_CHDIR_FD', $savedFd)
            [System.Environment]::SetEnvironmentVariable('PWD', $savedPwd)
            $pipe.Dispose()
        }
    }
    $handed = __jx_read $bytes $IsWindows
    if ($handed.Taken) {
        __jx_repair
    }
    if ($null -eq $handed.Dir) {
        [Console]::Error.WriteLine('jx: PowerShell cannot hold the name of the directory found')
        $status = 1
    } elseif ($handed.Dir -ne '') {
        if ($handed.Page -ne 0) {
            [Console]::OutputEncoding = [System.Text.Encoding]::GetEncoding($handed.Page)
        }
        try {
            Set-Location -LiteralPath $handed.Dir -ErrorAction Stop
        } catch {
            [Console]::Error.WriteLine("jx: $($_.Exception.Message)")
            $status = 1
        }
    }
    $global:LASTEXITCODE = $status
    if ($status -ne 0) {
        try {
            $flags = [System.Reflection.BindingFlags]'NonPublic, Instance'
            $engine = [System.Management.Automation.EngineIntrinsics].GetField('_context', $flags).GetValue($ExecutionContext)
            $processor = $engine.GetType().GetProperty('CurrentCommandProcessor', $flags).GetValue($engine)
            $runtime = $processor.GetType().GetProperty('CommandRuntime', $flags).GetValue($processor)
            $pipeline = $runtime.GetType().GetProperty('PipelineProcessor', $flags).GetValue($runtime)
            $pipeline.GetType().GetProperty('ExecutionFailed', $flags).SetValue($pipeline, $true)
        } catch {
        }
    }
}

# What jx handed over: the directory ('' for none, $null for a name that is not UTF-8), the
# console's code page to put back (0 for none), and whether jx ended with the terminal taken.
# On the pipe come records ended by ';', none holding a '/': '+MODES' when jx takes the terminal
# and '-' when it gives it back, among others; then the directory, from its first '/', ended by
# '.' (after a '/' there too, which goes). jx.exe writes the name as a line in its file, and then
# the code page's line when it switched the console to UTF-8 for the name.
function global:__jx_read([byte[]]$bytes, [bool]$windows) {
    $handed = @{ Dir = ''; Page = 0; Taken = $false }
    if ($windows) {
        if ($bytes.Length -gt 0) {
            try {
                $lines = $global:__jx_utf8.GetString($bytes).Split([string[]]@("`r`n"), [System.StringSplitOptions]::None)
                $handed.Dir = $lines[0]
                if ($lines.Count -gt 2) { $handed.Page = [int]$lines[1] }
            } catch {
                $handed.Dir = $null
            }
        }
        return $handed
    }
    $slash = [System.Array]::IndexOf($bytes, [byte]0x2F)
    $records = if ($slash -ge 0) { $slash } else { $bytes.Length }
    foreach ($record in [System.Text.Encoding]::ASCII.GetString($bytes, 0, $records).Split(';')) {
        if ($record.StartsWith('+')) {
            $handed.Taken = $true
        } elseif ($record -eq '-') {
            $handed.Taken = $false
        }
    }
    if ($slash -ge 0 -and $bytes[$bytes.Length - 1] -eq 0x2E) {
        try {
            $dir = $global:__jx_utf8.GetString($bytes, $slash, $bytes.Length - 1 - $slash)
            if ($dir.Length -gt 1 -and $dir.EndsWith('/')) { $dir = $dir.Substring(0, $dir.Length - 1) }
            $handed.Dir = $dir
        } catch {
            $handed.Dir = $null
        }
    }
    return $handed
}

# jx was killed with its window open: the screen, colours and cursor are put back here, and
# PowerShell sets the terminal's modes for its next prompt itself.
function global:__jx_repair {
    try {
        $tty = [System.IO.File]::OpenWrite('/dev/tty')
        try {
            $tty.Write([System.Text.Encoding]::ASCII.GetBytes("`u{18}`e[0m`e[?1049l`e[?25h"))
        } finally {
            $tty.Dispose()
        }
    } catch {
    }
}

# A name is quoted where PowerShell would read it otherwise: in single quotes, each ' doubled.
function global:__jx_quote([string]$name) {
    if ($name -match "[\s'`"``$&@(){};,|<>#]|^[-]" -or $name -eq '') {
        return "'" + $name.Replace("'", "''") + "'"
    }
    return $name
}

Register-ArgumentCompleter -Native -CommandName jx -ScriptBlock {
    param($word, $ast, $cursor)
    $words = @($ast.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursor -or ($_.Extent.EndOffset -eq $cursor -and $_.Extent.StartOffset -lt $cursor) })
    $position = $words.Count
    if ($word -ne '') { $position -= 1 }
    $first = if ($ast.CommandElements.Count -gt 1) { $ast.CommandElements[1].Extent.Text } else { '' }
    # A word begun with a quote comes with that quote closed: the name typed is what they hold.
    $typed = $word
    if ($typed.Length -gt 0 -and $typed[0] -in "'", '"') {
        $quote = $typed[0]
        $typed = $typed.Substring(1)
        if ($typed.EndsWith($quote)) { $typed = $typed.Substring(0, $typed.Length - 1) }
        if ($quote -eq "'") { $typed = $typed.Replace("''", "'") }
    }
    $values = @()
    $kind = [System.Management.Automation.CompletionResultType]::ParameterValue
    if ($position -gt 1) {
        if ($first -eq '--add' -or ($first -eq '--forget' -and $position -eq 2)) {
            return [System.Management.Automation.CompletionCompleters]::CompleteFilename($word) |
                Where-Object { $_.ResultType -eq [System.Management.Automation.CompletionResultType]::ProviderContainer }
        }
        if ($first -eq '--list' -and $position -eq 2) { $values = @('-0') }
        if ($first -eq '--init' -and $position -eq 2) { $values = '@SHELLS@'.Split(' ') }
    } elseif ($typed.StartsWith('-')) {
        $values = '@OPTIONS@'.Split(' ')
        $kind = [System.Management.Automation.CompletionResultType]::ParameterName
    } else {
        if (-not (__jx_find)) { return }
        & $global:__jx_program --complete $typed 2>$null | ForEach-Object {
            [System.Management.Automation.CompletionResult]::new((__jx_quote $_), $_, $kind, $_)
        }
        $global:LASTEXITCODE = 0
        return
    }
    $values | Where-Object { $_.StartsWith($typed) } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, $kind, $_)
    }
}
