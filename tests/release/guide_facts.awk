# What release_test.sh's guide group reads of the zipped README.txt: its
# sections, paragraphs and command lines, one tab-separated record a line:
#   S  SECTION                     a section (a line underlined with - or =)
#   P  SECTION  XP  TEXT           a paragraph, its lines joined by a space;
#                                  XP is 1 when it names Windows XP
#   C  SECTION  SHELL  XP  LINE    a command line: SHELL is the one the
#                                  nearest paragraph before it in its section
#                                  names outside quotes ("Command Prompt",
#                                  "PowerShell", "both" or "none"); XP is that of the
#                                  paragraph just before it
#   R  SECTION  TITLE  REACHED     for each section with a nivolta-check
#                                  command line: REACHED is "steps" when the
#                                  section tells how to open a Command Prompt
#                                  in a folder, both from Explorer's address
#                                  bar and on XP with a cd /d command, or
#                                  names in quotes, before its first such
#                                  command, a passage (a paragraph starting
#                                  "TITLE. ") of a section that does; else
#                                  "no steps"
# A command line is indented by four spaces or more and starts with a
# program: a .exe (with or without a path), certutil, cd or a Get- cmdlet.
# Line ends may be CR LF.
function flush(   t, said, named_cmd, named_ps) {
    if (para == "") return
    t = para
    para = ""
    # What is quoted is a name (of a passage, a button), not where to type.
    said = t
    gsub(/"[^"]*"/, "", said)
    named_cmd = index(said, "Command Prompt") > 0
    named_ps = index(said, "PowerShell") > 0
    if (named_cmd && named_ps) shell = "both"
    else if (named_cmd) shell = "Command Prompt"
    else if (named_ps) shell = "PowerShell"
    xp = (t ~ /(^|[^A-Za-z])XP([^A-Za-z]|$)/)
    printf "P\t%s\t%d\t%s\n", section, xp, t
    if (index(t, "address bar") && t ~ /(^|[^A-Za-z])cmd([^A-Za-z]|$)/) address_bar_steps[section] = 1
    if (match(t, /^[A-Z][^.:]*\. /)) passage[substr(t, 1, RLENGTH - 2)] = section
    if (!(section in checks)) before_checks[section] = before_checks[section] " " t
}
function holds_steps(s) { return (s in address_bar_steps) && (s in xp_steps) }
{ sub(/\r$/, ""); line[NR] = $0 }
END {
    section = ""
    shell = "none"
    for (i = 1; i <= NR; i++) {
        l = line[i]
        if (l != "" && i < NR && line[i + 1] ~ /^(-+|=+)$/) {
            flush()
            section = l
            shell = "none"
            xp = 0
            print "S\t" section
            i++
            continue
        }
        if (l ~ /^    +((\.\\)?[^ ]+\.exe|certutil|cd|Get-[A-Za-z]+)( |$)/) {
            flush()
            command = l
            sub(/^ +/, "", command)
            printf "C\t%s\t%s\t%d\t%s\n", section, shell, xp, command
            if (xp && command ~ /^cd \/d /) xp_steps[section] = 1
            if (command ~ /^(\.\\)?nivolta-check\.exe( |$)/) checks[section] = 1
            continue
        }
        if (l ~ /^ *$/) {
            flush()
            continue
        }
        sub(/^ +/, "", l)
        para = para == "" ? l : para " " l
    }
    flush()
    for (s in checks) {
        title = ""
        reached = holds_steps(s) ? "steps" : "no steps"
        rest = before_checks[s]
        while (reached != "steps" && match(rest, /"[^"]+"/)) {
            quoted = substr(rest, RSTART + 1, RLENGTH - 2)
            rest = substr(rest, RSTART + RLENGTH)
            if (!(quoted in passage)) continue
            title = quoted
            if (holds_steps(passage[quoted])) reached = "steps"
        }
        printf "R\t%s\t%s\t%s\n", s, title, reached
    }
}
