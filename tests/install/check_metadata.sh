#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The metadata that names the version and the program outside the build agrees with it:
#   - debian/changelog's newest entry is the project's version, and so is the newest release of
#     the AppStream entry;
#   - the symbols files of the shared libraries list the names the ABI check expects;
#   - the AppStream entry validates (no error, no warning, pedantic checks on, no network);
#   - its launchable is the desktop file the tree installs, its id ends in that file's name and
#     names the file it lies in.
#   check_metadata.sh SOURCE_DIR PROJECT_VERSION
set -euo pipefail
source=$1 version=$2
fail() { echo "check_metadata: $*" >&2; exit 1; }

changelog=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
[[ "$changelog" == "$version" ]] ||
  fail "debian/changelog is at $changelog, the project at $version"

# The shared libraries' symbols files list the names the ABI check holds them to, the version
# node aside.
for pair in libqxrt1:libqxrt libqxrt-gtk1:libqxrt-gtk; do
  package=${pair%%:*} library=${pair#*:}
  listed=$(awk '/^ / {split($1, n, "@"); if (n[1] != n[2]) print $1}' "$source/debian/$package.symbols" | sort)
  exported=$(awk '{print $1}' "$source/tests/abi/$library.symbols" | sort)
  [[ -n "$listed" && "$listed" == "$exported" ]] ||
    fail "debian/$package.symbols and tests/abi/$library.symbols differ: $(diff <(echo "$listed") <(echo "$exported"))"
done

metainfo=$(compgen -G "$source/data/*.metainfo.xml") || fail "no AppStream entry in data/"
[[ $(wc -l <<<"$metainfo") -eq 1 ]] || fail "more than one AppStream entry: $metainfo"
report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || fail "appstreamcli: $report"
if grep -E '^[EW]: ' <<<"$report"; then fail "appstreamcli reports errors or warnings"; fi

field() { sed -n "s|.*<$1>\\(.*\\)</${1%% *}>.*|\\1|p" "$metainfo" | head -1; }
id=$(field id)
launchable=$(field 'launchable type="desktop-id"')
[[ -f "$source/data/$launchable" ]] || fail "the launchable $launchable is not in data/"
[[ "$id" == *."${launchable%.desktop}" ]] || fail "the id $id does not end in .${launchable%.desktop}"
[[ "$(basename "$metainfo")" == "$id.metainfo.xml" ]] || fail "$(basename "$metainfo") is not named $id.metainfo.xml"
release=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$metainfo" | head -1)
[[ "$release" == "$version" ]] || fail "the AppStream entry's newest release is $release, the project is at $version"
echo "metadata: version $version, AppStream entry $id launching $launchable"
