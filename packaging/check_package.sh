#!/usr/bin/env bash
# Installs a build tree and checks what a desktop and a package manager see.
#
#   check_package.sh install BUILD_DIR SCRATCH VERSION PROGRAM...   cmake --install into SCRATCH/usr
#   check_package.sh deb     BUILD_DIR SCRATCH VERSION PROGRAM...   cpack -G DEB, then the package
#
# PROGRAM is binary:desktop-id:icon-name:wm-class for every program.
set -euo pipefail

mode=${1:?mode} build=${2:?build dir} scratch=${3:?scratch dir} version=${4:?version}
shift 4
programs=("$@")
[ ${#programs[@]} -gt 0 ] || { echo "no programs given" >&2; exit 2; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
root=$scratch/root

case $mode in
install)
    cmake --install "$build" --prefix "$root/usr" >/dev/null
    ;;
deb)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
    debs=("$scratch"/cpack/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made ${debs[*]}" >&2; exit 1; }
    deb=${debs[0]}
    echo "package: $(basename "$deb")"

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = halvern ] || fail "Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
    [ "$(field Section)" = net ] || fail "Section is '$(field Section)'"
    [[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)', not 'name <address>'"
    [[ $(field Depends) == *libqt6widgets6* ]] || fail "Depends lacks libqt6widgets6: '$(field Depends)'"
    [[ $(field Recommends) == *qt6-translations-l10n* ]] || fail "Recommends lacks qt6-translations-l10n: '$(field Recommends)'"
    [[ $(field Depends) == *libavahi-client3* ]] || fail "Depends lacks libavahi-client3: '$(field Depends)'"
    [[ $(field Recommends) == *avahi-daemon* ]] || fail "Recommends lacks avahi-daemon: '$(field Recommends)'"
    [[ $(field Depends) == *libwayland-client0* ]] || fail "Depends lacks libwayland-client0: '$(field Depends)'"
    [[ $(field Recommends) == *qt6-wayland* ]] || fail "Recommends lacks qt6-wayland: '$(field Recommends)'"
    [[ $(field Recommends) == *xdg-utils* ]] || fail "Recommends lacks xdg-utils: '$(field Recommends)'"
    [[ $(field Depends) == *libcanberra0* ]] || fail "Depends lacks libcanberra0: '$(field Depends)'"
    [[ $(field Recommends) == *libcanberra-pulse* ]] || fail "Recommends lacks libcanberra-pulse: '$(field Recommends)'"
    [[ $(field Recommends) == *sound-theme-freedesktop* ]] || fail "Recommends lacks sound-theme-freedesktop: '$(field Recommends)'"
    [[ $(field Depends) == *libhunspell-1.7-0* ]] || fail "Depends lacks libhunspell-1.7-0: '$(field Depends)'"
    for dictionary in hunspell-ru hunspell-en-us; do
        [[ $(field Recommends) == *$dictionary* ]] || fail "Recommends lacks $dictionary: '$(field Recommends)'"
    done

    # Every file under /usr, nothing elsewhere.
    dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/contents"
    if grep -v -e '^\./$' -e '^\./usr/' "$scratch/contents" >&2; then fail "the package installs outside /usr"; fi
    dpkg-deb -x "$deb" "$root"

    # The linker marks a program as fit for control-flow protection only when
    # every object in it is marked, the C library's start files included. Those
    # of Debian 12 are not (Scrt1.o, crti.o, crtn.o: no endbr64 at _start,
    # _init, _fini), so no program built there can carry the mark; where a
    # one-line program gets it, ours must too.
    cet_unmarkable=yes
    if printf 'int main() { return 0; }\n' | c++ -x c++ -fcf-protection -o "$scratch/cet-probe" - 2>/dev/null &&
            readelf -n "$scratch/cet-probe" | grep -q 'x86 feature: IBT, SHSTK'; then
        cet_unmarkable=""
    else
        echo "control-flow protection: this toolchain's C start files carry no mark; hardening-check's verdict on it is ignored"
    fi

    # The distribution's own checker, at its default profile: no error, no
    # warning. An override in the package says in a comment why a tag does not apply.
    lintian_report=$(lintian --fail-on error,warning "$deb" 2>"$scratch/lintian.err") && lintian_rc=0 || lintian_rc=$?
    echo "lintian: ${lintian_report:-no tags}"
    [ $lintian_rc -eq 0 ] || cat "$scratch/lintian.err" >&2
    if [ $lintian_rc -ne 0 ] || grep -q '^[EW]:' <<<"$lintian_report"; then fail "lintian (exit $lintian_rc)"; fi
    ;;
*)
    echo "unknown mode $mode" >&2; exit 2 ;;
