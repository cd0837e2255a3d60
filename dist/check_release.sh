#!/usr/bin/env bash
# Makes the release files with dist/release.sh and uses them as a user would:
#
# - unpacks each archive into an empty folder and runs its programs on the
#   sample model (the Windows ones under wine64, the npm package's under
#   Node.js), comparing every output, message and exit status with those of
#   the release's own native build;
# - checks that each holds exactly the files it should; that each carries
#   the fixture builder's sample with notes whose commands are those of
#   tests/fixture/sample_commands.txt, and runs every command that the notes
#   and the README tell a user to type; that every README and the notes name
#   all three programs; that the HTML manuals give each example
#   single-spaced in one <pre>, with headings that are not links and a
#   stylesheet of their own; that the npm package names its manual pages,
#   which man finds after a global install; that the web zip holds the page
#   as built, the sample, the manuals, README.txt and LICENSE;
# - builds the example program against each archive's library, as a user of
#   the header and either library would, runs it and compares its .glb with
#   zarnic-export's (the 32-bit one under qemu-i386, the Windows one under
#   wine64);
# - installs the three .deb packages with dpkg -i, runs the programs, finds
#   their pages with man -w, tries the sample's notes in
#   /usr/share/doc/zarnic/examples, builds the example against the installed
#   library, then removes them with dpkg -r;
# - installs the npm package into an empty prefix, offline, and into a fresh
#   project, where the README's example imports its API by name and writes
#   the native programs' files;
# - checks SHA256SUMS;
# - makes everything again from a clone of the commit in another folder and
#   compares the two sets byte for byte.
#
# Needs a committed checkout (the second set is made from HEAD) and root for
# dpkg. Stops at the first failure.
#
# usage: bash dist/check_release.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$src"
. .ci/lib.sh
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() {
  echo "--- $*"
}

[ -z "$(git status --porcelain --untracked-files=no)" ] \
  || fail "the checkout has uncommitted changes; the second build is made from HEAD, so commit first"
[ "$(id -u)" = 0 ] || fail "installing the .deb needs root"
# The example is built against the library as a user builds it.
ensure_commands cc:gcc pkg-config:pkg-config i686-linux-gnu-gcc:gcc-i686-linux-gnu qemu-i386:qemu-user
# The Debian packages, the programs' first.
deb_packages=(zarnic libzarnic1 libzarnic-dev)
for package in "${deb_packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "a $package package is installed already; this check would remove it"
  fi
done

start=$SECONDS
bash dist/release.sh
echo "release.sh took $((SECONDS - start)) s"

out=$src/dist/out
native=$src/build/release/x86_64
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || fail "the native build names no version"
work=$(mktemp -d)
deb_installed=0
wine=
cleanup() {
  [ $deb_installed = 0 ] || dpkg -r libzarnic-dev libzarnic1 zarnic >/dev/null 2>&1 || true
  [ -z "$wine" ] || stop_wine_server "$wine" "$WINEPREFIX"
  rm -rf "$work"
}
trap cleanup EXIT

# The release files there must be exactly these.
expected=(SHA256SUMS "zarnic-$version-i686-linux.tar.gz" "zarnic-$version-x86_64-linux.tar.gz"
          "zarnic-$version-x86_64-windows.zip" "zarnic_$version-1_amd64.deb"
          "libzarnic1_$version-1_amd64.deb" "libzarnic-dev_$version-1_amd64.deb"
          "zarnic-$version-web.zip" "zarnic-$version.tgz")
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
ls "$out" >"$work/found"
diff -u "$work/expected" "$work/found" || fail "dist/out does not hold exactly the release files"

step "SHA256SUMS"
(cd "$out" && sha256sum --strict -c SHA256SUMS)
sed 's/^[0-9a-f]*  //' "$out/SHA256SUMS" >"$work/summed"
grep -vx SHA256SUMS "$work/expected" | diff -u - "$work/summed" || fail "SHA256SUMS does not cover every file"

# The sample, made by the fixture builder of the native build.
cmake --build "$native" --target make_sample >"$work/make_sample.log" 2>&1 \
  || { cat "$work/make_sample.log"; fail "cannot build make_sample"; }
mkdir "$work/sample"
"$native/tests/fixture/make_sample" "$work/sample"

# Every command form, as the demo runs them, more forms, and failures that
# each program reports in its own words.
grep -v '^[#[:space:]]' tests/fixture/sample_commands.txt >"$work/sample_commands"
mapfile -t cases <"$work/sample_commands"
cases+=(
  "zarnic"
  "zarnic -e 3 tank.vxl none.vxl"
  "zarnic -i missing.vxl"
  "hvadump"
  "hvadump tank.vxl"
  "zarnic-export"
  "zarnic-export --help"
  "zarnic-export --version"
  "zarnic-export 2 tank.vxl crate.glb"
  "zarnic-export 2 tank.vxl crate.vox"
  "zarnic-export tank.vxl tank.obj"
  "zarnic-export 3 tank.vxl none.glb"
)
# The programs of the npm package, as release.sh makes it: those the web
# build makes for Node.js.
node_programs=(zarnic hvadump zarnic-export)

