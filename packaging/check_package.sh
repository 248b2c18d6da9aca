#!/usr/bin/env bash
# Builds the Debian package of a release build tree in a scratch directory and checks it the way
# Debian checks its own: lintian with no error and no warning, hardening-check on the binary as
# installed, the changelog's version against the package's, and the names the package installs.
#
#   packaging/check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

for tool in cpack lintian hardening-check dpkg-deb dpkg-parsechangelog dpkg-shlibdeps file readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing; scripts/bootstrap installs it" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not build the package"
  exit 1
fi
debs=("$work"/out/*.deb)
deb=${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb --info "$deb" | sed -n '/^ Depends:/p; /^ Installed-Size:/p'

echo "== lintian"
status=0
tags=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$tags" || echo "(no tags)"
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"

echo "== hardening-check"
dpkg-deb --extract "$deb" "$work/root"
binary=$work/root/usr/bin/quenby
report=$(hardening-check --nocfprotection "$binary" 2>/dev/null) || fail "hardening-check: a protection is missing"
echo "$report"
# Stack clash protection reads "unknown" when no function has a frame big enough to need probes.
# Control-flow protection cannot read "yes" on Debian 12: the linker marks the binary only when
# every object carries the mark, and the C library's start files (Scrt1.o, crti.o, crtn.o) do
# not. What this build controls is that each object of its own carries it.
if grep ': no' <<<"$report" | grep -qv 'Control flow integrity'; then
  fail "hardening-check says no"
fi
unmarked=()
while IFS= read -r -d '' object; do
  readelf --notes "$object" | grep -q 'x86 feature: IBT, SHSTK' || unmarked+=("${object#"$build"/}")
done < <(find "$build/src" -name '*.o' -print0)
[ ${#unmarked[@]} -eq 0 ] || fail "${#unmarked[@]} objects built without -fcf-protection, such as ${unmarked[0]}"

echo "== contents"
package_version=$(dpkg-deb --field "$deb" Version)
changelog_version=$(dpkg-parsechangelog --file "$source/packaging/changelog" --show-field Version)
[ "$package_version" = "$changelog_version" ] ||
  fail "package version $package_version, but the changelog's newest entry is $changelog_version"
for name in quenby morvane pantrel tessaly; do
  [ -e "$work/root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
  # Each name runs the installed (stripped) binary, which refuses a missing term.
  status=0
  message=$("$work/root/usr/bin/$name" 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 1 ] && [[ $message == *"No search term" ]] ||
    fail "$name without a term: status $status, \"$message\""
done

[ "$failed" -eq 0 ] && echo "package checks passed"
exit "$failed"
