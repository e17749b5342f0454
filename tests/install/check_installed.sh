#!/bin/bash
# check_installed.sh PREFIX SOURCE [BUILD]: checks an installed tree (a moved `cmake --install`, or
# the Debian packages unpacked) and the programs built against it:
#  - the libraries have versioned names and sonames; programs, libraries and the plug-in find
#    ours through RPATHs relative to their own folder, never through the build tree;
#  - the installed headers include only installed headers, and nothing internal is installed;
#  - the installed command runs the sample report, and the installed designer (when installed,
#    or built in BUILD) loads its plug-in from the installed plug-in folder;
#  - the examples of examples/embed build against the installed package, with CMake and with
#    pkg-config, from the installed headers only, run, and their reports hold what they should.
set -euo pipefail

prefix=$(realpath "$1")
source=$(realpath "$2")
build=${3:+$(realpath "$3")}
work=$(mktemp -d "${TMPDIR:-/tmp}/brelix-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
lib=$prefix/lib

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# --- Libraries, sonames and RPATHs ------------------------------------------------------------

version=$(sed -n 's/^Version: //p' "$lib/pkgconfig/brelix.pc")
for name in BrelixPlatform BrelixRuntime; do
  real=$lib/lib$name.so.$version.0
  [[ -f $real && ! -L $real ]] || fail "lib$name.so.$version.0 is not installed"
  [[ $(readlink "$lib/lib$name.so.$version") == lib$name.so.$version.0 ]] || fail "lib$name.so.$version does not link to the library"
  [[ $(readlink "$lib/lib$name.so") == lib$name.so.$version ]] || fail "lib$name.so does not link to the soname"
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == lib$name.so.$version ]] || fail "lib$name has the soname '$soname'"
done

# Each installed ELF file: its RUNPATH, which must only name folders relative to $ORIGIN.
elf_files=("$prefix/bin/brelix" "$lib/libBrelixPlatform.so.$version.0" "$lib/libBrelixRuntime.so.$version.0")
designer=$prefix/bin/brelix-designer
plugin=$lib/brelix/plugins/libBrelixDesign.so
if [[ -e $designer || ( -n $build && -e $build/brelix-designer ) ]]; then
  [[ -x $designer ]] || fail "brelix-designer is not installed"
  [[ -f $plugin ]] || fail "the plug-in is not installed in lib/brelix/plugins"
  elf_files+=("$designer" "$plugin")
fi
for file in "${elf_files[@]}"; do
  [[ -f $file ]] || continue
  runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  IFS=: read -ra entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    [[ $entry == '$ORIGIN'* ]] || fail "${file#"$prefix"/} has the RPATH entry '$entry'"
  done
done
# Whatever the loader resolves for the installed programs comes from the moved tree or the system.
for file in "$prefix/bin/brelix" "${designer:-}"; do
  [[ -x $file ]] || continue
  if ldd "$file" | grep -E "not found${build:+|$build}" >&2; then fail "${file#"$prefix"/} resolves libraries outside the tree"; fi
done

# --- Headers and package files ----------------------------------------------------------------

include=$prefix/include/brelix
for header in $(cd "$include" && find . -name '*.h' | sort); do
  while read -r included; do
    [[ -f $include/$included ]] || fail "include/brelix/${header#./} includes $included, which is not installed"
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$include/$header")
done
for internal in runtime/BrelixTemplParser.h runtime/BrelixCopyMngr.h platform/design_registry.h xlsx; do
  [[ ! -e $include/$internal ]] || fail "include/brelix/$internal is installed"
done
if grep -rlE "$source${build:+|$build}" "$lib/cmake" "$lib/pkgconfig" >&2; then
  fail "the package files name the source or build tree"
fi

# --- The installed command and designer -------------------------------------------------------