# run_cases NAME ZARNIC HVADUMP EXPORT [RUNNER...]: runs every case in an
# empty folder holding the sample, leaving out those of a program given as
# ''; each case's output, messages and exit status end up in NAME/case-N.*,
# beside the files the commands wrote.
run_cases() {
  local name=$1 zarnic=$2 hvadump=$3 export=$4 n=0 line words program
  shift 4
  local dir=$work/runs/$name
  mkdir -p "$dir"
  cp "$work/sample/tank.vxl" "$work/sample/tank.hva" "$dir/"
  for line in "${cases[@]}"; do
    n=$((n + 1))
    read -ra words <<<"$line"
    program=${words[0]}
    case $program in
      zarnic) program=$zarnic ;;
      hvadump) program=$hvadump ;;
      zarnic-export) program=$export ;;
    esac
    [ -n "$program" ] || continue
    set +e
    (cd "$dir" && "$@" "$program" "${words[@]:1}" >"case-$n.out" 2>"case-$n.err" </dev/null)
    echo $? >"$dir/case-$n.status"
    set -e
  done
}

# compare NAME [crlf] [REFERENCE]: NAME's results must be those of the run
# REFERENCE of the native build (native unless given); with crlf, its
# messages end every line with "\r\n" where the native ones have "\n".
compare() {
  local name=$1 crlf=${2:-} f
  local dir=$work/runs/$name reference=$work/runs/${3:-native}
  if [ "$crlf" = crlf ]; then
    for f in "$reference"/case-*.out "$reference"/case-*.err; do
      perl -pe 's/\n/\r\n/' "$f" >"$work/crlf"
      cmp -s "$work/crlf" "$dir/${f##*/}" || { diff -u "$work/crlf" "$dir/${f##*/}" | cat -A | head -20; fail "$name: ${f##*/} differs"; }
    done
    diff -r -x 'case-*.out' -x 'case-*.err' "$reference" "$dir" || fail "$name: results differ"
  else
    diff -r "$reference" "$dir" || fail "$name: results differ"
  fi
  echo "$name: $(ls "$dir" | grep -c '^case-.*\.status$') commands, the same outputs as the native build's"
}

# unpack ARCHIVE: into an empty folder, whose path it prints.
unpack() {
  local dir=$work/unpacked/$1
  mkdir -p "$dir"
  case $1 in
    *.tar.gz) tar -C "$dir" -xzf "$out/$1" ;;
    *.zip) (cd "$dir" && unzip -q "$out/$1") ;;
  esac
  echo "$dir"
}

# entries DIR: the files and folders below DIR, one per line, sorted.
entries() {
  (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | sort)
}

# No program may hold the path it was built in.
no_build_path() {
  local f
  for f in "$@"; do
    if strings -a "$f" | grep -F -e "$src" >/dev/null; then
      fail "$f holds the build's path $src"
    fi
  done
}

# notes_commands NOTES: the commands of the sample's notes NOTES as typed in
# the sample's own folder: each program by its name alone, and the sample's
# files without the folder they are named in.
notes_commands() {
  perl -ne '
    s/\r?\n\z//;
    next unless /^  \S/;
    my @words = split " ";
    (my $program = shift @words) =~ s{.*[/\\]}{};
    $program =~ s/\.exe\z//;
    next unless $program =~ /\A(zarnic|hvadump|zarnic-export)\z/;
    s{\A.*[/\\](tank\.(vxl|hva))\z}{$1} for @words;
    print join(" ", $program, @words), "\n";
  ' "$1"
}

# same_sample FOLDER: FOLDER holds the fixture builder's files, and notes
# whose commands are those of the one list, in its order.
same_sample() {
  local f
  for f in tank.vxl tank.hva; do
    cmp -s "$work/sample/$f" "$1/$f" || fail "$1/$f is not the fixture builder's $f"
  done
  [ -s "$1/README.txt" ] || fail "$1 has no README.txt"
  notes_commands "$1/README.txt" | diff -u "$work/sample_commands" - \
    || fail "$1/README.txt does not give the commands of tests/fixture/sample_commands.txt"
}

# names_programs FILE...: each FILE names all three programs.
names_programs() {
  local f p
  for f in "$@"; do
    for p in zarnic hvadump zarnic-export; do
      grep -qE "(^|[^[:alnum:]_-])$p([^[:alnum:]_-]|\$)" "$f" || fail "$f does not name $p"
    done
  done
}

