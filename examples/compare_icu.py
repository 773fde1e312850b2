#!/usr/bin/python3
"""Checks the ready orders of examples/ against ICU (CLDR) and glibc's locales.

For each example folder it
  (a) compares every pair of the sequence's letters, and each expansion with the
      string it weighs as, as QUORDEX weighs them (its /KEYS output), with ICU's
      collator for the folder's locale, and
  (b) sorts a real word list of the language (capitals, hyphens and apostrophes
      kept) with QUORDEX's filter form and with ICU, and lists the neighbouring
      words of QUORDEX's output that ICU orders the other way, grouped by cause
      (the first element, as QUORDEX reads the words, where they differ);
      with --glibc it also counts those that glibc's locale orders the other way.
It ends with one line a folder: words compared, pairs differing, by cause.

Needs python3-icu (apt-get install python3-icu); the word lists come from Debian
packages named in WORD_LISTS (a folder whose list is missing is skipped, with the
package to install); --glibc needs locales-all.  It runs the programs of a build
folder (default: build/ beside examples/).  Nothing here is part of the tests.

  examples/compare_icu.py [--build DIR] [--glibc] [--shifted] [--examples N] [FOLDER ...]

--shifted compares with ICU's collation with punctuation shifted (the blank, the
hyphen and the apostrophe weigh nothing at the first three levels), which is
closer to orders that leave them out.
"""

import argparse
import collections
import functools
import itertools
import locale
import os
import subprocess
import sys
import unicodedata

try:
    import icu
except ImportError:
    sys.exit("compare_icu.py needs python3-icu: apt-get install python3-icu")

HERE = os.path.dirname(os.path.abspath(__file__))

# folder: (ICU locale, glibc locale)
LOCALES = {
    "catalan": ("ca", "ca_ES.UTF-8"),
    "croatian": ("hr", "hr_HR.UTF-8"),
    "czech": ("cs", "cs_CZ.UTF-8"),
    "danish": ("da", "da_DK.UTF-8"),
    "dutch": ("nl", "nl_NL.UTF-8"),
    "estonian": ("et", "et_EE.UTF-8"),
    "finnish": ("fi@collation=traditional", "fi_FI.UTF-8"),
    "finnish_mod": ("fi", "fi_FI.UTF-8"),
    "french": ("fr", "fr_FR.UTF-8"),
    "german": ("de", "de_DE.UTF-8"),
    "hungarian": ("hu", "hu_HU.UTF-8"),
    "icelandic": ("is", "is_IS.UTF-8"),
    "italian": ("it", "it_IT.UTF-8"),
    "latvian": ("lv", "lv_LV.UTF-8"),
    "lithuanian": ("lt", "lt_LT.UTF-8"),
    "norwegian": ("nb", "nb_NO.UTF-8"),
    "polish": ("pl", "pl_PL.UTF-8"),
    "portuguese": ("pt", "pt_PT.UTF-8"),
    "romanian": ("ro", "ro_RO.UTF-8"),
    "russian": ("ru", "ru_RU.UTF-8"),
    "slovak": ("sk", "sk_SK.UTF-8"),
    "spanish": ("es@collation=traditional", "es_ES.UTF-8"),
    "swedish": ("sv", "sv_SE.UTF-8"),
    "turkish": ("tr", "tr_TR.UTF-8"),
    "ukrainian": ("uk", "uk_UA.UTF-8"),
    "welsh": ("cy", "cy_GB.UTF-8"),
}

# folder: (Debian package, file); a hunspell .dic is read as its stems.
WORD_LISTS = {
    "catalan": ("wcatalan", "/usr/share/dict/catalan"),
    "croatian": ("hunspell-hr", "/usr/share/hunspell/hr_HR.dic"),
    "czech": ("hunspell-cs", "/usr/share/hunspell/cs_CZ.dic"),
    "danish": ("wdanish", "/usr/share/dict/danish"),
    "dutch": ("wdutch", "/usr/share/dict/dutch"),
    "french": ("wfrench", "/usr/share/dict/french"),
    "estonian": ("myspell-et", "/usr/share/hunspell/et_EE.dic"),
    "german": ("wngerman", "/usr/share/dict/ngerman"),
    "hungarian": ("hunspell-hu", "/usr/share/hunspell/hu_HU.dic"),
    "icelandic": ("hunspell-is", "/usr/share/hunspell/is_IS.dic"),
    "italian": ("witalian", "/usr/share/dict/italian"),
    "latvian": ("hunspell-lv", "/usr/share/hunspell/lv_LV.dic"),
    "lithuanian": ("hunspell-lt", "/usr/share/hunspell/lt_LT.dic"),
    "norwegian": ("wnorwegian", "/usr/share/dict/bokmaal"),
    "polish": ("wpolish", "/usr/share/dict/polish"),
    "portuguese": ("wportuguese", "/usr/share/dict/portuguese"),
    "romanian": ("hunspell-ro", "/usr/share/hunspell/ro_RO.dic"),
    "russian": ("hunspell-ru", "/usr/share/hunspell/ru_RU.dic"),
    "slovak": ("hunspell-sk", "/usr/share/hunspell/sk_SK.dic"),
    "spanish": ("wspanish", "/usr/share/dict/spanish"),
    "swedish": ("wswedish", "/usr/share/dict/swedish"),
    "turkish": ("hunspell-tr", "/usr/share/hunspell/tr_TR.dic"),
    "ukrainian": ("hunspell-uk", "/usr/share/hunspell/uk_UA.dic"),
}

