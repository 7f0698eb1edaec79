// SPDX-License-Identifier: MIT
// The runtime group names needscan can write: the prelude's and the keyword rules'.
#ifndef QX_TESTS_VOCABULARY_HPP
#define QX_TESTS_VOCABULARY_HPP

namespace qxtest {

// A constant table of lower-case names in alphabetical order without duplicates, shared as one
// object by the sources that include it, because the array is inline. It has no null entry at the
// end, so loops must take the bound from the array type, which is lost once it decays to a
// pointer. Compare entries by their whole text, not by address or prefix: "host" also begins
// "hostname". Keep the comma after each name when editing, since adjacent literals join silently:
// "tab" "tail" would become the single entry "tabtail".
inline const char *const group_names[] = {
    "alarm",        "align",      "amount",      "append",    "argument",  "base64",    "between",
    "binary",       "change",     "chop",        "chrono",    "chrstr",    "cipher",    "cmdline",
    "collapsefunc", "collect",    "concat",      "copy",      "count",     "curdir",    "cut",
    "datename",     "dec",        "delimengine", "delimstr",  "delstr",    "dirname",   "doescape",
    "epoch",        "error",      "eval",        "exchange",  "exec",      "explode",   "extract",
    "filelen",      "filetime",   "filetype",    "fill",      "find",      "first",     "flatten",
    "for",          "getenviron", "getfile",     "getkey",    "getline",   "getpeer",   "getxy",
    "hasdelim",     "hash",       "head",        "hex",       "host",      "hostname",  "index",
    "input",        "insert",     "instring",    "instrrev",  "istok",     "join",      "last",
    "lcase",        "left",       "load",        "lookup",    "makedir",   "malloc",    "match",
    "memcheck",     "merge",      "mid",         "minmax",    "network",   "obtain",    "os",
    "parse",        "peek",       "proper",      "readln",    "recursive", "regex",     "replace",
    "return",       "reverse",    "revstr",      "right",     "rip",       "rotate",    "save",
    "screen",       "search",     "server",      "setserial", "signal",    "sortdelim", "sortnr",
    "sortstr",      "spc",        "split",       "str",       "sum",       "tab",       "tail",
    "tally",        "timer",      "token",       "tree",      "ucase",     "unescape",  "uniq",
    "utf8",         "wait",       "walk"};

} // namespace qxtest

#endif
