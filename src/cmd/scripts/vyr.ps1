# powershell completion for vyr
# Load it with: vyr completion powershell | Out-String | Invoke-Expression
#
# Every request runs "vyr __complete <words typed after vyr> <word under the cursor>". The
# program answers one candidate per line (an optional description after a tab, shown as the
# tool tip) and a last line ":<directive>". Candidates are plain text: one that PowerShell
# would read as more than a plain word is inserted in single quotes, and nothing here
# evaluates it.

Register-ArgumentCompleter -Native -CommandName vyr -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    # A text as one literal word on the command line.
    function QuoteWord([string]$Text) {
        if ($Text -match '^[\w./:=+-]+$' -and $Text -notmatch '^--%') { return $Text }
        # Inside single quotes only the quote characters themselves need doubling.
        return "'" + ($Text -replace "['\u2018\u2019\u201A\u201B]", '$0$0') + "'"
    }

    # The words typed after vyr and before the word under the cursor: string constants
    # without their quotes, anything else as written (nothing is evaluated).
    $words = @()
    foreach ($element in @($commandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.EndOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    $current = "$wordToComplete" -replace "^['`"]", '' -replace "['`"]$", ''
    $passed = $current
    if ($passed -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or
            $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        # The older way of passing arguments drops an empty one.
        $passed = '""'
    }

    $lines = @(& vyr __complete @words $passed 2>$null)
    # No answer, or not one we understand: offer nothing.
    if ($lines.Count -eq 0 -or -not ($lines[-1] -match '^:(\d+)$')) { return }
    $directive = [int]$Matches[1]
    if ($directive -band 1) { return }
    $candidates = @()
    if ($lines.Count -gt 1) { $candidates = @($lines[0..($lines.Count - 2)]) }

    if ($directive -band (8 + 16)) {
        # File names with one of the given extensions (8), or directory names only (16),
        # inside the directory given as the only candidate if there is one.
        $given = @($candidates | ForEach-Object { ($_ -split "`t", 2)[0] })
        $extensions = @($given | ForEach-Object { $_.TrimStart('.') })
        $base = '.'
        if (($directive -band 16) -and $given.Count -gt 0) { $base = $given[0] }
        $dir = ''
        $leaf = $current
        $slash = $current.LastIndexOfAny([char[]]'/\')
        if ($slash -ge 0) {
            $dir = $current.Substring(0, $slash + 1)
            $leaf = $current.Substring($slash + 1)
        }
        $where = $base
        if ($dir) { $where = Join-Path $base $dir }
        Get-ChildItem -LiteralPath $where -Force -ErrorAction SilentlyContinue |
            Where-Object {
                $_.Name.StartsWith($leaf, [StringComparison]::Ordinal) -and ($_.PSIsContainer -or
                    (-not ($directive -band 16) -and
                        $extensions -contains $_.Extension.TrimStart('.')))
            } |
            ForEach-Object {
                $path = $dir + $_.Name
                [System.Management.Automation.CompletionResult]::new(
                    (QuoteWord $path), $_.Name, 'ProviderItem', $path)
            }
        return
    }

    # PowerShell puts no blank after a completed word (2) and keeps the order given (32).
    $results = @(foreach ($line in $candidates) {
        $text, $description = $line -split "`t", 2
        if (-not $text -or -not $text.StartsWith($current, [StringComparison]::Ordinal)) {
            continue
        }
        if (-not $description) { $description = $text }
        [System.Management.Automation.CompletionResult]::new(
            (QuoteWord $text), $text, 'ParameterValue', $description)
    })
    if ($results.Count -gt 0) { return $results }
    # Nothing fitted. PowerShell then completes file names by itself; it cannot be kept from
    # doing so (4) without inserting some text, so that is left to it.
}