# The sample form reads ../../build/sales.db from its folder.
sample=$work/sample
mkdir -p "$sample/examples/sales" "$sample/build"
cp "$source/examples/sales/sales.form" "$source/examples/sales/sales.xlsx" "$sample/examples/sales/"
sqlite3 -bail "$sample/build/sales.db" <"$source/examples/sales/sales.sql"
(env -u LD_LIBRARY_PATH "$prefix/bin/brelix" run "$sample/examples/sales/sales.form" -o "$work/sales.xlsx" \
  --set "Title=Installed" --no-progress >/dev/null && \
  "$source/tests/install/check_report.py" "$work/sales.xlsx" Report 'A1="Installed"' 'A3="East"') ||
  fail "the installed brelix command does not run the sample"

if [[ -x $designer ]]; then
  loaded=$(env -u BRELIX_DESIGN_PLUGINS -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen LD_DEBUG=files \
    "$designer" --quit-after-open "$sample/examples/sales/sales.form" 2>&1 | grep -c "calling init: $plugin" || true)
  [[ $loaded -ge 1 ]] || fail "the installed designer does not load $plugin"
fi

# --- The examples, built against the installed package ----------------------------------------

examples=$source/examples/embed
# With CMake: find_package(Brelix) from the prefix only.
cmake -S "$examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" -j 2 >/dev/null || fail "the examples do not build with CMake"
# With pkg-config: its flags only; the installed tree is moved, so the .pc file must find it.
mkdir -p "$work/pc"
export PKG_CONFIG_PATH=$lib/pkgconfig
pc_include=$(pkg-config --cflags-only-I brelix | sed 's/^-I//; s/ *$//')
[[ -d $pc_include && $(realpath "$pc_include") == "$(realpath "$include")" ]] ||
  fail "pkg-config names the headers in '$pc_include'"
for example in report_from_code report_from_form; do
  # shellcheck disable=SC2046
  c++ -std=c++20 $(pkg-config --cflags brelix) "$examples/$example.cpp" -o "$work/pc/$example" \
    $(pkg-config --libs brelix) -Wl,-rpath,"$lib" &
done
for job in $(jobs -p); do wait "$job" || fail "an example does not build with pkg-config"; done

for built in cmake pc; do
  out=$work/run-$built
  mkdir -p "$out"
  if env -u LD_LIBRARY_PATH "$work/$built/report_from_code" "$out" >"$out/stdout" 2>"$out/stderr"; then
    [[ $(cat "$out/stdout") == "$out/orders-report.xlsx" ]] || fail "report_from_code ($built) names '$(cat "$out/stdout")'"
    grep -q "^Orders: " "$out/stderr" || fail "report_from_code ($built) shows no progress"
    # Orders of at least 5 items (the parameter), the discount from OnGetFieldValue, the title
    # from the dictionary, totals as formulas with their results.
    "$source/tests/install/check_report.py" "$out/orders-report.xlsx" Orders \
      'A1="Orders of the week"' 'A3=1001' 'B3="Miller & Sons"' 'C3=12' 'D3=9.5' 'E3=5.7' \
      'A4=1003' 'E4=4.5' 'A5="Total"' 'C5="=SUM(C3:C4)"' 'C5~52' 'E5~10.2' '!Baker Ltd' ||
      fail "the report of report_from_code ($built)"
  else
    cat "$out/stderr" >&2
    fail "report_from_code ($built) failed"
  fi

  # The sample form with a parameter in its master query: dictionary field and parameter set.
  sed "s/' order by o.region, o.order_no')/' where o.region = :Region order by o.region, o.order_no')/" \
    "$sample/examples/sales/sales.form" >"$sample/examples/sales/north.form"
  if env -u LD_LIBRARY_PATH "$work/$built/report_from_form" "$sample/examples/sales/north.form" "$out/north.xlsx" \
      Title=North :Region=North >"$out/stdout" 2>"$out/stderr"; then
    "$source/tests/install/check_report.py" "$out/north.xlsx" Report 'A1="North"' 'A3="North"' \
      '!East' '!South' '!West' || fail "the report of report_from_form ($built)"
  else
    cat "$out/stderr" >&2
    fail "report_from_form ($built) failed"
  fi
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree, command, designer and examples: all checks passed"
