# Turns the text of `glimmerbox --help` into a manual page (roff), so that the page and the help
# never tell different stories. The help's shape is read, not its words:
#   "Usage: ..." lines                  SYNOPSIS
#   the first plain paragraph           DESCRIPTION (its first sentence also gives NAME)
#   "Heading, remark:" + indented lines a section of tagged entries ("  TERM  text", continued
#                                       by lines indented deeper)
#   "Word: text ..." paragraph          a section named WORD holding the text
#   any other plain paragraph           a paragraph of the current section
# Usage: glimmerbox --help | awk -v version=2.1.0 -f manpage.awk
{ lines[++count] = $0 }

# Escapes text for roff: backslashes, minus signs (so options copy as ASCII), and a leading
# control character.
function roff(text,    out, i, c) {
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\\") out = out "\\e"
        else if (c == "-") out = out "\\-"
        else out = out c
    }
    if (out ~ /^[.']/) out = "\\&" out
    return out
}

function trim(text) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+$/, "", text)
    return text
}

function capitalised(text) {
    return toupper(substr(text, 1, 1)) substr(text, 2)
}

# Prints a section heading for `line` ("Arguments, all optional, by position:"): the words before
# the first comma or parenthesis, upper-cased; what follows them as a sentence of its own.
function heading(line,    name, rest, cut) {
    sub(/:$/, "", line)
    cut = match(line, /, | \(/)
    if (cut) {
        name = substr(line, 1, cut - 1)
        rest = substr(line, cut + 1)
        rest = trim(rest)
        sub(/^\(/, "", rest)
        sub(/\)$/, "", rest)
    } else {
        name = line
        rest = ""
    }
    print ".SH " roff(toupper(name))
    if (rest != "") print roff(capitalised(rest) ".")
}

# Prints lines first..last of an indented block as tagged entries.
function entries(first, last,    i, line, indent, term, text, gap) {
    match(lines[first], /^ */)
    indent = RLENGTH
    term = ""
    for (i = first; i <= last; i++) {
        line = lines[i]
        match(line, /^ */)
        if (RLENGTH <= indent) {
            if (term != "") tagged(term, text)
            line = substr(line, RLENGTH + 1)
            gap = match(line, /  +/)
            if (gap) {
                term = substr(line, 1, gap - 1)
                text = trim(substr(line, gap))
            } else {
                term = line
                text = ""
            }
        } else {
            text = text (text == "" ? "" : " ") trim(line)
        }
    }
    if (term != "") tagged(term, text)
}

function tagged(term, text) {
    print ".TP"
    print ".B " roff(term)
    if (text != "") print roff(text)
}

# Prints lines first..last joined as one filled paragraph.
function paragraph(first, last, prefix,    i, text) {
    text = prefix
    for (i = first; i <= last; i++) text = text (text == "" ? "" : " ") trim(lines[i])
    print roff(text)
}

END {
    first = 1
    while (first <= count && lines[first] == "") first++
    # The paragraphs, as line ranges.
    paragraphs = 0
    for (i = first; i <= count; i++) {
        if (lines[i] == "") continue
        start = i
        while (i <= count && lines[i] != "") i++
        paragraphs++
        from[paragraphs] = start
        to[paragraphs] = i - 1
    }

    # NAME from the first sentence of the first plain paragraph ("Glimmerbox draws ...").
    summary = "a live GLSL shader viewer"
    for (p = 1; p <= paragraphs; p++) {
        if (lines[from[p]] ~ /^Usage: / || lines[from[p]] ~ /^ /) continue
        text = ""
        for (i = from[p]; i <= to[p]; i++) text = text (text == "" ? "" : " ") trim(lines[i])
        if (text ~ /^Glimmerbox /) {
            sentence = substr(text, 12)
            end = index(sentence, ". ")
            if (end) sentence = substr(sentence, 1, end - 1)
            sub(/\.$/, "", sentence)
            summary = sentence
        }
        break
    }

    print ".TH GLIMMERBOX 1 \"\" \"Glimmerbox " version "\" \"User Commands\""
    print ".SH NAME"
    print "glimmerbox \\- " roff(summary)
    described = 0
    for (p = 1; p <= paragraphs; p++) {
        a = from[p]
        b = to[p]
        if (lines[a] ~ /^Usage: /) {
            print ".SH SYNOPSIS"
            print ".nf"
            for (i = a; i <= b; i++) {
                line = lines[i]
                sub(/^Usage: /, "", line)
                print roff(trim(line))
            }
            print ".fi"
        } else if (lines[a] ~ /^ /) {
            entries(a, b)
        } else if (lines[a] ~ /:$/ && a < b && lines[a + 1] ~ /^ /) {
            heading(lines[a])
            entries(a + 1, b)
        } else if (match(lines[a], /^[A-Z][A-Za-z]*: /)) {
            print ".SH " roff(toupper(substr(lines[a], 1, RLENGTH - 2)))
            rest = substr(lines[a], RLENGTH + 1)
            lines[a] = capitalised(rest)
            paragraph(a, b, "")
        } else {
            if (!described) print ".SH DESCRIPTION"
            else print ".PP"
            paragraph(a, b, "")
        }
        if (lines[a] !~ /^Usage: /) described = 1
    }
}