# Letters that dictionaries file as two: a difference they cause is an expansion.
EXPANDING = set("ßæœÆŒ")

CAUSES = ["letters", "accents", "case", "case/accents", "punctuation", "expansion", "other"]


def read_dos_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8").split("\r\n")


def sequence_elements(seq_path, expansions=None):
    """The elements a sequence lists (not the ignored ones), in the file's order; with a dict
    `expansions`, each element that expands is entered in it with the string it weighs as."""
    elements, ignored, expanding = [], False, False
    for line in read_dos_lines(seq_path):
        if line.startswith("*"):
            continue
        for token in line.replace("[", " [ ").replace("]", " ] ").replace("{", " { ").replace("}", " } ").split(" "):
            # The elements of an expansion, between a lone "<" and ">", were listed before.
            if token in ("<", ">") or expanding:
                if expansions is not None and elements:
                    if token == "<" and not expanding:
                        expansions[elements[-1]] = ""
                    elif expanding and token not in ("<", ">"):
                        expansions[elements[-1]] += token
                expanding = (token == "<") or (expanding and token != ">")
                continue
            if token == "<nil>":
                ignored = True
            elif token in ("", "{", "}"):
                continue
            elif token == "[":
                continue
            elif token == "]":
                ignored = False
            elif not ignored and "<" not in token:
                elements.append(token)
    return elements


def quordex(build, ctl, lines, keys=False):
    """Sorts `lines` with the filter form; with keys, returns [(record number, key)]."""
    text = "".join(line + "\r\n" for line in lines).encode("utf-8")
    args = [os.path.join(build, "quordex"), "--control=" + ctl]
    if keys:
        args.append("--keys")
    run = subprocess.run(args, input=text, capture_output=True)
    if run.returncode != 0:
        sys.exit("quordex failed on %s: %s" % (ctl, run.stderr.decode("utf-8", "replace")))
    if not keys:
        return run.stdout.decode("utf-8").split("\r\n")[:-1]
    starts, position = {}, 0
    for number, line in enumerate(lines):
        starts[position] = number
        position += len(line.encode("utf-8")) + 2
    out, data, i = [], run.stdout, 0
    while i < len(data):
        offset = int.from_bytes(data[i:i + 4], "little")
        n = data[i + 4]
        out.append((starts[offset], data[i + 5:i + 5 + n]))
        i += 5 + n
    return out