# try_notes NOTES DIR [RUNNER...]: every command in NOTES (a line indented by
# exactly two spaces that starts with a program of the release) run in a copy
# of DIR as a user would type it, with the
# program's words first resolved in DIR (or by PATH when they name no folder);
# each must succeed with nothing on standard error. Prints how many ran.
try_notes() {
  local notes=$1 from=$2 n=0 line words program
  shift 2
  local dir
  dir=$(mktemp -d "$work/notes.XXXXXX")
  cp -R "$from/." "$dir/"
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in "  "[!\ ]*) ;; *) continue ;; esac
    read -ra words <<<"$line"
    program=${words[0]}
    case ${program%.exe} in *zarnic | *hvadump | *zarnic-export) ;; *) continue ;; esac
    case $program in
      */* | *\\*) program=$dir/${program//\\//} ;;
      *) program=$(command -v "$program") || fail "$notes: $program is not on PATH" ;;
    esac
    n=$((n + 1))
    (cd "$dir" && "$@" "$program" "${words[@]:1}" >"$work/notes.out" 2>"$work/notes.err" </dev/null) \
      || { cat "$work/notes.err" >&2; fail "$notes: \"${line# }\" failed"; }
    [ ! -s "$work/notes.err" ] || { cat "$work/notes.err" >&2; fail "$notes: \"${line# }\" printed messages"; }
  done <"$notes"
  [ $n -gt 0 ] || fail "$notes names no command"
  echo "${notes#"$work"/unpacked/}: its $n commands work as written"
}

# relative_links MARKDOWN: the targets of its links and pictures that are
# files beside it, not addresses nor places in the same page.
relative_links() {
  perl -ne 'while (/\]\(([^)\s#]+)[^)]*\)/g) { print "$1\n" unless $1 =~ /^[a-z]+:/ }' "$1" | sort -u
}

# single_spaced HTML PAGE.1: every example of the page is one <pre> block in
# the HTML with as many lines as the page gives it, and none holds a <br/>;
# no heading is a link; the file carries its own stylesheet.
single_spaced() {
  perl -0777 -e '
    my ($html, $roff) = map { local $/; open my $f, "<", $_ or die "$_: $!\n"; <$f> } @ARGV;
    my @pre = $html =~ m{<pre>(.*?)</pre>}gs;
    my @ex = $roff =~ m{^\.EX\n(.*?)^\.EE\n}gms;
    die "$ARGV[0]: ", scalar @pre, " <pre> blocks for ", scalar @ex, " examples\n" unless @pre == @ex && @ex;
    for my $i (0 .. $#ex) {
      die "$ARGV[0]: example ", $i + 1, " holds a <br/>\n" if $pre[$i] =~ /<br/;
      my ($want, $got) = (scalar(() = $ex[$i] =~ /\n/g), scalar(() = $pre[$i] =~ /\n/g));
      die "$ARGV[0]: example ", $i + 1, " has $got lines, the page $want\n" unless $want == $got;
    }
    die "$ARGV[0]: a heading is a link\n" if $html =~ m{<h[1-6][^>]*>(?:(?!</h).)*<a\b}s;
    die "$ARGV[0]: no stylesheet of its own\n" unless $html =~ m{<style>.*max-width.*</style>}s;
    print scalar @ex, "\n";
  ' "$1" "$2"
}

# same_glb NAME FILE: FILE is the .glb that the native zarnic-export writes
# for the sample model.
same_glb() {
  [ -f "$work/native-example.glb" ] \
    || (cd "$work/sample" && "$native/export/zarnic-export" tank.vxl "$work/native-example.glb" >/dev/null) \
    || fail "the native zarnic-export failed on the sample"
  cmp -s "$work/native-example.glb" "$2" || fail "$1: the example's .glb is not zarnic-export's"
}

# example_against NAME PREFIX [LIBDIR]: examples/sections.c built against the
# library under PREFIX as a user builds it: with CMake's find_package, with
# pkg-config's flags and the shared library, and with the static library;
# each run on the sample writes zarnic-export's .glb. LIBDIR, where given,
# is where the program finds the shared library when it runs.
example_against() {
  local name=$1 prefix=$2 dir=$work/example/$1 flags how
  mkdir -p "$dir"
  cmake -S examples -B "$dir/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    >"$dir/cmake.log" 2>&1 && cmake --build "$dir/by-cmake" >>"$dir/cmake.log" 2>&1 \
    || { cat "$dir/cmake.log"; fail "$name: the example does not build with find_package(zarnic)"; }
  mv "$dir/by-cmake/sections" "$dir/by-cmake-sections"
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs zarnic) \
    || fail "$name: pkg-config finds no zarnic"
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c99 -Wall -Wextra -Werror -o "$dir/by-pkg-config-sections" examples/sections.c $flags \
    || fail "$name: the example does not build with pkg-config's flags: $flags"
  # The static library by name, with what pkg-config says it needs besides.
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --libs-only-l --static zarnic | sed 's/-lzarnic\b//')
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Werror -o "$dir/static-sections" examples/sections.c \
     -I"$prefix/include" "$prefix/lib/libzarnic.a" $flags \
    || fail "$name: the example does not build with libzarnic.a and $flags"
  ! objdump -p "$dir/static-sections" | grep -q 'NEEDED.*libzarnic' || fail "$name: the static example needs libzarnic.so"
  for how in by-cmake by-pkg-config static; do
    (cd "$work/sample" && LD_LIBRARY_PATH=${3:-} "$dir/$how-sections" tank.vxl "$dir/$how.glb" >"$dir/$how.out") \
      || fail "$name: the example built $how failed"
    same_glb "$name ($how)" "$dir/$how.glb"
  done
  echo "$name: the example, built with find_package, pkg-config and the static library, writes zarnic-export's .glb"
}

# example_32bit NAME DIR: the example built by the 32-bit cross compiler
# against the library of the archive unpacked in DIR, with pkg-config's flags
# and with the static library, and run under qemu-i386: each writes the
# native zarnic-export's .glb.
example_32bit() {
  local name=$1 prefix=$2 dir=$work/example/$1 flags how
  mkdir -p "$dir"
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs zarnic) || fail "$name: pkg-config finds no zarnic"
  # shellcheck disable=SC2086
  i686-linux-gnu-gcc -std=c99 -Wall -Wextra -Werror -o "$dir/shared-sections" examples/sections.c $flags \
    || fail "$name: the example does not build with pkg-config's flags: $flags"
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --libs-only-l --static zarnic | sed 's/-lzarnic\b//')
  # shellcheck disable=SC2086
  i686-linux-gnu-gcc -std=c99 -Wall -Wextra -Werror -o "$dir/static-sections" examples/sections.c \
     -I"$prefix/include" "$prefix/lib/libzarnic.a" $flags \
    || fail "$name: the example does not build with libzarnic.a and $flags"
  for how in shared static; do
    (cd "$work/sample" && LD_LIBRARY_PATH=$prefix/lib qemu-i386 -L /usr/i686-linux-gnu "$dir/$how-sections" \
       tank.vxl "$dir/$how.glb" >"$dir/$how.out") || fail "$name: the example built $how failed"
    same_glb "$name ($how)" "$dir/$how.glb"
  done
  echo "$name: the example, built with pkg-config and with the static library, writes zarnic-export's .glb"
}

run_cases native "$native/zarnic/zarnic" "$native/hvadump/hvadump" "$native/export/zarnic-export"

for arch in x86_64 i686; do
  name=zarnic-$version-$arch-linux
  step "$name.tar.gz"
  dir=$(unpack "$name.tar.gz")
  entries "$dir" >"$work/found"
  diff -u - "$work/found" <<LIST || fail "$name.tar.gz does not hold exactly the files it should"
$name
$name/LICENSE
$name/README.txt
$name/bin
$name/bin/hvadump
$name/bin/zarnic
$name/bin/zarnic-export
$name/include
$name/include/zarnic.h
$name/lib
$name/lib/cmake
$name/lib/cmake/zarnic
$name/lib/cmake/zarnic/zarnicConfig.cmake
$name/lib/cmake/zarnic/zarnicConfigVersion.cmake
$name/lib/cmake/zarnic/zarnicTargets-release.cmake
$name/lib/cmake/zarnic/zarnicTargets.cmake
$name/lib/libzarnic.a
$name/lib/libzarnic.so
$name/lib/libzarnic.so.1
$name/lib/libzarnic.so.$version
$name/lib/pkgconfig
$name/lib/pkgconfig/zarnic.pc
$name/sample
$name/sample/README.txt
$name/sample/tank.hva
$name/sample/tank.vxl
$name/share
$name/share/man
$name/share/man/man1
$name/share/man/man1/hvadump.1
$name/share/man/man1/zarnic-export.1
$name/share/man/man1/zarnic.1
$name/share/man/man3
$name/share/man/man3/zarnic.3
LIST
  same_sample "$dir/$name/sample"
  cmp -s LICENSE "$dir/$name/LICENSE" || fail "$name: LICENSE is not the checkout's"
  # The README is the user's: what the archive holds, how to run the
  # programs and read their pages, where the sample is.
  names_programs "$dir/$name/README.txt" "$dir/$name/sample/README.txt"
  for words in "zarnic, hvadump and zarnic-export $version for" 'What is in this folder' 'bin/zarnic sample/tank.vxl' \
               'man -l share/man/man1/zarnic.1' 'sample/README.txt' 'cp -R bin share ~/.local/' 'include/, lib/'; do
    grep -qF -- "$words" "$dir/$name/README.txt" || fail "$name: README.txt does not say \"$words\""
  done
  ! grep -n 'cmake --\|build/\|\.ci/' "$dir/$name/README.txt" || fail "$name: README.txt speaks of the checkout"
  file "$dir/$name/bin/"* | grep -v 'statically linked\|static-pie linked' \
    && fail "$name: a program is not linked statically"
  no_build_path "$dir/$name/bin/"* "$dir/$name/lib/libzarnic.a" "$dir/$name/lib/libzarnic.so.$version"
  [ "$(readlink "$dir/$name/lib/libzarnic.so")" = libzarnic.so.1 ] \
    && [ "$(readlink "$dir/$name/lib/libzarnic.so.1")" = "libzarnic.so.$version" ] \
    || fail "$name: lib/libzarnic.so does not lead to libzarnic.so.1 and on to libzarnic.so.$version"
  objdump -p "$dir/$name/lib/libzarnic.so.$version" | grep -q 'SONAME *libzarnic\.so\.1$' \
    || fail "$name: libzarnic.so.$version has no SONAME libzarnic.so.1"
  # Only the C library is needed (with its loader, for thread-local data):
  # the C++ runtime is inside.
  objdump -p "$dir/$name/lib/libzarnic.so.$version" | sed -n 's/^ *NEEDED *//p' \
    | grep -vx 'libc\.so\.6\|libm\.so\.6\|ld-linux\(-x86-64\)\?\.so\.2' \
    && fail "$name: libzarnic.so.$version needs more than the C library"
  sh man/lint_page.sh "$dir/$name/share/man/man3/zarnic.3" >/dev/null
  if [ "$arch" = x86_64 ]; then
    example_against "$name" "$dir/$name" "$dir/$name/lib"
  else
    example_32bit "$name" "$dir/$name"
  fi
  for page in zarnic hvadump zarnic-export; do
    grep -q "^\.TH .* \"zarnic $version\"" "$dir/$name/share/man/man1/$page.1" \
      || fail "$name: $page.1 does not name version $version in its footer"
    sh man/lint_page.sh "$dir/$name/share/man/man1/$page.1" >/dev/null
  done
  run_cases "$arch" "$dir/$name/bin/zarnic" "$dir/$name/bin/hvadump" "$dir/$name/bin/zarnic-export"
  compare "$arch"
  try_notes "$dir/$name/README.txt" "$dir/$name"
  try_notes "$dir/$name/sample/README.txt" "$dir/$name"
