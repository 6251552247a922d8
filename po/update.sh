#!/usr/bin/env bash
# Gathers every translatable text of the program into language.pot and
# merges it into each <language>.po (new texts arrive untranslated, vanished
# ones are kept as obsolete). Run after changing texts, then translate.
set -euo pipefail
cd "$(dirname "$0")/.."
find src -name '*.cpp' | sort > po/sources.txt
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=wxTRANSLATE --keyword=wxPLURAL:1,2 --keyword=translatable_plural:1,2 \
  --add-comments=TRANSLATORS: --no-location --sort-output --package-name="Norvane Photo Recovery" \
  --files-from=po/sources.txt --output=po/language.pot
rm po/sources.txt
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-fuzzy-matching --sort-output "$po" po/language.pot
done
