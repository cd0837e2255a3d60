#!/usr/bin/env bash
# Makes the release files of this checkout in dist/out/:
#
#   zarnic-VERSION-x86_64-linux.tar.gz   static programs, pages, sample, README.txt, LICENSE, and
#                                        the library: zarnic.h, libzarnic.so.1, libzarnic.a,
#                                        its pkg-config file, CMake package and page
#   zarnic-VERSION-i686-linux.tar.gz     the same for 32-bit x86 Linux
#   zarnic-VERSION-x86_64-windows.zip    the .exe files, the pages as HTML, sample, README.txt,
#                                        zarnic.dll, its import library and zarnic.h
#   zarnic_VERSION-1_amd64.deb           the Debian package of the programs, the sample in its examples
#   libzarnic1_VERSION-1_amd64.deb       the shared library
#   libzarnic-dev_VERSION-1_amd64.deb    what a C or C++ build needs of the library
#   zarnic-VERSION.tgz                   the npm package: the Node.js programs and the JavaScript API
#   zarnic-VERSION-web.zip               the web page's folder, manuals as HTML, sample, README.txt
#   SHA256SUMS
#
# The npm package and the web zip come from the web build. Every archive and
# the npm package carry the sample model and animation, made by the fixture
# builder of this checkout, with a few lines on what to run on them.
#
# Two runs on the same commit give the same bytes, wherever the checkout is:
# every time stamp is the commit's (SOURCE_DATE_EPOCH, unless already set),
# archive entries are sorted and owned by 0:0, gzip stores no name or time,
# and the compilers map the checkout's path to ".".
#
# usage: bash dist/release.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$src"

# The build's options, in one place so they follow the project's CMake:
# programs only, nothing of the tests.
release_options=(-DBUILD_TESTING=OFF -DZARNIC_STATIC=ON)
# Every program of the release: each one's binary and manual page go into
# every archive and the Debian package.
programs=(zarnic hvadump zarnic-export)
# The library's targets, built beside the programs for every system.
library_targets=(zarnic_static zarnic_shared)
# The programs of the npm package: those the web build makes for Node.js.
node_programs=(zarnic hvadump zarnic-export)
# The JavaScript API of the npm package, as the web build makes it in api/.
api_files=(index.mjs index.d.ts libzarnic.mjs)
# The Windows linker stamps each .exe with the time of the link (or with
# SOURCE_DATE_EPOCH, where its binutils read that) unless told not to.
windows_ldflags=-Wl,--no-insert-timestamp
deb_revision=1
# No one reads mail for the project yet; the package must name someone.
maintainer="The zarnic authors <zarnic@example.org>"

die() {
  echo "release: $*" >&2
  exit 1
}

needed=(git cmake ninja g++ i686-linux-gnu-g++ x86_64-w64-mingw32-g++-posix
        mandoc zip gzip tar dpkg-deb objdump emcc npm)
missing=()
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || die "missing: ${missing[*]}"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || die "not a git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH
# Zip stores local times, and sort and the tools' messages follow the locale.
export TZ=UTC LC_ALL=C
umask 022
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
# The compilers map the checkout's path to "." in what they write. The flags
# reach the compile commands as one string that a shell splits at spaces, so
# the path goes in single quotes (a quote inside it written as '\'').
quoted_src=${src//\'/\'\\\'\'}
map_flags="'-ffile-prefix-map=$quoted_src=.'"

work=$src/build/release
out=$src/dist/out
rm -rf "$work" "$out"
mkdir -p "$work/stage" "$out"

# Runs a command with its output in a log, shown only when it fails.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    die "failed: $*"
  fi
}