done

name=zarnic-$version-x86_64-windows
step "$name.zip"
dir=$(unpack "$name.zip")
entries "$dir" >"$work/found"
diff -u - "$work/found" <<LIST || fail "$name.zip does not hold exactly the files it should"
$name
$name/LICENSE
$name/README.txt
$name/hvadump.exe
$name/hvadump.html
$name/libzarnic.dll.a
$name/sample
$name/sample/README.txt
$name/sample/tank.hva
$name/sample/tank.vxl
$name/zarnic-export.exe
$name/zarnic-export.html
$name/zarnic.dll
$name/zarnic.exe
$name/zarnic.h
$name/zarnic.html
LIST
no_build_path "$dir/$name/"*.exe "$dir/$name/zarnic.dll"
# The DLL gives the interface's names alone, and needs no DLL beside it.
x86_64-w64-mingw32-objdump -p "$dir/$name/zarnic.dll" >"$work/dll.txt"
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/dll.txt" | sed -n 's/^\s*\[ *[0-9]*\] //p' >"$work/dll-names.txt"
[ -s "$work/dll-names.txt" ] || fail "$name: zarnic.dll exports nothing"
grep -v '^zarnic_' "$work/dll-names.txt" && fail "$name: zarnic.dll exports names besides zarnic_"
sed -n 's/^\s*DLL Name: //p' "$work/dll.txt" | grep -iv '^\(KERNEL32\|msvcrt\|api-ms-win-.*\|USER32\|ADVAPI32\)\.dll$' \
  && fail "$name: zarnic.dll needs a DLL that Windows does not bring"
