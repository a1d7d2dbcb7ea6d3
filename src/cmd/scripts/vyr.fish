# fish completion for vyr
# Load it with: vyr completion fish | source
#
# Every request runs "vyr __complete <words typed after vyr> <word under the cursor>". The
# program answers one candidate per line (an optional description after a tab, which fish
# shows) and a last line ":<directive>". Candidates are printed as data for fish to offer;
# fish escapes them when it inserts one, and nothing here evaluates them.

# File names that complete the token under the cursor, as fish completes them for a command
# without completions of its own (directories end in "/").
function __vyr_files
    complete -C"__vyr_no_such_command "(commandline -ct)
end

function __vyr_complete
    # The words after vyr with their quoting removed (nothing expanded), then the word under
    # the cursor likewise.
    set -l words (commandline -opc)[2..-1]
    set -l token (commandline -ct)
    set -l cur (string unescape -- "$token"); or set cur "$token"
    command -q vyr; or return
    set -l lines (command vyr __complete $words "$cur" 2>/dev/null)

    # No answer, or not one we understand: offer nothing.
    string match -qr -- '^:[0-9]+$' "$lines[-1]"; or return
    set -l directive (string sub -s 2 -- $lines[-1])
    set -e lines[-1]
    test (math "bitand($directive, 1)") -eq 0; or return

    if test (math "bitand($directive, 8)") -ne 0
        # File names with one of the given extensions, and directories to descend into.
        set -l exts
        for line in $lines
            set -l ext (string replace -r -- '^\.' '' (string split -m1 \t -- $line)[1])
            test -n "$ext"; and set -a exts '\.'(string escape --style=regex -- $ext)'$'
        end
        for file in (__vyr_files)
            string match -qr -- '/$' $file; and echo $file; and continue
            for re in $exts
                string match -qr -- $re $file; and echo $file; and break
            end
        end
        return
    end
    if test (math "bitand($directive, 16)") -ne 0
        # Directory names, inside the directory given as the only candidate if there is one.
        if set -q lines[1]
            set -l dir (string split -m1 \t -- $lines[1])[1]
            string match -q -- '/*' $dir; or set dir $PWD/$dir
            set -l old $PWD
            builtin cd $dir 2>/dev/null; or return
            __vyr_files | string match -r -- '.*/$'
            builtin cd $old
        else
            __vyr_files | string match -r -- '.*/$'
        end
        return
    end

    printf '%s\n' $lines
    if test (math "bitand($directive, 2)") -ne 0; and test (count $lines) -eq 1
        # fish puts a blank after the only candidate; a second one that extends it makes
        # fish insert the common part without the blank.
        printf '%s.\n' (string split -m1 \t -- $lines[1])[1]
    end
    # Nothing offered: file names, unless the program said no.
    if not set -q lines[1]; and test (math "bitand($directive, 4)") -eq 0
        __vyr_files
    end
end

complete -c vyr -e
complete -c vyr -f -k -a '(__vyr_complete)'
