# Sourced by the scripts that run the suite: runs ctest in the build folder
# given first, with the other arguments, leaving out the whole sweep of
# interruptions (label sweep) unless they pick tests by label. An exclusion
# of the caller's is joined with it, since ctest would take only one.
suite_ctest() {
    local build="$1"
    shift
    local exclude=sweep arg
    for arg in "$@"; do
        case "$arg" in -L | --label-regex) exclude= ;; esac
    done
    local args=()
    while (($#)); do
        if [[ -n $exclude && ($1 == -LE || $1 == --label-exclude) && $# -gt 1 ]]; then
            exclude="$exclude|$2"
            shift 2
        else
            args+=("$1")
            shift
        fi
    done
    # Four tests at a time at least: the runs over the network and of the
    # program in processes of its own wait on the real clock much of the time.
    local jobs
    jobs=$(nproc)
    ((jobs >= 4)) || jobs=4
    ctest --test-dir "$build" --output-on-failure -j "$jobs" ${exclude:+-LE "$exclude"} "${args[@]}"
}
