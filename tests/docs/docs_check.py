"""Checks the README and the developers' docs as a reader meets them.

Usage:
  docs_check.py links ROOT     every relative link in README.md and
                               docs/*.md leads to a file or folder of the
                               repository, and any #anchor it names to a
                               heading of the Markdown file it points into,
                               the anchor made as GitHub makes it
  docs_check.py command ROOT   the test command the README gives is the one
                               .ci/run runs
"""

import glob
import os
import re
import shlex
import sys
import unicodedata
import urllib.parse

FENCE = re.compile(r"^ {0,3}(```+|~~~+)")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
# [text](destination "title") and ![alt](destination); text may hold one
# level of brackets and run over lines.
INLINE_LINK = re.compile(
    r"!?\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(\s*(<[^>\n]*>|[^\s)]+)"
    r"(?:\s+(?:\"[^\"]*\"|'[^']*'))?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:[ \t]*(<[^>\n]*>|\S+)", re.M)
HTML_LINK = re.compile(r"<[a-zA-Z][^>]*?\s(?:href|src)\s*=\s*\"([^\"]*)\"")
HTML_ANCHOR = re.compile(r"<[a-zA-Z][^>]*?\s(?:id|name)\s*=\s*\"([^\"]*)\"")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_and_code(text):
    """The text's lines split in two: prose, with code blocks blanked out,
    and the lines of its code blocks (fenced, or indented by four spaces
    after a blank line)."""
    prose, code = [], []
    fence = None
    previous_blank, in_indented = True, False
    for line in text.split("\n"):
        if fence:
            if re.match(r"^ {0,3}" + re.escape(fence[0]) + "{%d,}[ \t]*$"
                        % len(fence), line):
                fence = None
            else:
                code.append(line)
            prose.append("")
            continue
        opened = FENCE.match(line)
        if opened:
            fence = opened.group(1)
            prose.append("")
            continue
        blank = not line.strip()
        in_indented = (not blank and (line.startswith("    ") or
                                      line.startswith("\t")) and
                       (previous_blank or in_indented))
        if in_indented:
            code.append(line.strip())
            prose.append("")
        else:
            prose.append(line)
        previous_blank = blank if not in_indented else False
    return "\n".join(prose), code


def without_code_spans(text):
    return CODE_SPAN.sub(lambda m: " " * len(m.group(0)), text)


def heading_text(raw):
    """A heading's text as GitHub shows it: code spans' content kept as
    written; links and images their text; emphasis and HTML tags gone."""
    parts = []
    last = 0
    for span in CODE_SPAN.finditer(raw):
        parts.append((raw[last:span.start()], False))
        parts.append((span.group(2).strip(), True))
        last = span.end()
    parts.append((raw[last:], False))
    text = ""
    for part, is_code in parts:
        if not is_code:
            part = INLINE_LINK.sub(lambda m: m.group(1), part)
            part = re.sub(r"<[^>]+>", "", part)
            part = re.sub(r"(\*\*|__|\*|_)(?=\S)(.+?)(?<=\S)\1", r"\2", part)
        text += part
    return text


def slug(text):
    """GitHub's anchor for a heading's text: lower case, every character
    but letters, digits, marks, spaces, hyphens and underscores dropped,
    spaces made hyphens."""
    kept = "".join(c for c in text.lower()
                   if c in " -_" or unicodedata.category(c)[0] in "LNM")
    return kept.replace(" ", "-")


def anchors(text):
    """Every anchor a Markdown file offers: its headings', numbered as
    GitHub numbers repeats (-1, -2, ...), and HTML ids and names."""
    prose, _ = prose_and_code(text)
    found, seen = set(), {}
    for line in prose.split("\n"):
        heading = HEADING.match(line)
        if heading:
            base = slug(heading_text(heading.group(2)))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "%s-%d" % (base, count))
    found.update(HTML_ANCHOR.findall(prose))
    return found


