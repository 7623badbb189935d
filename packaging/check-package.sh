#!/usr/bin/env bash
# Installs a tsh package with apt-get (so its dependencies come from the archive) and
# checks it from the installed files alone: the demo through /usr/bin/tsh with no
# KELVAPATH set, -h, the completion, the file list, the libraries, then removal.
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
                /usr/share/bash-completion/completions/tsh /usr/share/doc/tsh/copyright; do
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

libraries_found() {
    dpkg-query -W -f='Depends: ${Depends}\n' tsh
    local libraries
    libraries=$(ldd /opt/tsh/bin/tsh) || return 1
    printf '%s\n' "$libraries"
    ! grep -q "not found" <<<"$libraries" && grep -q libedit <<<"$libraries"
}

copyright_is_the_licence() {
    grep -q "Apache License" /usr/share/doc/tsh/copyright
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
    check --show "dpkg -L tsh lists the installation root, wrapper, page, completion, copyright" \
        listed_files
    check "every program in /opt/tsh/bin has its /usr/bin command and manual page" \
        every_program_has_command_and_page
    check --show "the shell's libraries are all found" libraries_found
    check "the copyright file is the Apache licence" copyright_is_the_licence
    check "apt-get remove takes the files away" removal_leaves_nothing
fi
echo "check-package: $passed passed, $failed failed"
((failed == 0))
