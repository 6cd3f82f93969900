#!/usr/bin/env python3
"""Writes kavsite's man page and bash completion from the program's own help
text, so that neither can drift from the options the program takes.

    help_docs.py --kavsite build/kavsite --version 0.1.0 --man kavsite.1 --completion kavsite

The help text has four parts: a "usage:" line, paragraphs, an option table
(lines starting with two spaces: the option, then its description; a
description goes on in lines indented further) and closing paragraphs.
"""
import argparse
import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^  (\S+)\s+(.*)$")
CONTINUATION = re.compile(r"^ {4,}(\S.*)$")


def parse(text):
    """(usage, intro paragraphs, [(option, description)], closing paragraphs)."""
    usage = ""
    intro, closing, options = [], [], []
    paragraph = []
    seen_options = False

    def end_paragraph():
        if paragraph:
            (closing if seen_options else intro).append(" ".join(paragraph))
            paragraph.clear()

    for line in text.splitlines():
        if line.startswith("usage: "):
            usage = line[len("usage: "):]
            continue
        continuation = CONTINUATION.match(line)
        if continuation and options and not paragraph:
            name, description = options[-1]
            options[-1] = (name, description + " " + continuation.group(1))
            continue
        option = OPTION_LINE.match(line)
        if option:
            end_paragraph()
            seen_options = True
            options.append((option.group(1), option.group(2)))
            continue
        if not line.strip():
            end_paragraph()
            continue
        paragraph.append(line.strip())
    end_paragraph()
    return usage, intro, options, closing


def roff(text):
    """Text made safe for roff: backslashes, hyphens and leading dots."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith(".") or text.startswith("'"):
        text = "\\&" + text
    return text


def option_name(option):
    """"serve[=PORT]" -> "serve", "targ_p=PATH" -> "targ_p"."""
    return re.split(r"[=\[]", option, maxsplit=1)[0]


def man_page(version, usage, intro, options, closing):
    out = [
        '.TH KAVSITE 1 "" "kavsite %s" "User Commands"' % roff(version),
        ".SH NAME",
        "kavsite \\- build a static website from KAV documents",
        ".SH SYNOPSIS",
        ".B kavsite",
        roff(usage[len("kavsite "):] if usage.startswith("kavsite ") else usage),
        ".SH DESCRIPTION",
    ]
    for paragraph in intro:
        out += [".PP", roff(paragraph)]
    out.append(".SH OPTIONS")
    for option, description in options:
        out += [".TP", ".B " + roff(option), roff(description)]
    if closing:
        out.append(".SH EXIT STATUS")
        for paragraph in closing:
            out += [".PP", roff(paragraph)]
    return "\n".join(out) + "\n"


def completion(options):
    # Options that take a path complete file names after the "=".
    words = []
    paths = []
    for option, _ in options:
        name = option_name(option)
        if "=" in option and not option.startswith(name + "["):
            words.append(name + "=")
            if option.endswith("=PATH"):
                paths.append(name)
        else:
            words.append(name)
    return """# bash completion for kavsite, written from its help text.
_kavsite() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" option=""
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
    # bash splits "root_p=docs" into three words: root_p, = and docs.
    if [[ $cur == "=" || $cur == ":" ]]; then
        option=$prev; cur=""
    elif [[ $prev == "=" || $prev == ":" ]] && (( COMP_CWORD > 1 )); then
        option=${COMP_WORDS[COMP_CWORD-2]}
    fi
    option=${option#-}; option=${option#-}
    if [[ -n $option ]]; then
        case "$option" in
            %s)
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur")) ;;
        esac
        return
    fi
    COMPREPLY=($(compgen -W "%s" -- "$cur"))
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
}
complete -F _kavsite kavsite
""" % ("|".join(paths) or "__none__", " ".join(words))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavsite", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()
    text = subprocess.run([args.kavsite, "--help"], check=True, capture_output=True, text=True).stdout
    usage, intro, options, closing = parse(text)
    if not usage or not options:
        sys.exit("help_docs.py: the help text has no usage line or no options")
    with open(args.man, "w") as f:
        f.write(man_page(args.version, usage, intro, options, closing))
    with open(args.completion, "w") as f:
        f.write(completion(options))


if __name__ == "__main__":
    main()
