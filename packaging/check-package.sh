#!/usr/bin/env bash
# Installs a tsh package with apt-get (so its dependencies come from the archive) and
# checks it from the installed files alone: the demo through /usr/bin/tsh with no
# KELVAPATH set, -h, the completion, the file list, the libraries, the copyright file,
# line editing at a terminal, then removal.
# Usage (as root, on Debian 12): check-package.sh /path/to/tsh_VERSION_ARCH.deb
# Prints one PASS or FAIL line per check, the output of a failed one below it.
set -u
deb=$1
passed=0 failed=0

# Runs a check: [--show] its name, then a command. The command's output is printed
# below the line when the check fails, and also when it passes with --show.
check() {
    local show=0 output
    [[ $1 == --show ]] && { show=1; shift; }
    local name=$1; shift
    if output=$("$@" 2>&1); then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        show=1
        failed=$((failed + 1))
    fi
    ((show)) && printf '%s\n' "$output" | sed 's/^/    | /'
    return 0
}

# Installs the package; prints the packages apt-get set up (tsh and its dependencies).
install_package() {
    export DEBIAN_FRONTEND=noninteractive
    local log
    log=$({ apt-get update -qq && apt-get install -y --no-install-recommends "$deb"; } 2>&1) \
        || { printf '%s\n' "$log"; return 1; }
    grep "^Setting up" <<<"$log"
}

no_root_variable() {
    [[ -z ${KELVAPATH+set} ]] || { echo "KELVAPATH is set: $KELVAPATH"; return 1; }
    [[ $(command -v tsh) == /usr/bin/tsh ]] || { echo "tsh is $(command -v tsh)"; return 1; }
}

run_demo() {
    local work transcript status
    work=$(mktemp -d) && cd "$work" || return 1  # the demo spools into the current directory
    transcript=$(tsh /opt/tsh/examples/demo.tsh 2>&1)
    status=$?
    cd / && rm -rf "$work"
    printf '%s\n' "$transcript"
    ((status == 0)) || { echo "exit status $status"; return 1; }
    grep -q "Fatal" <<<"$transcript" && return 1
    grep -q "^Goodbye.$" <<<"$transcript" && grep -q "TavL Shell completed" <<<"$transcript"
}

manual_head() {
    local head
    head=$(tsh -h | head -n 8)
    printf '%s\n' "$head"
    [[ $head == "TSH(1)"* ]]
}

completion_loads() {
    local file=/usr/share/bash-completion/completions/tsh
    [[ -f $file ]] || { echo "no $file"; return 1; }
    local offered
    offered=$(bash --norc -c 'source "$1"; COMP_WORDS=(tsh -m f); COMP_CWORD=2; _tsh
                              echo "${COMPREPLY[*]}"' bash "$file")
    echo "tsh -m f<TAB> offers: $offered"
    [[ $offered == "feedback fatal" ]]
}

listed_files() {
    local listing missing=0 path
    listing=$(dpkg -L tsh) || return 1
    printf '%s\n' "$listing"
    for path in /opt/tsh/bin/tsh /opt/tsh/bin/tsh.man /opt/tsh/locale/README \
                /opt/tsh/examples/demo.tsh /usr/bin/tsh /usr/share/man/man1/tsh.1.gz \
                /usr/share/bash-completion/completions/tsh /usr/share/doc/tsh/copyright \
                /usr/share/doc/tsh/changelog.gz /usr/share/lintian/overrides/tsh; do
        grep -qx "$path" <<<"$listing" || { echo "not listed: $path"; missing=1; }
    done
    ((missing == 0))
}

# Every program of the root has its command in /usr/bin, which runs, and a manual page.
every_program_has_command_and_page() {
    local program name missing=0
    for program in /opt/tsh/bin/*; do
        name=${program##*/}
        [[ $name == *.man ]] && continue
        [[ -x /usr/bin/$name ]] || { echo "no /usr/bin/$name"; missing=1; }
        [[ -f /usr/share/man/man1/$name.1.gz ]] || { echo "no manual page $name.1.gz"; missing=1; }
        grep -Fqx "exec \"/opt/tsh/bin/$name\" \"\$@\"" "/usr/bin/$name" 2>/dev/null \
            || { echo "/usr/bin/$name does not run /opt/tsh/bin/$name"; missing=1; }
    done
    ((missing == 0))
}