# A program built against the zip's header and import library, run beside
# the DLL.
mkdir -p "$work/example/windows"
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I"$dir/$name" -o "$dir/$name/sections.exe" \
  examples/sections.c "$dir/$name/libzarnic.dll.a" || fail "$name: the example does not build with the import library"
same_sample "$dir/$name/sample"
names_programs "$dir/$name/README.txt" "$dir/$name/sample/README.txt"
for page in zarnic hvadump zarnic-export; do
  grep -q "zarnic $version" "$dir/$name/$page.html" || fail "$name: $page.html does not name version $version"
  examples=$(single_spaced "$dir/$name/$page.html" "$native/man/$page.1") || fail "$name: $page.html is not as it should be"
  echo "$page.html: $examples examples, each single-spaced in one <pre>; headings are text; a stylesheet of its own"
done
# The Windows README: every line ends in "\r\n", and it says how to open a
# terminal, type the commands, add the folder to PATH, and why a double click
# shows nothing.
for f in README.txt sample/README.txt; do
  perl -ne 'exit 1 unless /\r\n\z/' "$dir/$name/$f" || fail "$name: $f has a line that does not end in \\r\\n"
done
for words in 'Double-clicking zarnic.exe' 'Opening a terminal in this folder' 'type  cmd  and press' \
             'Open in Terminal' 'add this folder to your PATH' 'Edit environment variables for your account' \
             '.\zarnic.exe sample\tank.vxl' 'zarnic.html' 'What is in this folder' 'sample\README.txt'; do
  grep -qF -- "$words" "$dir/$name/README.txt" || fail "$name: README.txt does not say \"$words\""
