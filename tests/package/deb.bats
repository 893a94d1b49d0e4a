#!/usr/bin/env bats
# The Debian package, built by cpack from the build tree these tests run in, then taken
# apart with dpkg-deb and installed by dpkg into a throwaway root.

load ../lib/helpers

setup_file() {
    : "${TFRUNNER_BUILD_DIR:?set TFRUNNER_BUILD_DIR to the build tree}"
    command -v dpkg-deb >/dev/null || skip "SKIPPED: dpkg-deb is not installed"
    "${CPACK_COMMAND:-cpack}" --config "$TFRUNNER_BUILD_DIR/CPackConfig.cmake" -G DEB \
        -B "$BATS_FILE_TMPDIR/out" >"$BATS_FILE_TMPDIR/cpack.log" 2>&1 ||
        { cat "$BATS_FILE_TMPDIR/cpack.log" >&2; return 1; }
    local debs=("$BATS_FILE_TMPDIR"/out/*.deb)
    [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { ls -l "$BATS_FILE_TMPDIR/out" >&2; return 1; }
    export DEB="${debs[0]}"
}

setup() {
    common_setup
    export PATH="$PATH:/usr/sbin:/sbin"  # dpkg looks for ldconfig and start-stop-daemon
}
teardown() { common_teardown; }

# A dpkg database under a throwaway root that knows this machine's installed packages
# (their file lists stay behind, so dpkg warns that they are missing: filtered out).
make_root() {
    local root="$1"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/available"
    cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
}

dpkg_in_root() {
    local root="$1"; shift
    dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless "$@" 2>&1 |
        grep -v "files list file for package .* missing"
    return "${PIPESTATUS[0]}"
}

@test "the package is named tfrunner, has the project's version, and holds three files under /usr" {
    [ "$(dpkg-deb -f "$DEB" Package)" = "tfrunner" ]
    version="$(dpkg-deb -f "$DEB" Version)"
    project_version="$(sed -nE 's/^project\(tfrunner VERSION ([0-9.]+).*/\1/p' "$TFRUNNER_SOURCE_DIR/CMakeLists.txt")"
    [ "$version" = "$project_version" ]
    grep -qE "^\.TH TFRUNNER 1 [^ ]+ \"tfrunner $version\"" "$TFRUNNER_SOURCE_DIR/docs/man/tfrunner.1"
    [ "$(basename "$DEB")" = "tfrunner_${version}_$(dpkg --print-architecture).deb" ]

    files="$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $1, $2, $6 }')"
    expected="-rwxr-xr-x root/root ./usr/bin/tfrunner
-rw-r--r-- root/root ./usr/share/bash-completion/completions/tfrunner
-rw-r--r-- root/root ./usr/share/man/man1/tfrunner.1.gz"
    [ "$files" = "$expected" ] || { diff <(echo "$expected") <(echo "$files"); false; }
    [ -z "$(dpkg-deb -c "$DEB" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"')" ]

    dpkg-deb -x "$DEB" "$SCRATCH/x"
    # Stripped: no symbol table travels in the package.
    [ -z "$(readelf -S "$SCRATCH/x/usr/bin/tfrunner" | grep -F '.symtab')" ]
    gzip -dc "$SCRATCH/x/usr/share/man/man1/tfrunner.1.gz" | cmp - "$TFRUNNER_SOURCE_DIR/docs/man/tfrunner.1"
}

@test "Depends names git and the package of every shared library the program loads" {
    depends="$(dpkg-deb -f "$DEB" Depends)"
    echo "Depends: $depends"
    # The package names alone: "libc6 (>= 2.34), git" -> libc6 git
    names=" $(sed -E 's/\([^)]*\)//g; s/[,|]/ /g' <<<"$depends" | xargs) "
    [[ "$names" == *" git "* ]]

    dpkg-deb -x "$DEB" "$SCRATCH/x"
    needed="$(readelf -d "$SCRATCH/x/usr/bin/tfrunner" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')"
    # The libraries the issue names must be among them, each from its Debian package.
    grep -q '^libspdlog\.so' <<<"$needed"
    grep -q '^libfmt\.so' <<<"$needed"
    grep -qE '^lib(tinfo|ncursesw?)\.so' <<<"$needed"
    while IFS= read -r soname; do
        path="$(ldd "$SCRATCH/x/usr/bin/tfrunner" | awk -v so="$soname" '$1 == so { print $3 }')"
        [ -n "$path" ] || { echo "$soname: not found by the loader" >&2; false; }
        owner="$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null ||
            dpkg -S "/usr$(realpath "$path")" 2>/dev/null || true)"
        package="${owner%%:*}"
        [ -n "$package" ] || { echo "$soname ($path): no package owns it" >&2; false; }
        # The dependency may name the package or a virtual package it provides.
        provides="$(dpkg-query -W -f='${Provides}' "$package" 2>/dev/null | sed -E 's/\([^)]*\)//g; s/,/ /g')"
        satisfied=""
        for candidate in "$package" $provides; do
            [[ "$names" == *" $candidate "* ]] && satisfied="$candidate"
        done
        [ -n "$satisfied" ] || { echo "$soname comes from $package, which Depends does not name" >&2; false; }
    done <<<"$needed"
}

@test "dpkg installs the package against this machine's packages, and the installed program runs" {
    root="$SCRATCH/root"
    make_root "$root"
    run dpkg_in_root "$root" -i "$DEB"
    [ "$status" -eq 0 ] || { echo "$output"; false; }
    [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Version}' tfrunner)" = \
        "install ok installed $(dpkg-deb -f "$DEB" Version)" ]
    run env -i PATH=/usr/bin:/bin "$root/usr/bin/tfrunner" --help
    [ "$status" -eq 0 ]
    [ "$output" = "$("$TFRUNNER" --help)" ]
}

@test "dpkg refuses the package where git is missing" {
    root="$SCRATCH/root"
    make_root "$root"
    # This machine's package list with git's entry taken out.
    awk -v RS= -v ORS='\n\n' '$0 !~ /(^|\n)Package: git\n/' /var/lib/dpkg/status >"$root/var/lib/dpkg/status"
    run dpkg_in_root "$root" -i "$DEB"
    [ "$status" -ne 0 ]
    [[ "$output" == *"tfrunner depends on git"* ]]
    # Unpacked at most, never configured.
    [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' tfrunner)" != "install ok installed" ]
}