def links(text):
    """The destinations of the text's links, outside code."""
    prose, _ = prose_and_code(text)
    prose = without_code_spans(prose)
    found = [m.group(2) for m in INLINE_LINK.finditer(prose)]
    found += REFERENCE.findall(prose)
    found += HTML_LINK.findall(prose)
    return [d[1:-1] if d.startswith("<") else d for d in found]


def broken_links(root, names):
    """What is wrong with each relative link of the named Markdown files,
    one line each."""
    root = os.path.realpath(root)
    problems = []
    for name in names:
        source = os.path.join(root, name)
        with open(source, encoding="utf-8") as f:
            text = f.read()
        for destination in links(text):
            if SCHEME.match(destination) or destination.startswith("//"):
                continue
            path, _, anchor = destination.partition("#")
            path = urllib.parse.unquote(path)
            if not path:
                target = source
            elif path.startswith("/"):
                target = os.path.join(root, path.lstrip("/"))
            else:
                target = os.path.join(os.path.dirname(source), path)
            target = os.path.realpath(target)
            where = "%s: %s" % (name, destination)
            if os.path.commonpath([root, target]) != root:
                problems.append("%s: outside the repository" % where)
            elif not os.path.exists(target):
                problems.append("%s: no such file or folder" % where)
            elif anchor:
                if not target.endswith(".md"):
                    problems.append("%s: an anchor into a file that is not "
                                    "Markdown" % where)
                    continue
                with open(target, encoding="utf-8") as f:
                    offered = anchors(f.read())
                if urllib.parse.unquote(anchor) not in offered:
                    problems.append("%s: no heading makes that anchor"
                                    % where)
    return problems


def command_words(line):
    """A shell command as words, with no exec, interpreter or leading ./
    before a script: ./scripts/test and exec bash scripts/test are alike."""
    words = shlex.split(line, comments=True)
    if words[:1] == ["exec"]:
        words = words[1:]
    if len(words) > 1 and words[0] in ("bash", "sh"):
        words = words[1:]
    if words and words[0].startswith("./"):
        words[0] = words[0][2:]
    return words


def ci_command(script):
    """The one command .ci/run runs."""
    commands = [line for line in script.split("\n")
                if line.strip() and not line.lstrip().startswith("#")
                and not re.match(r"\s*set\s+-", line)]
    if len(commands) != 1:
        raise ValueError(".ci/run runs %d commands, not one: %s"
                         % (len(commands), commands))
    return command_words(commands[0])


def readme_test_commands(readme):
    """The README's commands that run tests: those in its code whose
    program's name has "test" in it."""
    _, code = prose_and_code(readme)
    commands = []
    for line in code:
        try:
            words = command_words(line)
        except ValueError:
            continue
        if (words and "test" in os.path.basename(words[0])
                and words not in commands):
            commands.append(words)
    return commands


def command_problems(root):
    with open(os.path.join(root, ".ci", "run")) as f:
        ci = ci_command(f.read())
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        given = readme_test_commands(f.read())
    if len(given) != 1:
        return ["the README gives %d test commands, not one: %s"
                % (len(given), [" ".join(c) for c in given])]
    if given[0] != ci:
        return ["the README's test command is %r, .ci/run runs %r"
                % (" ".join(given[0]), " ".join(ci))]
    return []


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("links", "command"):
        sys.exit(__doc__)
    root = sys.argv[2]
    if sys.argv[1] == "links":
        names = ["README.md"] + sorted(
            os.path.relpath(path, root)
            for path in glob.glob(os.path.join(root, "docs", "**", "*.md"),
                                  recursive=True))
        problems = broken_links(root, names)
        done = "%d files' relative links lead somewhere" % len(names)
    else:
        problems = command_problems(root)
        done = "the README's test command is the one .ci/run runs"
    if problems:
        sys.exit("\n".join(problems))
    print(done)


if __name__ == "__main__":
    main()