# Every library that the programs name is found, and libedit, which the shell opens at run
# time for line editing and no binary names, is installed (the package depends on it) and
# known to the dynamic loader by the name the shell opens.
libraries_found() {
    local depends program libraries missing=0
    depends=$(dpkg-query -W -f='${Depends}' tsh) || return 1
    echo "Depends: $depends"
    grep -Eq '(^|, )libc6( |,|$)' <<<"$depends" || { echo "libc6 is not in Depends"; missing=1; }
    grep -Eq '(^|, )libedit2( |,|$)' <<<"$depends" || { echo "libedit2 is not in Depends"; missing=1; }
    for program in /opt/tsh/bin/*; do
        [[ $program == *.man ]] && continue
        libraries=$(ldd "$program") || { echo "ldd $program failed"; missing=1; continue; }
        printf '%s:\n%s\n' "$program" "$libraries"
        grep -q "not found" <<<"$libraries" && missing=1
    done
    dpkg -S libedit.so.2 || missing=1
    ldconfig -p | grep -F "libedit.so.2 " || { echo "ldconfig -p has no libedit.so.2"; missing=1; }
    ((missing == 0))
}

# The copyright file gives the terms of everything compiled into the programs, and the
# licence texts it points to are on the machine.
copyright_names_every_licence() {
    local file=/usr/share/doc/tsh/copyright missing=0 licence text
    for licence in "Apache-2.0" "Expat" "GPL-3+ with Bison-2.2 exception" \
                   "GPL-3+ with GCC-exception-3.1" "GPL-2+ with libiberty linking exception"; do
        grep -Fqx "License: $licence" "$file" || { echo "no License: $licence"; missing=1; }
    done
    for text in "GCC RUNTIME LIBRARY EXCEPTION" "Version 3.1, 31 March 2009" \
                "part or all of the Bison parser skeleton" "Copyright: 2018 Ulf Adams"; do
        grep -Fq "$text" "$file" || { echo "no \"$text\""; missing=1; }
    done
    for text in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*' "$file" | sort -u); do
        echo "points to $text"
        [[ -f $text ]] || { echo "$text is missing"; missing=1; }
    done
    ((missing == 0))
}

# Line editing at a terminal in the installed shell: a statement typed with a letter
# missing is mended with the Left arrow before Enter, so the shell runs the mended text
# only if libedit was loaded and edited the line (without it the terminal passes the
# arrow's escape bytes into the statement). expect (Debian's expect package, installed
# here only for this check, after the checks of what the package brought) drives the
# terminal: it waits for each prompt before typing, where fixed pauses would race the
# shell's start.
line_editing_at_a_terminal() {
    local status work
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends expect \
        >/dev/null 2>&1 || { echo "apt-get install expect failed"; return 1; }
    work=$(mktemp -d) || return 1
    # The typed line and its redraws are echoed too; only the statement's own output
    # stands alone on a line. Each step gives up after 20 seconds.
    cat >"$work/edit.exp" <<'EXPECT'
set timeout 20
log_file -noappend [lindex $argv 0]
spawn tsh
proc step {pattern} {
    expect {
        $pattern {}
        timeout { send_log "\n<no \"$pattern\" in time>\n"; exit 2 }
        eof { send_log "\n<the shell ended before \"$pattern\">\n"; exit 3 }
    }
}
step "TAVL> "
send "echo 'helo';"
step "helo';"
send "\033\[D\033\[D\033\[D"
send "l"
send "\r"
step "\r\nhello\r\n\r\nTAVL> "
send "exit;\r"
step "TavL Shell completed"
expect eof
lassign [wait] pid spawn_id os_error status
exit $status
EXPECT
    HOME=$work TERM=xterm expect -f "$work/edit.exp" "$work/transcript" >/dev/null 2>&1
    status=$?
    cat -v "$work/transcript"
    if grep -q "without editing" "$work/transcript"; then
        echo "the shell warned that it reads lines without editing"
        status=1
    fi
    rm -rf "$work"
    ((status == 0)) || { echo "failed (status $status)"; return 1; }
}

removal_leaves_nothing() {
    apt-get remove -y -qq tsh >/dev/null || return 1
    local left
    left=$(ls -d /opt/tsh/bin/tsh /usr/bin/tsh /usr/share/man/man1/tsh.1.gz 2>/dev/null)
    [[ -z $left ]] || { echo "left behind: $left"; return 1; }
}

check --show "apt-get installs $(basename "$deb") with its dependencies" install_package
if ((failed == 0)); then
    check "no KELVAPATH set, tsh is /usr/bin/tsh" no_root_variable
    check --show "the demo runs from /opt/tsh/examples through the wrapper" run_demo
    check --show "tsh -h prints the manual" manual_head
    check --show "the bash completion is installed and completes -m" completion_loads
    check --show "dpkg -L tsh lists the root, wrapper, page, completion, copyright, changelog" \
        listed_files
    check "every program in /opt/tsh/bin has its /usr/bin command and manual page" \
        every_program_has_command_and_page
    check --show "every library is found; libedit2 is in Depends, installed and known to ld.so" \
        libraries_found
    check "the copyright file names every licence compiled in; the texts it points to exist" \
        copyright_names_every_licence
    check --show "at a terminal (TERM=xterm) the Left arrow mends a typed statement" \
        line_editing_at_a_terminal
    check "apt-get remove takes the files away" removal_leaves_nothing
fi
echo "check-package: $passed passed, $failed failed"
((failed == 0))
