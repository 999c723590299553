#!/bin/bash
# The shell completions, in a folder that holds a folder "dev" and a file
# "db.cvc": bash's driven through COMP_WORDS as bash fills them in ("=" a
# word of its own, as the default word breaks make it, and not), fish's
# through complete -C, zsh's read for its syntax. Each case gives the words
# (the last is the one completed) and the exact answer.
set -u
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir dev
touch db.cvc
failures=0
commands="convert diff export help import inspect latest merge remove rominfo show"

# shellcheck source=/dev/null
source "$tools/cvcdb.bash-completion"
bash_case() {  # words separated by "|", expected answer
  IFS='|' read -ra COMP_WORDS <<<"$1"
  [[ $1 == *"|" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _cvcdb
  local actual
  actual=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ *$//')
  if [ "$actual" != "$2" ]; then
    echo "bash: [$1]: [$actual], expected [$2]"
    failures=$((failures + 1))
  fi
}
while IFS=';' read -r words expected; do
  bash_case "$words" "$expected"
done <<EOF_CASES
cvcdb|;--help --root --version -V $commands
cvcdb|s;show
cvcdb|--root|dev|;--help --root --version -V $commands
cvcdb|--root|=|dev|;--help --root --version -V $commands
cvcdb|--root=dev|;--help --root --version -V $commands
cvcdb|--root|;dev
cvcdb|--root|=;dev
cvcdb|--root|=|d;dev
cvcdb|--root=d;--root=dev
cvcdb|show|;db.cvc dev
cvcdb|--root|=|dev|show|--j;--json
cvcdb|latest|--;--files-from --help --json --major --null --root
cvcdb|latest|0x10|--major|;
cvcdb|latest|0x10|--major|=|;
cvcdb|import|in.json|-o|;db.cvc dev
cvcdb|import|in.json|--output|=|d;db.cvc dev
cvcdb|inspect|-;--files-from --help --json --null --quiet --root --summary -0 -q -s
cvcdb|latest|0x10|--files-from|;db.cvc dev
cvcdb|merge|--;--dry-run --files-from --help --into --json --null --root --wait
cvcdb|convert|--w;--wait
cvcdb|import|in.json|--wait|;
cvcdb|help|l;latest
cvcdb|remove|0x10|;
cvcdb|remove|0x10|5|--into|;db.cvc dev
EOF_CASES

fish_case() {  # command line, expected answer
  local actual
  actual=$(fish -c "source '$tools/cvcdb.fish'; complete -C'$1'" | cut -f1 | LC_ALL=C sort |
    tr '\n' ' ' | sed 's/ *$//')
  if [ "$actual" != "$2" ]; then
    echo "fish: [$1]: [$actual], expected [$2]"
    failures=$((failures + 1))
  fi
}
while IFS=';' read -r line expected; do
  fish_case "$line" "$expected"
done <<EOF_CASES
cvcdb ;$commands
cvcdb --;--help --root --version
cvcdb --root ;dev/
cvcdb --root=d;--root=dev/
cvcdb show ;db.cvc dev/
cvcdb latest --;--files-from --help --json --major --null --root
cvcdb latest 0x10 --major ;
cvcdb inspect --;--files-from --help --json --null --quiet --root --summary
cvcdb merge in.cvc --d;--dry-run
cvcdb import in.json -o ;db.cvc dev/
cvcdb remove 0x10 ;
cvcdb merge in.cvc --w;--wait
cvcdb help l;latest
EOF_CASES

zsh -n "$tools/cvcdb.zsh-completion" || failures=$((failures + 1))
grep -q '^#compdef cvcdb$' "$tools/cvcdb.zsh-completion" || {
  echo "zsh: no #compdef line"
  failures=$((failures + 1))
}
[ "$failures" -eq 0 ]