def split_key(key):
    """A one-element key's levels: first, second and, in a three-level order, third."""
    if len(key) % 3 == 2 and len(key) > 2:
        n = (len(key) - 2) // 3
        if key[n] == 0 and key[2 * n + 1] == 0:
            return key[:n], key[n + 1:2 * n + 1], key[2 * n + 2:]
    if len(key) % 2 == 1 and key[(len(key) - 1) // 2] == 0:
        half = (len(key) - 1) // 2
        return key[:half], key[half + 1:]
    return key, b""


def icu_collators(name, shifted):
    loc = icu.Locale(name)
    levels = {}
    for level, strength in ((1, icu.Collator.PRIMARY), (2, icu.Collator.SECONDARY), (3, icu.Collator.TERTIARY)):
        c = icu.Collator.createInstance(loc)
        c.setStrength(strength)
        if shifted:
            c.setAttribute(icu.UCollAttribute.ALTERNATE_HANDLING, icu.UCollAttributeValue.SHIFTED)
        levels[level] = c
    return levels


def icu_relation(coll, a, b):
    """(sign, level) of ICU's comparison of a and b: level 1, 2 or 3, 0 if equal."""
    for level in (1, 2, 3):
        r = coll[level].compare(a, b)
        if r:
            return r, level
    return 0, 0


def letter_pairs(folder, build, coll, limit):
    ctl = os.path.join(HERE, folder, folder + ".ctl")
    expansions = {}
    elements = sequence_elements(os.path.join(HERE, folder, folder + ".seq"), expansions)
    # Each expansion is also weighed against the string it expands to (ß against ss).
    strings = [s for s in dict.fromkeys(expansions.values()) if s not in elements]
    keys = {(elements + strings)[n]: split_key(k) for n, k in quordex(build, ctl, elements + strings, keys=True)}
    differing = collections.Counter()
    shown = collections.defaultdict(list)
    pairs = [(a, b) for i, a in enumerate(elements) for b in elements[i + 1:]]
    for a, b in pairs + list(expansions.items()):
        ka, kb = keys[a], keys[b]
        q = (ka > kb) - (ka < kb)
        qlevel = 0 if q == 0 else next(n + 1 for n in range(len(ka)) if ka[n] != kb[n])
        r, level = icu_relation(coll, a, b)
        # Two levels hold ICU's second and third together.
        ilevel = level if len(ka) == 3 else min(level, 2)
        if q == r and qlevel == ilevel:
            continue
        la, lb = a.lower(), b.lower()
        if qlevel == 1 or ilevel == 1:
            cause = "letters"
        elif la == lb:
            cause = "case"
        elif a in expansions or b in expansions:
            cause = "expansion"
        elif la in keys and lb in keys and (keys[la] > keys[lb]) - (keys[la] < keys[lb]) == coll[3].compare(la, lb):
            cause = "case/accents"
        elif q == 0 or r == 0:
            cause = "equal here" if q == 0 else "equal in ICU"
        else:
            cause = "accents"
        differing[cause] += 1
        if len(shown[cause]) < limit:
            rel = lambda s, l: "=" if s == 0 else ("<" if s < 0 else ">") + str(l)
            shown[cause].append("%s %s %s (ICU %s)" % (a, rel(q, qlevel), b, rel(r, level)))
    return len(elements), differing, shown


def read_word_list(path):
    if path.endswith(".dic"):
        encoding = "utf-8"
        aff = path[:-4] + ".aff"
        if os.path.exists(aff):
            with open(aff, "rb") as f:
                for raw in f:
                    if raw.startswith(b"SET "):
                        encoding = raw[4:].decode("ascii").strip()
                        break
        with open(path, "rb") as f:
            lines = f.read().decode(encoding, "replace").splitlines()[1:]
        # A stem, then its affix flags after "/" and its morphological fields after a blank.
        words = [(line.split("/")[0].split() or [""])[0] for line in lines]
    else:
        with open(path, "rb") as f:
            raw = f.read()
        # Some of Debian's lists (bokmaal, swedish) are still ISO-8859-1.
        try:
            words = raw.decode("utf-8").splitlines()
        except UnicodeDecodeError:
            words = raw.decode("latin-1").splitlines()
    return sorted({unicodedata.normalize("NFC", w) for w in words if w and len(w) <= 60 and "\ufffd" not in w})


def read_elements(word, elements, longest):
    """The word read as QUORDEX reads it, the longest element first; a character no element
    begins with stands alone."""
    out, i = [], 0
    while i < len(word):
        n = next((n for n in range(min(longest, len(word) - i), 1, -1) if word[i:i + n] in elements), 1)
        out.append(word[i:i + n])
        i += n
    return out


def word_cause(a, b, coll, letter_key, read, expansions):
    """Why QUORDEX puts a before b where ICU puts b first."""
    if EXPANDING & (set(a) | set(b)):
        return "expansion", None
    # The elements and letters of each word, case kept (a third level weighs it); blanks,
    # hyphens, apostrophes and the other signs that no element holds are dropped.
    sa, sb = read(a), read(b)
    if (len("".join(sa)) < len(a) or len("".join(sb)) < len(b)) and coll[3].compare("".join(sa), "".join(sb)) <= 0:
        # Without blanks, hyphens and apostrophes ICU agrees, or finds them equal.
        return "punctuation", None
    # Element by element, so that a digraph or an expansion is one; past the end of the
    # shorter word, so that a letter left out at the end is found.
    for x, y in itertools.zip_longest(sa, sb, fillvalue=""):
        if x == y:
            continue
        label = "/".join(sorted(e.lower() for e in (x, y) if e))
        if x in expansions or y in expansions:
            return "expansion", label
        qx, qy = letter_key(x), letter_key(y)
        if coll[1].compare(x, y) != 0 or qx[0] != qy[0]:
            return "letters", label
    s2 = coll[2].compare(a, b)
    if s2 == 0:
        return "case", None
    la, lb = a.lower(), b.lower()
    if coll[2].compare(la, lb) == s2 and la != lb:
        return "case/accents", None
    for x, y in zip(sa, sb):
        if x.lower() != y.lower():
            return "accents", "/".join(sorted((x, y)))
    return "other", None


def compare_words(folder, build, coll, words, limit, glibc):
    ctl = os.path.join(HERE, folder, folder + ".ctl")
    key3 = coll[3].getSortKey
    in_icu_order = sorted(words, key=key3)
    out = quordex(build, ctl, in_icu_order)
    expansions = {}
    elements = sequence_elements(os.path.join(HERE, folder, folder + ".seq"), expansions)
    known = {elements[n]: split_key(k) for n, k in quordex(build, ctl, elements, keys=True)}
    letter_key = lambda c: known.get(c, (b"", b""))
    listed, longest = set(elements), max(map(len, elements))
    read = lambda w: [e for e in read_elements(w, listed, longest) if e in listed or e.isalnum()]
    singles = {e for e in elements if len(e) == 1}
    left_out = collections.Counter(c for w in words for c in w if c.isalnum() and c not in singles and
                                   not any(c in e for e in elements))
    causes = collections.Counter()
    pairs = collections.Counter()
    shown = collections.defaultdict(list)
    for a, b in zip(out, out[1:]):
        if coll[3].compare(a, b) > 0:
            cause, pair = word_cause(a, b, coll, letter_key, read, expansions)
            causes[cause] += 1
            label = cause + (" " + pair if pair else "")
            pairs[label] += 1
            if len(shown[label]) < limit:
                shown[label].append("%s < %s" % (a, b))
    glibc_pairs = None
    if glibc:
        try:
            locale.setlocale(locale.LC_COLLATE, glibc)
            glibc_pairs = sum(1 for a, b in zip(out, out[1:]) if locale.strcoll(a, b) > 0)
        except locale.Error:
            glibc_pairs = "-"
    return len(out), causes, pairs, shown, glibc_pairs, left_out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--glibc", action="store_true", help="also count the pairs glibc's locale orders the other way")
    parser.add_argument("--shifted", action="store_true",
                        help="ICU with punctuation shifted: blanks, hyphens and apostrophes weigh nothing up to the third level")
    parser.add_argument("--examples", type=int, default=3, help="examples shown for each cause")
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    folders = args.folders or sorted(LOCALES)
    table = []
    for folder in folders:
        if folder not in LOCALES:
            print("%s: no locale to compare with" % folder)
            continue
        coll = icu_collators(LOCALES[folder][0], args.shifted)
        print("== %s (ICU %s)" % (folder, LOCALES[folder][0]))
        n, differing, shown = letter_pairs(folder, args.build, coll, args.examples)
        print("  letters: %d elements, %d pairs ordered otherwise than ICU: %s" % (
            n, sum(differing.values()), ", ".join("%s %d" % kv for kv in sorted(differing.items()))))
        for cause in sorted(shown):
            for line in shown[cause]:
                print("    %-12s %s" % (cause, line))
        package, path = WORD_LISTS.get(folder, (None, None))
        if not path or not os.path.exists(path):
            print("  words: skipped, no word list" + (" (apt-get install %s)" % package if package else ""))
            table.append((folder, None, None, None, None))
            continue
        words = read_word_list(path)
        count, causes, pairs, shown, glibc_pairs, left_out = compare_words(
            folder, args.build, coll, words, args.examples, LOCALES[folder][1] if args.glibc else None)
        print("  words: %d from %s, %d neighbouring pairs ordered otherwise than ICU" % (
            count, package, sum(causes.values())))
        if left_out:
            print("    letters no element holds (left out of keys): " +
                  " ".join("%s %d" % kv for kv in left_out.most_common(20)))
        for label, c in pairs.most_common():
            print("    %5d  %-22s %s" % (c, label, "; ".join(shown[label])))
        table.append((folder, count, sum(causes.values()), causes, glibc_pairs))
    print()
    header = "%-11s %8s %7s " % ("folder", "words", "pairs") + " ".join("%8s" % c[:8] for c in CAUSES)
    if args.glibc:
        header += " %7s" % "glibc"
    print(header)
    for folder, count, total, causes, glibc_pairs in table:
        if count is None:
            print("%-11s %8s" % (folder, "-"))
            continue
        line = "%-11s %8d %7d " % (folder, count, total) + " ".join("%8d" % causes.get(c, 0) for c in CAUSES)
        if args.glibc:
            line += " %7s" % glibc_pairs
        print(line)


if __name__ == "__main__":
    main()
