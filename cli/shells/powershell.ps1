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
    if (-not (__jx_find)) {
        [Console]::Error.WriteLine('jx: command not found')
        $global:LASTEXITCODE = 127
        return
    }
    $file = [System.IO.Path]::GetTempFileName()
    $savedFile = $env:JX_CHDIR_FILE
    $savedPwd = $env:PWD
    try {
        $env:JX_CHDIR_FILE = $file
        $env:PWD = $ExecutionContext.SessionState.Path.CurrentFileSystemLocation.ProviderPath
        & $global:__jx_program @args
        $status = $global:LASTEXITCODE
        $bytes = [System.IO.File]::ReadAllBytes($file)
    } finally {
        $env:JX_CHDIR_FILE = $savedFile
        $env:PWD = $savedPwd
        [System.IO.File]::Delete($file)
    }
    if ($bytes.Length -eq 1 -and $bytes[0] -eq 0) {
        __jx_repair
    } elseif ($bytes.Length -gt 0) {
        $handed = __jx_read $bytes $IsWindows
        if ($null -eq $handed) {
            [Console]::Error.WriteLine('jx: PowerShell cannot hold the name of the directory found')
            $status = 1
        } else {
            if ($handed[1] -ne 0) {
                [Console]::OutputEncoding = [System.Text.Encoding]::GetEncoding($handed[1])
            }
            try {
                Set-Location -LiteralPath $handed[0] -ErrorAction Stop
            } catch {
                [Console]::Error.WriteLine("jx: $($_.Exception.Message)")
                $status = 1
            }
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

# The hand-off file's bytes as the directory and the console's code page to put back (0 for
# none), or $null for a name that is not UTF-8. jx writes the name ended by a NUL; jx.exe writes
# it as a line, and then the code page's line when it switched the console to UTF-8 for the name.
function global:__jx_read([byte[]]$bytes, [bool]$windows) {
    try {
        $text = $global:__jx_utf8.GetString($bytes)
    } catch {
        return $null
    }
    if (-not $windows) {
        return $text.Substring(0, $text.Length - 1), 0
    }
    $lines = $text.Split([string[]]@("`r`n"), [System.StringSplitOptions]::None)
    $page = if ($lines.Count -gt 2) { [int]$lines[1] } else { 0 }
    return $lines[0], $page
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
    $typed = $word
    if ($typed.Length -gt 0 -and $typed[0] -in "'", '"') { $typed = $typed.Substring(1) }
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