done
# wine keeps its state in a prefix of its own, made once and kept for the next run.
wine=$(wine64_program) || fail "no wine64 to run the Windows programs"
export WINEPREFIX=$src/build/release-wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
prepare_wine_prefix "$wine" "$WINEPREFIX" || fail "wine could not set up $WINEPREFIX"
# One server for every run below, so that no start of wine races another's.
keep_wine_server "$wine" "$WINEPREFIX" || fail "cannot start a wine server for $WINEPREFIX"
run_cases windows "$dir/$name/zarnic.exe" "$dir/$name/hvadump.exe" "$dir/$name/zarnic-export.exe" "$wine"
compare windows crlf
try_notes "$dir/$name/README.txt" "$dir/$name" "$wine"
try_notes "$dir/$name/sample/README.txt" "$dir/$name" "$wine"
(cd "$work/sample" && "$wine" "$dir/$name/sections.exe" tank.vxl "$work/example/windows/sections.glb" >/dev/null) \
  || fail "$name: the example, built against zarnic.dll, failed"
same_glb "$name" "$work/example/windows/sections.glb"
rm "$dir/$name/sections.exe"
echo "$name: the example, built against zarnic.dll's import library, writes zarnic-export's .glb"
stop_wine_server "$wine" "$WINEPREFIX"
wine=

debs=("${deb_packages[@]/%/_$version-1_amd64.deb}")
step "${debs[*]}"
# The programs' package: the programs, their pages, and the documents with
# the sample and its notes among them.
dpkg-deb --fsys-tarfile "$out/${debs[0]}" | tar -t | sed 's|^\./||; s|/$||' | grep . | sort >"$work/found"
diff -u - "$work/found" <<LIST || fail "${debs[0]} does not hold exactly the files it should"
usr
usr/bin
usr/bin/hvadump
usr/bin/zarnic
usr/bin/zarnic-export
usr/share
usr/share/doc
usr/share/doc/zarnic
usr/share/doc/zarnic/changelog.Debian.gz
usr/share/doc/zarnic/changelog.gz
usr/share/doc/zarnic/copyright
usr/share/doc/zarnic/examples
usr/share/doc/zarnic/examples/README.txt
usr/share/doc/zarnic/examples/tank.hva
usr/share/doc/zarnic/examples/tank.vxl
usr/share/man
usr/share/man/man1
usr/share/man/man1/hvadump.1.gz
usr/share/man/man1/zarnic-export.1.gz
usr/share/man/man1/zarnic.1.gz
LIST
dpkg -i "${debs[@]/#/$out/}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i ${debs[*]}"; }
deb_installed=1
page=$(man -w zarnic) || fail "man -w zarnic finds no page after dpkg -i"
[ "$page" = /usr/share/man/man1/zarnic.1.gz ] || fail "man -w zarnic gives $page"
for page in hvadump zarnic-export; do
  man -w $page >/dev/null || fail "man -w $page finds no page after dpkg -i"
done
page=$(man -w 3 zarnic) || fail "man -w 3 zarnic finds no page after dpkg -i"
[ "$page" = /usr/share/man/man3/zarnic.3.gz ] || fail "man -w 3 zarnic gives $page"
run_cases deb /usr/bin/zarnic /usr/bin/hvadump /usr/bin/zarnic-export
compare deb
same_sample /usr/share/doc/zarnic/examples
zcat /usr/share/doc/zarnic/changelog.gz >"$work/changelog"
names_programs "$work/changelog" /usr/share/doc/zarnic/examples/README.txt
try_notes /usr/share/doc/zarnic/examples/README.txt /usr/share/doc/zarnic/examples
example_against deb /usr
lintian --allow-root --fail-on error "${debs[@]/#/$out/}" || fail "lintian reports errors for ${debs[*]}"
dpkg -r libzarnic-dev libzarnic1 zarnic >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r ${deb_packages[*]}"; }
deb_installed=0
for f in /usr/bin/zarnic /usr/bin/zarnic-export /usr/share/man/man1/zarnic.1.gz /usr/include/zarnic.h \
         /usr/lib/libzarnic.so.1 /usr/lib/libzarnic.a /usr/share/man/man3/zarnic.3.gz; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "dpkg -r left $f"