# build NAME PRESET [LDFLAGS]: the programs and the library of PRESET,
# configured in build/release/NAME and installed stripped, with the pages,
# into its prefix/.
build() {
  local name=$1 preset=$2 ldflags=${3:-} dir=$work/$1
  echo "building $name"
  quietly "$dir.configure.log" env CXXFLAGS="$map_flags" LDFLAGS="$ldflags" \
    cmake --preset "$preset" -B "$dir" "${release_options[@]}"
  quietly "$dir.build.log" cmake --build "$dir" -j "$jobs" --target "${programs[@]}" "${library_targets[@]}"
  quietly "$dir.install.log" cmake --install "$dir" --prefix "$dir/prefix" --strip
}

# Every file and folder below $1 gets the commit's time.
stamp() {
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

made() {
  echo "made dist/out/$1"
}

# tarball FOLDER: dist/out/FOLDER.tar.gz of build/release/stage/FOLDER.
tarball() {
  stamp "$work/stage/$1"
  tar -C "$work/stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
      --mtime="@$SOURCE_DATE_EPOCH" -cf - "$1" | gzip -9n >"$out/$1.tar.gz"
  made "$1.tar.gz"
}

# zipped FOLDER: dist/out/FOLDER.zip of build/release/stage/FOLDER, entries
# sorted, without the extra fields that hold owners and exact times.
zipped() {
  stamp "$work/stage/$1"
  (cd "$work/stage" && find "$1" | sort | zip -X -9 -q "$out/$1.zip" -@)
  made "$1.zip"
}

# The sample files, made by the fixture builder of the native build.
make_samples() {
  echo "making the sample"
  quietly "$work/sample.build.log" cmake --build "$work/x86_64" --target make_sample
  mkdir -p "$work/sample"
  quietly "$work/sample.log" "$work/x86_64/tests/fixture/make_sample" "$work/sample"
}

# sample_notes ZARNIC HVADUMP EXPORT AT WHERE: what to run on the sample: the
# commands of tests/fixture/sample_commands.txt, and what each does, typed as
# ZARNIC, HVADUMP and EXPORT (a program given as '' is left out) with the
# sample's files named as AT + name; WHERE says where to type them. Every line
# indented by exactly two spaces is a command, and check_release.sh runs each
# one.
sample_notes() {
  cat <<EOF
The sample
==========

tank.vxl is a small voxel model with two sections, a tank and a crate, and
tank.hva its animation over four frames. Both were made by the project's own
fixture builder when this release was made.

$5

EOF
  ZARNIC=$1 HVADUMP=$2 EXPORT=$3 AT=$4 awk '
    BEGIN { typed["zarnic"] = ENVIRON["ZARNIC"]; typed["hvadump"] = ENVIRON["HVADUMP"]
            typed["zarnic-export"] = ENVIRON["EXPORT"] }
    /^#/ { next }
    /^[^ \t]/ {
      if (!($1 in typed)) { print "sample_commands.txt: no such program: " $1 > "/dev/stderr"; exit 1 }
      shown = typed[$1] != ""
      if (!shown) next
      line = "  " typed[$1]
      for (i = 2; i <= NF; ++i) line = line " " ($i ~ /^tank\.(vxl|hva)$/ ? ENVIRON["AT"] $i : $i)
      print line
      next
    }
    shown { sub(/^[ \t]+/, ""); print "      " $0 }
  ' tests/fixture/sample_commands.txt
  cat <<EOF

The pictures are BMP files, which any image viewer opens.
EOF
}

# put_sample DIR ZARNIC HVADUMP EXPORT AT WHERE [crlf]: the sample files and
# their notes (sample_notes) in the folder DIR, with "\r\n" line ends if asked.
put_sample() {
  local dir=$1
  mkdir -p "$dir"
  install -m 644 "$work/sample/tank.vxl" "$work/sample/tank.hva" "$dir/"
  if [ "${7:-}" = crlf ]; then
    sample_notes "$2" "$3" "$4" "$5" "$6" | sed 's/$/\r/' >"$dir/README.txt"
  else
    sample_notes "$2" "$3" "$4" "$5" "$6" >"$dir/README.txt"
  fi
  chmod 644 "$dir/README.txt"
}

# user_readme TEMPLATE SYSTEM: the README.txt of a download, for its users,
# from TEMPLATE: the release's version and the system it is for filled in,
# and the title's underline as long as the title.
user_readme() {
  sed -e "s/@VERSION@/$version/g" -e "s/@SYSTEM@/$2/g" "$1" | awk '
    NR == 1 { title = $0 }
    NR == 2 && /^=+$/ { $0 = ""; for (i = 0; i < length(title); ++i) $0 = $0 "=" }
    { print }'
}

linux_archive() {
  local arch=$1 name=zarnic-$version-$1-linux
  local prefix=$work/$arch/prefix dir=$work/stage/$name p
  for p in "${programs[@]}"; do
    install -D -m 755 "$prefix/bin/$p" "$dir/bin/$p"
    install -D -m 644 "$prefix/share/man/man1/$p.1" "$dir/share/man/man1/$p.1"
  done
  # The library as installed: the header, the shared library with its links,
  # the static one, and the pkg-config and CMake files, which find the
  # folder from where they lie, wherever it is unpacked.
  mkdir -p "$dir/lib" "$dir/share/man/man3"
  cp -R "$prefix/include" "$dir/"
  cp -P "$prefix/lib/libzarnic.a" "$prefix/lib/"libzarnic.so* "$dir/lib/"
  cp -R "$prefix/lib/pkgconfig" "$prefix/lib/cmake" "$dir/lib/"
  install -m 644 "$prefix/share/man/man3/zarnic.3" "$dir/share/man/man3/"
  find "$dir/include" "$dir/lib" \( -type d -exec chmod 755 {} + \) -o \( -type f -exec chmod 644 {} + \)
  install -m 644 LICENSE "$dir/"
  local system="64-bit x86 Linux"
  [ "$arch" != i686 ] || system="32-bit x86 Linux"
  user_readme dist/linux/README.txt "$system" >"$dir/README.txt"
  chmod 644 "$dir/README.txt"
  put_sample "$dir/sample" bin/zarnic bin/hvadump bin/zarnic-export sample/ \
    "In a terminal, in the folder that holds this release's bin/ and sample/:"
  tarball "$name"
}

windows_archive() {
  local name=zarnic-$version-x86_64-windows
  local prefix=$work/windows/prefix dir=$work/stage/$name p
  mkdir -p "$dir"
  for p in "${programs[@]}"; do
    install -m 755 "$prefix/bin/$p.exe" "$dir/"
    # Windows has no man; a browser shows the pages.
    bash dist/manual_html.sh "$prefix/share/man/man1/$p.1" >"$dir/$p.html"
    chmod 644 "$dir/$p.html"
  done
  # The library: the DLL beside the programs, its import library for a
  # MinGW or clang link, and the header.
  install -m 644 "$prefix/bin/zarnic.dll" "$prefix/lib/libzarnic.dll.a" "$prefix/include/zarnic.h" "$dir/"
  install -m 644 LICENSE "$dir/"
  # Notepad and the other Windows programs expect "\r\n" line ends.
  sed 's/$/\r/' dist/windows/README.txt >"$dir/README.txt"
  chmod 644 "$dir/README.txt"
  put_sample "$dir/sample" '.\zarnic.exe' '.\hvadump.exe' '.\zarnic-export.exe' 'sample\' \
    "In a terminal, in the folder that holds zarnic.exe (README.txt there says how):" crlf
  zipped "$name"
}

# The machine-readable copyright file, made from LICENSE: its "Copyright (c)"
# line gives the holders, the rest is the license text.
deb_copyright() {
  local holders
  holders=$(sed -n 's/^Copyright (c) //p' LICENSE)
  [ -n "$holders" ] || die "LICENSE has no \"Copyright (c)\" line"
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zarnic

Files: *
Copyright: $holders
License: Expat

License: Expat
EOF
  sed -n '/^Permission is hereby granted/,$p' LICENSE | sed 's/^$/./; s/^/ /'
}

# deb_root PACKAGE: an empty tree for PACKAGE in build/release/deb/, with its
# copyright file and change logs in usr/share/doc/PACKAGE. Every package
# is built from the one source, zarnic, and shares its history.
deb_root() {
  local root=$work/deb/$1 doc=$work/deb/$1/usr/share/doc/$1 date
  date=$(date -R -d "@$SOURCE_DATE_EPOCH")
  mkdir -p "$doc" "$root/DEBIAN"
  deb_copyright >"$doc/copyright"
  gzip -9n <dist/changelog >"$doc/changelog.gz"
  # The package's own history: one entry per upstream release.
  gzip -9n >"$doc/changelog.Debian.gz" <<EOF
zarnic ($version-$deb_revision) unstable; urgency=medium

  * Package of zarnic $version.

 -- $maintainer  $date
EOF
  chmod 644 "$doc"/*
}

# deb_build PACKAGE: the .deb of the tree deb_root made and the caller
# filled, its control file the common fields followed by those on standard
# input.
deb_build() {
  local root=$work/deb/$1 size name=$1_$version-${deb_revision}_amd64.deb
  # Installed-Size as dpkg counts it: each file in KiB rounded up, one for
  # every other entry.
  size=$(cd "$root" && find usr \( -type f -printf '%s\n' \) -o -printf '0\n' \
         | awk '{ total += $1 > 0 ? int(($1 + 1023) / 1024) : 1 } END { print total }')
  {
    echo "Package: $1"
    [ "$1" = zarnic ] || echo "Source: zarnic"
    echo "Version: $version-$deb_revision"
    echo "Architecture: amd64"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    cat
  } >"$root/DEBIAN/control"
  (cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  chmod 644 "$root/DEBIAN"/*
  stamp "$root"
  quietly "$work/deb-$1.log" dpkg-deb --root-owner-group -Zxz --build "$root" "$out/$name"
  made "$name"
}

# The programs, the shared library, and what a build needs to use it, as
# three packages: a program's user needs no header, and the library's
# SONAME gives its package's name, so that a second major version could be
# installed beside the first.
debian_package() {
  local root prefix=$work/x86_64/prefix p shared glibc
  head -n 1 dist/changelog | grep -qx "zarnic $version" \
    || die "dist/changelog does not begin with an entry for zarnic $version"

  deb_root zarnic
  root=$work/deb/zarnic
  for p in "${programs[@]}"; do
    install -D -m 755 "$prefix/bin/$p" "$root/usr/bin/$p"
    install -D -m 644 "$prefix/share/man/man1/$p.1" "$root/usr/share/man/man1/$p.1"
    gzip -9n "$root/usr/share/man/man1/$p.1"
  done
  put_sample "$root/usr/share/doc/zarnic/examples" zarnic hvadump zarnic-export /usr/share/doc/zarnic/examples/ \
    "In a terminal, in any folder that you may write to:"
  find "$root/usr/share/doc/zarnic/examples" -type f -exec chmod 644 {} +
  deb_build zarnic <<EOF
Section: utils
Priority: optional
Description: voxel model and HVA animation file tools
 zarnic prints a report on a voxel model file, renders one of its sections
 to a 24-bit BMP picture, writes one section out as a file of its own,
 multiplies the bounding boxes of all sections by a factor, and joins two
 files into one. hvadump prints an HVA animation file: its header, the name
 of every section, and every section's matrix in every frame. zarnic-export
 writes a voxel model, or one section, as a glTF binary file, for 3D viewers,
 game engines and modelling programs, as STL for printing, PLY or OBJ, or as
 a .vox file, for voxel editors.
EOF

  # The library's file and its SONAME link, as the install made them.
  shared=$(basename "$(readlink -f "$prefix/lib/libzarnic.so")")
  deb_root libzarnic1
  root=$work/deb/libzarnic1
  install -D -m 644 "$prefix/lib/$shared" "$root/usr/lib/$shared"
  ln -s "$shared" "$root/usr/lib/libzarnic.so.1"
  # It needs the C library alone (the C++ runtime is inside it), at the
  # newest version of the symbols it takes.
  glibc=$(objdump -p "$root/usr/lib/$shared" | sed -n 's/^.*[[:space:]]GLIBC_\([0-9.]*\)$/\1/p' | sort -V | tail -n 1)
  [ -n "$glibc" ] || die "$shared names no version of the C library"
  echo "libzarnic 1 libzarnic1 (>= $version)" >"$root/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
  deb_build libzarnic1 <<EOF
Section: libs
Priority: optional
Depends: libc6 (>= $glibc)
Description: voxel model and HVA animation file library
 libzarnic reads voxel model files and HVA animation files from bytes in
 memory: a model's sections, their cells and the palette, an animation's
 names and matrices. It writes a section as a BMP picture or a .vox file,
 and a model as glTF binary, STL or PLY, byte for byte as the zarnic
 programs do. It prints nothing and may be called from several threads.
 .
 This package holds the shared library.
EOF

  deb_root libzarnic-dev
  root=$work/deb/libzarnic-dev
  install -D -m 644 "$prefix/include/zarnic.h" "$root/usr/include/zarnic.h"
  install -D -m 644 "$prefix/lib/libzarnic.a" "$root/usr/lib/libzarnic.a"
  ln -s libzarnic.so.1 "$root/usr/lib/libzarnic.so"
  install -D -m 644 "$prefix/lib/pkgconfig/zarnic.pc" "$root/usr/lib/pkgconfig/zarnic.pc"
  mkdir -p "$root/usr/lib/cmake/zarnic"
  install -m 644 "$prefix/lib/cmake/zarnic/"*.cmake "$root/usr/lib/cmake/zarnic/"
  install -D -m 644 "$prefix/share/man/man3/zarnic.3" "$root/usr/share/man/man3/zarnic.3"
  gzip -9n "$root/usr/share/man/man3/zarnic.3"
  deb_build libzarnic-dev <<EOF
Section: libdevel
Priority: optional
Depends: libzarnic1 (= $version-$deb_revision)
Description: voxel model and HVA animation file library (development files)
 libzarnic reads voxel model files and HVA animation files from bytes in
 memory, and writes a model's sections as pictures and 3D models, byte for
 byte as the zarnic programs do.
 .
 This package holds the header zarnic.h, the static library, the files for
 pkg-config and CMake's find_package(zarnic), and the manual page zarnic(3).
EOF
}

# The page and the Node.js programs, from the web preset. Its WebAssembly
# tree is configured during the build, so the flags go to both steps.
build_web() {
  local dir=$work/web
  local flags=(env CXXFLAGS="$map_flags" LDFLAGS=)
  echo "building web"
  quietly "$dir.configure.log" "${flags[@]}" cmake --preset web -B "$dir" "${release_options[@]}"
  quietly "$dir.build.log" "${flags[@]}" cmake --build "$dir" -j "$jobs"
}

# The npm package holds the single-file Node.js programs, which need nothing
# besides Node.js itself, their manual pages (for man after a global
# install), the JavaScript API (index.mjs, its declarations and the
# library's module) and the sample. The programs stay commands only: the
# package's exports name the API alone, so no import reaches a file that
# would run a command on its importer's arguments.
npm_package() {
  local dir=$work/stage/npm/package p bin='' man='' files=''
  mkdir -p "$dir"
  for p in "${api_files[@]}"; do
    [ -f "$work/web/api/$p" ] || die "the web build made no api/$p"
    install -m 644 "$work/web/api/$p" "$dir/$p"
  done
  for p in "${node_programs[@]}"; do
    [ -f "$work/web/$p.js" ] || die "the web build made no $p.js"
    # npm links each command to its file, which must name what runs it.
    {
      head -c 2 "$work/web/$p.js" | grep -q '^#!' || echo '#!/usr/bin/env node'
      cat "$work/web/$p.js"
    } >"$dir/$p.js"
    chmod 755 "$dir/$p.js"
    install -D -m 644 "$work/x86_64/prefix/share/man/man1/$p.1" "$dir/man/$p.1"
    bin+="${bin:+,}"$'\n'"    \"$p\": \"$p.js\""
    man+="${man:+,}"$'\n'"    \"man/$p.1\""
    files+=$'\n'"    \"$p.js\","
  done
  cat >"$dir/package.json" <<JSON
{
  "name": "zarnic",
  "version": "$version",
  "description": "Voxel model and HVA animation file tools: zarnic, hvadump and zarnic-export for Node.js, and a JavaScript API",
  "license": "MIT",
  "author": "The zarnic authors",
  "main": "index.mjs",
  "types": "index.d.ts",
  "exports": {
    ".": {
      "types": "./index.d.ts",
      "default": "./index.mjs"
    },
    "./package.json": "./package.json"
  },
  "bin": {$bin
  },
  "man": [$man
  ],
  "files": [$files
    "index.mjs",
    "index.d.ts",
    "libzarnic.mjs",
    "man",
    "sample"
  ]
}
JSON
  sed "s/@VERSION@/$version/g" dist/npm/README.md >"$dir/README.md"
  install -m 644 LICENSE "$dir/"
  chmod 644 "$dir/package.json" "$dir/README.md"
  put_sample "$dir/sample" zarnic hvadump zarnic-export '' \
    'In a terminal, after the install, in a copy of this folder that you may
write to, made with  cp -R ~/.local/lib/node_modules/zarnic/sample zarnic-sample
(or  cp -R "$(npm root -g)/zarnic/sample" zarnic-sample  after an install
without --prefix):'
  # npm gives every entry a fixed time of its own, and asks no registry here.
  (cd "$work/stage/npm" && quietly "$work/npm.log" npm pack ./package --pack-destination "$out" \
     --offline --ignore-scripts --cache "$work/npm-cache")
  [ -f "$out/zarnic-$version.tgz" ] || die "npm pack made no zarnic-$version.tgz"
  made "zarnic-$version.tgz"
}

web_archive() {
  local name=zarnic-$version-web
  [ -d "$work/web/site" ] || die "the web build made no site folder"
  local dir=$work/stage/$name p
  cp -R "$work/web/site" "$dir"
  # The page is all a browser-only user gets: the sample, the manuals as
  # HTML, and a README that says how to open it.
  mkdir "$dir/manual"
  for p in "${programs[@]}"; do
    bash dist/manual_html.sh "$work/x86_64/prefix/share/man/man1/$p.1" >"$dir/manual/$p.html"
  done
  install -m 644 LICENSE "$dir/"
  user_readme dist/web/README.txt "" >"$dir/README.txt"
  put_sample "$dir/sample" zarnic hvadump zarnic-export '' \
    'Open index.html and press "Open the sample": the page shows the report on
tank.vxl, a picture of each section, the model in 3D and the dump of tank.hva,
as the commands below print them, and its forms under "Convert" extract,
rescale and join. The commands themselves are for a terminal in this folder,
with the programs of the Linux, Windows or npm download:'
  find "$dir" \( -type d -exec chmod 755 {} + \) -o \( -type f -exec chmod 644 {} + \)
  zipped "$name"
}

build x86_64 default
# The one version, as project() in CMakeLists.txt gives it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/x86_64/CMakeCache.txt")
[ -n "$version" ] || die "CMakeLists.txt's project() gives no VERSION"
build i686 i686
build windows windows "$windows_ldflags"
make_samples

linux_archive x86_64
linux_archive i686
windows_archive
debian_package

build_web
npm_package
web_archive

(cd "$out" && sha256sum -- * >SHA256SUMS)
made SHA256SUMS
