#!/usr/bin/env python3
"""Every audio or video node the tests, benchmarks, tools and scripts make in
PipeWire carries session.suspend-timeout-seconds=0.

WirePlumber 0.4.13's stock suspend-node.lua starts a 5-second timer when an
Audio/* or Video/* node goes idle and does not cancel it when the node goes
away: a node destroyed within 5 s of going idle makes WirePlumber suspend a
dead node and crash (SIGSEGV), and a restarted one at times leaves pending
links unmade under whichever test runs then. A node whose
session.suspend-timeout-seconds is 0 never gets that timer. Stand-in devices
are made and destroyed exactly so.

What makes a node here, and where its properties are read:
- `pw-cli create-node`: the `{ ... }` of properties that follows it;
- `pw-loopback`: the values of both --capture-props and --playback-props
  (an option left out gives a node without the property);
- GStreamer's `pipewiresink`: its stream-properties;
- a node made through the C API with PW_KEY_MEDIA_CLASS Audio/... or
  Video/...: the pw_properties_new(...) call that names the class, which
  must also hold "session.suspend-timeout-seconds", "0".
The property must be written in the text of those arguments themselves (a
string literal in C++, a word in shell), not in a comment nor a variable,
so that what the check reads is what the node gets. A file of another kind
that names one of those is refused, as the check cannot read it
(documentation, *.md, aside).

    test_nodes_are_never_suspended.py SOURCE_DIR               check tests/ bench/ tools/ scripts/
    test_nodes_are_never_suspended.py --self-test SOURCE_DIR   show that planted nodes without it are refused
"""

import os
import re
import shlex
import sys
import tempfile

FOLDERS = ("tests", "bench", "tools", "scripts")
# Checks of the suite whose patterns name the node makers as text.
NOT_MAKERS = {
    "tests/suite/node_tests_hold_the_lock.py",
    "tests/suite/test_nodes_are_never_suspended.py",
}
MAKERS = re.compile(r"create-node|pw-loopback|pipewiresink|PW_KEY_MEDIA_CLASS")
NEVER_SUSPENDED = re.compile(r"(?<![\w.-])session\.suspend-timeout-seconds\s*=\s*0(?![\w.])")
C_SUFFIXES = (".cpp", ".h", ".cc", ".c", ".hpp")
SHELL_SUFFIXES = (".sh", ".start", ".stop")
LOOPBACK_OPTIONS = ("--capture-props", "--playback-props")


# --- C and C++ ------------------------------------------------------------

def c_tokens(text):
    """The file as (kind, text, offset) tokens: "string" for a string
    literal's contents (raw strings included), "code" for one character of
    code; comments and character literals are dropped."""
    tokens, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
        elif c == 'R' and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            close = text.find(")" + delimiter + '"', open_paren)
            close = n if close < 0 else close
            tokens.append(("string", text[open_paren + 1:close], i))
            i = close + len(delimiter) + 2
        elif c == '"':
            j, value = i + 1, []
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    value.append(text[j:j + 2])
                    j += 2
                else:
                    value.append(text[j])
                    j += 1
            tokens.append(("string", "".join(value), i))
            i = j + 1
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        else:
            tokens.append(("code", c, i))
            i += 1
    return tokens


def c_statement(tokens, index):
    """The tokens of the argument list or statement around tokens[index]:
    back to the bracket that opens around it (or the end of the statement
    before it), forward to the bracket that closes it (or the `;`)."""
    depth, start = 0, 0
    for k in range(index - 1, -1, -1):
        kind, value, _ = tokens[k]
        if kind != "code":
            continue
        if value in ")]}":
            depth += 1
        elif value in "([{":
            if depth == 0:
                start = k + 1
                break
            depth -= 1
        elif value == ";" and depth == 0:
            start = k + 1
            break
    depth, end = 0, len(tokens)
    for k in range(index + 1, len(tokens)):
        kind, value, _ = tokens[k]
        if kind != "code":
            continue
        if value in "([{":
            depth += 1
        elif value in ")]}":
            if depth == 0:
                end = k
                break
            depth -= 1
        elif value == ";" and depth == 0:
            end = k
            break
    return tokens[start:end]


