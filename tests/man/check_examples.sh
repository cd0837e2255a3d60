#!/bin/sh
# Runs every example of a manual page on the sample and compares what the
# commands print with what the page shows.
#
# An example is an .EX block whose first line is a command, "$ " and the
# command in bold; the lines up to the next command are what it prints,
# standard output and error together, with the tab at the start of a report's
# lines shown as the page shows it, as 8 spaces. The page's examples run one
# after the other in one folder that holds the sample, tank.vxl and tank.hva,
# with the programs first on PATH, so an example may use the files an earlier
# one wrote, and "echo $?" the status of the command before it.
#
# usage: check_examples.sh PAGE.1 MAKE_SAMPLE PROGRAM...
set -eu
if [ $# -lt 3 ]; then
  echo "usage: check_examples.sh PAGE.1 MAKE_SAMPLE PROGRAM..." >&2
  exit 2
fi
page=$1
make_sample=$2
shift 2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"
for program in "$@"; do
  ln -s "$program" "$work/bin/$(basename "$program")"
done
"$make_sample" "$work/run" || fail "make_sample could not write the sample"

# The examples' text as a reader sees it, and their commands, one a line.
perl -e '
  my ($page, $shown, $commands) = @ARGV;
  open my $in, "<", $page or die "$page: $!\n";
  my $text = do { local $/; <$in> };
  open my $show, ">", $shown or die "$shown: $!\n";
  open my $run, ">", $commands or die "$commands: $!\n";
  my $examples = 0;
  while ($text =~ /^\.EX\n(.*?)^\.EE\n/gms) {
    my $block = $1;
    next unless $block =~ /\A\$ \\fB/;
    ++$examples;
    for my $line (split /\n/, $block) {
      $line =~ s/\\f[BIRP]//g;
      $line =~ s/\\-/-/g;
      $line =~ s/\\\(dq/"/g;
      $line =~ s/\\e/\\/g;
      die "$page: a roff escape this check does not read: $line\n" if $line =~ /\\/;
      print $show "$line\n";
      print $run substr($line, 2), "\n" if $line =~ /^\$ /;
    }
  }
  die "$page: no example\n" unless $examples;
' "$page" "$work/shown" "$work/commands"

# One shell runs them all, as a user types them: each command's line, then
# what it printed; the status of one is there for the next.
(
  cd "$work/run"
  PATH=$work/bin:$PATH
  export PATH
  status=0
  while IFS= read -r command; do
    printf '$ %s\n' "$command"
    set +e
    (exit $status)
    eval "$command" 2>&1 </dev/null
    status=$?
    set -e
  done <"$work/commands"
) | expand >"$work/printed"

if ! cmp -s "$work/shown" "$work/printed"; then
  diff -u "$work/shown" "$work/printed" | sed 's/^/    /' >&2 || true
  fail "$page: the examples print otherwise than the page shows (- page, + programs)"
fi
echo "$page: $(grep -c '^\$ ' "$work/shown") commands print what the page shows"