esac

expect_file() { [ -f "$root/$1" ] || fail "not installed: /$1"; }

expect_file usr/share/doc/halvern/copyright
# The newest entry of the changelog is this version's.
newest=$(zcat "$root/usr/share/doc/halvern/changelog.gz" 2>/dev/null | sed -n '1s/^halvern (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] || fail "changelog.gz: newest entry '$newest', expected $version"
for program in "${programs[@]}"; do
    IFS=: read -r binary id icon wm_class <<<"$program"
    [ -x "$root/usr/bin/$binary" ] || fail "not installed as a program: /usr/bin/$binary"
    if [ "$mode" = deb ] && [ "${CHAT_HARDENED:-ON}" = ON ] && [ -x "$root/usr/bin/$binary" ]; then
        # "unknown" only where the tool finds nothing to protect; "no" is a finding.
        hardening=$(hardening-check ${cet_unmarkable:+--nocfprotection} "$root/usr/bin/$binary" 2>&1) || true
        echo "$hardening"
        if grep -v '(ignored)$' <<<"$hardening" | grep -q ': no'; then fail "hardening-check $binary"; fi
    fi
    desktop=usr/share/applications/$id.desktop
    metainfo=usr/share/metainfo/$id.metainfo.xml
    for path in "$desktop" "$metainfo" "usr/share/man/man1/$binary.1.gz" \
                "usr/share/icons/hicolor/48x48/apps/$icon.png" "usr/share/icons/hicolor/scalable/apps/$icon.svg"; do
        expect_file "$path"
    done
    [ -f "$root/$desktop" ] || continue

    # A dock matches a window to its launcher by the class part of WM_CLASS.
    entry() { sed -n "s/^$1=//p" "$root/$desktop"; }
    [ "$(entry StartupWMClass)" = "$wm_class" ] || fail "$id.desktop: StartupWMClass='$(entry StartupWMClass)', the window's class is $wm_class"
    [ "$(entry Exec)" = "$binary" ] || fail "$id.desktop: Exec='$(entry Exec)', expected $binary"
    [ "$(entry Icon)" = "$icon" ] || fail "$id.desktop: Icon='$(entry Icon)', expected $icon"

    if [ -f "$root/$metainfo" ]; then
        grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/$metainfo" || fail "$id.metainfo.xml does not launch $id.desktop"
        grep -q "<binary>$binary</binary>" "$root/$metainfo" || fail "$id.metainfo.xml does not provide $binary"
        grep -q "<release version=\"$version\"" "$root/$metainfo" || fail "$id.metainfo.xml has no release $version"
        grep -q "<metadata_license>CC0-1.0</metadata_license>" "$root/$metainfo" || fail "$id.metainfo.xml: metadata not CC0-1.0"
        grep -q "<project_license>MIT</project_license>" "$root/$metainfo" || fail "$id.metainfo.xml: project not MIT"
        if [ "$mode" = deb ]; then
            # Pedantic notes are allowed, nothing else.
            if ! report=$(appstreamcli validate --no-net --strict --no-color "$root/$metainfo" 2>&1) ||
                    grep -q '^[EW]:' <<<"$report"; then
                fail "appstreamcli validate $id.metainfo.xml:
$report"
            fi
        fi
    fi
    if ! zcat "$root/usr/share/man/man1/$binary.1.gz" 2>/dev/null | grep -q "^\.SH NAME"; then
        fail "$binary.1.gz is no manual page"
    fi
done

if [ $failures -gt 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
rm -rf "$root" "$scratch/cpack/_CPack_Packages"
echo "ok: ${programs[*]}"