def c_elements(statement):
    """The statement's top-level, comma-separated elements, each as the text
    of its string literals (what is not literal reads as a space)."""
    elements, current, depth = [], [], 0
    for kind, value, _ in statement:
        if kind == "string":
            current.append(value)
            continue
        if value in "([{":
            depth += 1
        elif value in ")]}":
            depth -= 1
        elif value == "," and depth == 0:
            elements.append("".join(current))
            current = []
            continue
        if not value.isspace() and (not current or current[-1] != " "):
            current.append(" ")
    elements.append("".join(current))
    return [element.strip() for element in elements]


def check_c(text):
    tokens = c_tokens(text)
    problems = []
    for index, (kind, value, offset) in enumerate(tokens):
        if kind == "string":
            found = MAKERS.search(value)
            if not found:
                continue
            maker = found.group(0)
        elif kind == "code" and text.startswith("PW_KEY_MEDIA_CLASS", offset):
            maker = "PW_KEY_MEDIA_CLASS"
        else:
            continue
        line = text.count("\n", 0, offset) + 1
        problem = judge(maker, c_elements(c_statement(tokens, index)), c_api=(kind == "code"))
        if problem:
            problems.append((line, problem))
    return problems


# --- shell ----------------------------------------------------------------

def shell_commands(text):
    """Each logical line of a shell file (continuations and quotes that
    span lines joined), with its first line's number, as shell words with
    comments dropped; operators (; && | > ...) are words of their own."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        first, logical = i + 1, lines[i]
        while True:
            try:
                lexer = shlex.shlex(logical, posix=True, punctuation_chars=";&|<>()")
                lexer.whitespace_split = True
                lexer.commenters = "#"
                words = list(lexer)
                if logical.endswith("\\") and i + 1 < len(lines):
                    raise ValueError("continued")
                break
            except ValueError:
                if i + 1 >= len(lines):
                    words = logical.split()
                    break
                i += 1
                logical = (logical[:-1] if logical.endswith("\\") else logical + "\n") + lines[i]
        yield first, words
        i += 1


def check_shell(text):
    problems = []
    for line, words in shell_commands(text):
        for index, word in enumerate(words):
            found = MAKERS.search(word)
            if not found or found.group(0) == "PW_KEY_MEDIA_CLASS":
                continue
            # The simple command around the word: between operators.
            start = index
            while start > 0 and not is_operator(words[start - 1]):
                start -= 1
            end = index
            while end < len(words) and not is_operator(words[end]):
                end += 1
            problem = judge(found.group(0), words[start:end], c_api=False)
            if problem:
                problems.append((line, problem))
            break
    return problems


def is_operator(word):
    return bool(word) and all(c in ";&|<>()" for c in word)


# --- what a node's arguments must hold --------------------------------------

def judge(maker, elements, c_api):
    """None when the node made from these arguments carries the property,
    else what is missing. `elements` are the words (shell) or the
    comma-separated arguments (C++) of the command or call."""
    joined = " ".join(elements)
    if maker == "create-node":
        at = joined.find("create-node")
        opening = joined.find("{", at)
        if opening < 0:
            return "pw-cli create-node with no { properties } in the same command"
        depth, closing = 0, len(joined)
        for k in range(opening, len(joined)):
            if joined[k] == "{":
                depth += 1
            elif joined[k] == "}":
                depth -= 1
                if depth == 0:
                    closing = k
                    break
        if not NEVER_SUSPENDED.search(joined[opening:closing]):
            return "pw-cli create-node without session.suspend-timeout-seconds=0 in its properties"
        return None
    if maker == "pw-loopback":
        missing = []
        for option in LOOPBACK_OPTIONS:
            value = None
            for k, element in enumerate(elements):
                # An argument may hold several words (a command line in one string).
                words = element.split(" ")
                for w, word in enumerate(words):
                    if word == option:
                        value = " ".join(words[w + 1:]) if w + 1 < len(words) else (
                            elements[k + 1] if k + 1 < len(elements) else "")
                    elif word.startswith(option + "="):
                        value = " ".join([word[len(option) + 1:]] + words[w + 1:])
                if value is not None:
                    break
            if value is None or not NEVER_SUSPENDED.search(value.split(" --")[0]):
                missing.append(option)
        if missing:
            return "pw-loopback without session.suspend-timeout-seconds=0 in " + " and ".join(missing)
        return None
    if maker == "pipewiresink":
        if not any("stream-properties" in e and NEVER_SUSPENDED.search(e) for e in elements):
            return "pipewiresink without session.suspend-timeout-seconds=0 in its stream-properties"
        return None
    if maker == "PW_KEY_MEDIA_CLASS" and c_api:
        classes = [e for e in elements if re.match(r"^(Audio|Video)/", e)]
        if not classes:
            return None
        for k, element in enumerate(elements):
            if element == "session.suspend-timeout-seconds" and k + 1 < len(elements) and elements[k + 1] == "0":
                return None
        return "a node of class " + classes[0] + ' without "session.suspend-timeout-seconds", "0" in its properties'
    return None


def check_file(path, text):
    if path.endswith(C_SUFFIXES):
        return check_c(text)
    first = text.split("\n", 1)[0]
    if path.endswith(SHELL_SUFFIXES) or (first.startswith("#!") and re.search(r"\b(ba|da)?sh\b", first)):
        return check_shell(text)
    found = MAKERS.search(text)
    if found and found.group(0) != "PW_KEY_MEDIA_CLASS":
        line = text.count("\n", 0, found.start()) + 1
        return [(line, f"names {found.group(0)} in a kind of file this check cannot read; "
                       "make the node from C++ or shell")]
    return []


def check_tree(source_dir, folders=FOLDERS):
    problems, files = [], 0
    for folder in folders:
        for root, dirs, names in os.walk(os.path.join(source_dir, folder)):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            for name in names:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, source_dir)
                # Documentation makes no node.
                if relative in NOT_MAKERS or name.endswith(".md"):
                    continue
                try:
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                except (UnicodeDecodeError, OSError):
                    continue
                if not MAKERS.search(text):
                    continue
                files += 1
                problems += [f"{relative}:{line}: {problem}" for line, problem in check_file(relative, text)]
    return files, problems


# --- self-test ---------------------------------------------------------------

PLANTED = {
    # file: (text, refused)
    "good/StandIn.cpp": ('sh("pw-cli create-node adapter \'{ factory.name=support.null-audio-sink node.name=" + name +\n'
                         '   " media.class=Audio/Sink session.suspend-timeout-seconds=0 object.linger=true }\'");\n', False),
    "bad/NoProperty.cpp": ('sh("pw-cli create-node adapter \'{ factory.name=support.null-audio-sink node.name=" + name +\n'
                           '   " media.class=Audio/Sink object.linger=true }\'");\n', True),
    "bad/InAComment.cpp": ('sh("pw-cli create-node adapter \'{ node.name=" + name +  // session.suspend-timeout-seconds=0\n'
                           '   " media.class=Audio/Sink }\'");\n', True),
    "bad/InAVariable.cpp": ('const auto session_suspend = 0;\n'
                            'sh("pw-cli create-node adapter \'{ node.name=x }\'" + session_suspend);\n', True),
    "bad/OutsideTheBraces.cpp": ('sh("pw-cli create-node adapter \'{ node.name=x }\' session.suspend-timeout-seconds=0");\n',
                                 True),
    "bad/NotZero.cpp": ('sh("pw-cli create-node adapter \'{ node.name=x session.suspend-timeout-seconds=5 }\'");\n', True),
    "good/Loopback.h": ('Loop() : p_({"pw-loopback", "--capture-props",\n'
                        '  "media.class=Audio/Sink session.suspend-timeout-seconds=0", "--playback-props",\n'
                        '  "media.class=Audio/Source node.name=" + name + " session.suspend-timeout-seconds=0"}) {}\n',
                        False),
    "good/LoopbackJoined.cpp": ('ToolProcess l("/usr/bin/pw-loopback", {"-m", "[MONO]",\n'
                                '  std::string("--capture-props=media.class=Audio/Sink node.name=") + feed +\n'
                                '      " session.suspend-timeout-seconds=0",\n'
                                '  std::string("--playback-props=media.class=Audio/Source session.suspend-timeout-seconds=0 '
                                'node.name=") + name});\n', False),
    "bad/LoopbackOneSide.h": ('Loop() : p_({"pw-loopback", "--capture-props",\n'
                              '  "media.class=Audio/Sink session.suspend-timeout-seconds=0", "--playback-props",\n'
                              '  "media.class=Audio/Source node.name=" + name}) {}\n', True),
    "bad/LoopbackNoProps.cpp": ('ToolProcess l("/usr/bin/pw-loopback", {"-m", "[MONO]"});\n', True),
    "good/CApi.cpp": ('auto* p = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", "session.suspend-timeout-seconds",\n'
                      '                            "0", nullptr);\n', False),
    "bad/CApi.cpp": ('auto* p = pw_properties_new(PW_KEY_MEDIA_CLASS, "Audio/Sink", PW_KEY_NODE_NAME, "x", nullptr);\n',
                     True),
    "good/StreamClass.cpp": ('auto* p = pw_properties_new(PW_KEY_MEDIA_CLASS, "Stream/Input/Audio", nullptr);\n', False),
    "good/make.sh": ('make_node() {\n'
                     '  pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$1 media.class=Audio/Sink\n'
                     '    audio.position=[MONO] session.suspend-timeout-seconds=0 object.linger=true }" >/dev/null\n'
                     '}\n'
                     'pw-loopback --capture-props="session.suspend-timeout-seconds=0" \\\n'
                     '  --playback-props "media.class=Audio/Source session.suspend-timeout-seconds=0" &\n', False),
    "bad/make.sh": ('# session.suspend-timeout-seconds=0\n'
                    'pw-cli create-node adapter "{ node.name=$1 media.class=Audio/Sink }" >/dev/null  '
                    '# session.suspend-timeout-seconds=0\n', True),
    "bad/gst.sh": ('gst-launch-1.0 videotestsrc ! pipewiresink mode=provide '
                   'stream-properties="props,media.class=Video/Source" &\n', True),
    "good/README.md": ("Stand-in microphones are made with `pw-loopback` or `pw-cli create-node`.\n", False),
    "bad/maker.py": ('subprocess.run(["pw-cli", "create-node", "adapter", "{ session.suspend-timeout-seconds=0 }"])\n', True),
}


def self_test():
    failures = []
    with tempfile.TemporaryDirectory() as tree:
        for name, (text, _) in PLANTED.items():
            path = os.path.join(tree, "tests", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        files, problems = check_tree(tree)
        for name, (_, refused) in PLANTED.items():
            said = [p for p in problems if p.startswith(os.path.join("tests", name) + ":")]
            if bool(said) != refused:
                failures.append(f"planted {name}: {'not refused' if refused else 'refused: ' + '; '.join(said)}")
            else:
                print(f"self-test: planted {name}: {'refused: ' + said[0] if said else 'passes'}")
        makers = sum(1 for name in PLANTED if not name.endswith(".md"))
        if files != makers:
            failures.append(f"read {files} files of the {makers} planted that make nodes")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    files, problems = check_tree(sys.argv[1])
    print(f"{files} files that make PipeWire nodes checked")
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
