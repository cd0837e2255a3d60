#!/usr/bin/env bash
# Prints a manual page as one HTML file for readers without man: mandoc's
# HTML, with the examples single-spaced (mandoc breaks every indented line of
# an example once more with a <br/> inside <pre>), headings and tags that are
# plain text rather than links to themselves, no empty lines around the
# examples where the page indents them (.in), and a small stylesheet of our
# own in place of mandoc's, so the file reads well alone in any browser.
#
# usage: bash dist/manual_html.sh PAGE.1 >PAGE.html
set -euo pipefail
[ $# = 1 ] || { echo "usage: manual_html.sh PAGE.1" >&2; exit 2; }
page=$1

style=$(cat <<'CSS'
  <style>
    body { max-width: 48rem; margin: 0 auto; padding: 0.5rem 1rem 2rem;
      font-family: system-ui, -apple-system, "Segoe UI", sans-serif;
      line-height: 1.5; color: #1d2125; background: #fdfdfb; }
    table.head, table.foot { width: 100%; color: #666; font-size: 0.9rem; }
    td.head-vol { text-align: center; }
    td.head-rtitle, td.foot-os { text-align: right; }
    h1 { font-size: 1.15rem; letter-spacing: 0.04em; margin: 1.8rem 0 0.4rem;
      border-bottom: 1px solid #d5d2c8; }
    h2 { font-size: 1rem; margin: 1.3rem 0 0.3rem; }
    p { margin: 0.5rem 0; }
    pre, code { font-family: ui-monospace, "Cascadia Mono", Consolas, Menlo, "DejaVu Sans Mono", monospace; }
    pre { font-size: 0.88rem; line-height: 1.35; tab-size: 8; overflow-x: auto;
      margin: 0.5rem 0; padding: 0.5rem 0.75rem; background: #f1f1ec; border-radius: 0.25rem; }
    dl.Bl-tag > dt { margin-top: 0.8rem; }
    dl.Bl-tag > dd { margin-left: 2rem; }
    .Bd-indent { margin-left: 2rem; }
    table.tbl { border-collapse: collapse; margin: 0.5rem 0; }
    table.tbl td { padding: 0.1rem 1rem 0.1rem 0; vertical-align: top; }
  </style>
CSS
)

mandoc -T html "$page" | STYLE=$style perl -0777 -pe '
  s{<style>.*?</style>}{$ENV{STYLE}}s or die "mandoc gave no <style> to replace\n";
  s{(<pre\b.*?</pre>)}{ (my $block = $1) =~ s{\n?<br/>\n?}{\n}g; $block }gse;
  s{<p class="Pp">\s*<br/>\s*</p>\n?}{}g;
  s{</pre>\s*<br/>\n?}{</pre>\n}g;
  s{<a class="permalink" href="#[^"]*">(.*?)</a>}{$1}gs;
'