done
echo "installed, run, found by man -w, the library built against, removed"

# npm_api TGZ: the package as a project uses its API, installed into a
# fresh folder and imported by name: the README's example, run there on the
# sample, writes the native programs' files, and no import reaches the
# commands' files.
npm_api() {
  local project=$work/npm-project f
  mkdir "$project"
  (cd "$project" && npm install --offline --no-audit --no-fund --cache "$work/npm-cache" "$1") \
    >"$work/npm-api.log" 2>&1 || { cat "$work/npm-api.log"; fail "npm install $1 into an empty folder"; }
  cp "$work/sample/tank.vxl" "$project/"
  perl -ne 'print if /^```js$/ .. /^```$/ and !/^```/' "$project/node_modules/zarnic/README.md" >"$project/example.mjs"
  grep -q "from 'zarnic'" "$project/example.mjs" || fail "the package's README shows no import of the API"
  (cd "$project" && node example.mjs >"$work/npm-api.log" 2>&1) \
    || { cat "$work/npm-api.log"; fail "the README's example of the API fails in a fresh folder"; }
  (cd "$work" && "$native/export/zarnic-export" sample/tank.vxl native-tank.glb >/dev/null \
     && "$native/export/zarnic-export" 2 sample/tank.vxl native-crate.vox >/dev/null \
     && "$native/zarnic/zarnic" -b 2 sample/tank.vxl native-crate.bmp >/dev/null) \
    || fail "the native programs failed on the sample"
  for f in tank.glb crate.vox crate.bmp; do
    cmp -s "$work/native-$f" "$project/$f" || fail "the README's example writes another $f than the native programs"
  done
  (cd "$project" && node -e '
    const types = require("zarnic/package.json").types;
    require("fs").accessSync(require.resolve("zarnic/package.json").replace(/package\.json$/, types));
    for (const name of ["zarnic/zarnic.js", "zarnic/hvadump.js", "zarnic/zarnic-export.js"]) {
      try { require.resolve(name); } catch (e) { if (e.code === "ERR_PACKAGE_PATH_NOT_EXPORTED") continue; throw e; }
      throw new Error(`${name} can be imported`);
    }
  ') || fail "the package's exports are not its API alone"
  echo "the API imports by name in a fresh folder; the README's example writes the native programs' files"
}

# The npm package and the page, which come from the web build.
web_files() {
  name=zarnic-$version.tgz
  step "$name"
  tar -tzf "$out/$name" | sort >"$work/found"
  { printf 'package/%s\n' LICENSE README.md package.json sample/README.txt sample/tank.hva sample/tank.vxl
    printf 'package/%s.js\n' "${node_programs[@]}"
    printf 'package/%s\n' index.mjs index.d.ts libzarnic.mjs
    printf 'package/man/%s.1\n' "${node_programs[@]}"; } | sort | diff -u - "$work/found" \
    || fail "$name does not hold exactly the files it should"
  mkdir "$work/npm-package"
  tar -C "$work/npm-package" -xzf "$out/$name"
  same_sample "$work/npm-package/package/sample"
  names_programs "$work/npm-package/package/README.md" "$work/npm-package/package/sample/README.txt"
  node -e '
    const p = require(process.argv[1]);
    const want = process.argv.slice(2).map((page) => `man/${page}.1`);
    if (JSON.stringify(p.man) !== JSON.stringify(want)) throw new Error(`"man" is ${JSON.stringify(p.man)}`);
  ' "$work/npm-package/package/package.json" "${node_programs[@]}" || fail "$name: package.json does not name the manual pages"
  for page in "${node_programs[@]}"; do
    cmp -s "$native/man/$page.1" "$work/npm-package/package/man/$page.1" || fail "$name: man/$page.1 is not the built page"
  done
  # The README begins with the command that installs the package, and says
  # which names cannot reach the commands.
  [ "$(grep -m 1 -v '^\(#.*\|```.*\|\)$' "$work/npm-package/package/README.md")" = \
    "npm install -g --prefix ~/.local ./zarnic-$version.tgz    # zarnic, hvadump and zarnic-export in ~/.local/bin, their pages for man" ] \
    || fail "$name: README.md does not begin with npm install"
  grep -q 'arguments as UTF-8' "$work/npm-package/package/README.md" || fail "$name: README.md does not say that names arrive as UTF-8"
  [ -z "$(relative_links "$work/npm-package/package/README.md")" ] || fail "$name: README.md links to files"
  # As a user installs it, into a prefix of its own, with nothing to fetch.
  npm install -g --prefix "$work/npm" --offline --no-audit --no-fund --cache "$work/npm-cache" \
    "$out/$name" >"$work/npm.log" 2>&1 || { cat "$work/npm.log"; fail "npm install -g $name"; }
  no_build_path "${node_programs[@]/#/$work/npm/bin/}"
  npm_export=
  [[ " ${node_programs[*]} " == *" zarnic-export "* ]] && npm_export=$work/npm/bin/zarnic-export
  run_cases npm "$work/npm/bin/zarnic" "$work/npm/bin/hvadump" "$npm_export"
  run_cases native-for-npm "$native/zarnic/zarnic" "$native/hvadump/hvadump" "${npm_export:+$native/export/zarnic-export}"
  compare npm '' native-for-npm
  # npm links the pages named in package.json where man looks beside bin/.
  for page in "${node_programs[@]}"; do
    found=$(MANPATH=$work/npm/share/man man -w "$page") || fail "man finds no $page page after npm install -g"
    # npm links the page there; man names the file the link leads to.
    [ -e "$work/npm/share/man/man1/$page.1" ] || fail "npm install -g put no $page.1 in share/man/man1"
    [ "$(realpath "$found")" = "$(realpath "$work/npm/share/man/man1/$page.1")" ] || fail "man -w $page gives $found"
  done
  echo "man -w finds both pages of the global install"
  PATH=$work/npm/bin:$PATH try_notes "$work/npm/lib/node_modules/zarnic/sample/README.txt" \
    "$work/npm/lib/node_modules/zarnic/sample"
  npm_api "$out/$name"

  name=zarnic-$version-web
  step "$name.zip"
  dir=$(unpack "$name.zip")
  [ -f "$dir/$name/index.html" ] || fail "$name.zip has no $name/index.html"
  # The page as built, and beside it what a user without the programs needs:
  # the sample, the manuals, the README and the LICENSE.
  entries "$dir" >"$work/found"
  { echo "$name"; entries "$src/build/release/web/site" | sed "s|^|$name/|"
    printf "$name/%s\n" LICENSE README.txt manual manual/hvadump.html manual/zarnic-export.html manual/zarnic.html \
                         sample sample/README.txt sample/tank.hva sample/tank.vxl; } | sort | diff -u - "$work/found" \
    || fail "$name.zip does not hold exactly the files it should"
  (cd "$src/build/release/web/site" && find . -type f) | while read -r f; do
    cmp -s "$src/build/release/web/site/$f" "$dir/$name/$f" || fail "$name.zip: $f is not the page's as built"
  done
  ! grep -rlF "$src" "$dir/$name" || fail "these files of the page hold the build's path $src"
  same_sample "$dir/$name/sample"
  cmp -s LICENSE "$dir/$name/LICENSE" || fail "$name: LICENSE is not the checkout's"
  names_programs "$dir/$name/README.txt" "$dir/$name/sample/README.txt" "$dir/$name/index.html"
  for words in "zarnic, hvadump and zarnic-export $version in the browser" 'double-click index.html' 'file://' \
               'Nothing is uploaded' 'Open the sample' 'manual/' 'What is in this folder'; do
    grep -qF -- "$words" "$dir/$name/README.txt" || fail "$name: README.txt does not say \"$words\""
  done
  for page in zarnic hvadump zarnic-export; do
    grep -q "zarnic $version" "$dir/$name/manual/$page.html" || fail "$name: manual/$page.html does not name version $version"
    single_spaced "$dir/$name/manual/$page.html" "$native/man/$page.1" >/dev/null \
      || fail "$name: manual/$page.html is not as it should be"
  done
  echo "the page's folder as built, with the sample, its notes, the manuals, README.txt and LICENSE"
  # The page's own browser test, on the unpacked folder opened from file://.
  set +e
  node web/test/page.mjs --site "$dir/$name" \
    --native "$native/zarnic/zarnic" "$native/hvadump/hvadump" "$native/export/zarnic-export" \
    --make-inputs "$src/build/release/web/web/make_web_inputs" >"$work/page.log" 2>&1
  status=$?
  set -e
  case $status in
    0) echo "the unpacked page passes its browser test" ;;
    77) echo "NOTE: the unpacked page was not tried in a browser: $(tail -n 1 "$work/page.log")" ;;
    *) cat "$work/page.log" >&2; fail "the unpacked page fails its browser test" ;;
  esac
}
web_files

step "a second time, from a clone of HEAD in another folder"
second=$work/second/zarnic-again
git clone -q --no-checkout "$src" "$second"
git -C "$second" checkout -q --detach "$(git rev-parse HEAD)"
(cd "$second" && bash dist/release.sh >"$work/second.log" 2>&1) || { cat "$work/second.log"; fail "the second release.sh failed"; }
ls "$second/dist/out" | diff -u "$work/expected" - || fail "the second build made other files"
differ=()
for f in "${expected[@]}"; do
  cmp -s "$out/$f" "$second/dist/out/$f" || differ+=("$f")
done
[ ${#differ[@]} -eq 0 ] || fail "these differ between the two builds: ${differ[*]}"
echo "the two builds are identical: ${expected[*]}"

echo "release files checked in $((SECONDS - start)) s"
