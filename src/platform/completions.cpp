/*
 * Turns the option table of a CommandLine into a completion script for bash, zsh or fish.
 * CompletedOptions first reduces the listed options to plain Completed records, and the writer of
 * the chosen shell then builds its script from those records alone, so that what is offered is
 * decided in one place. The three writers differ mostly in quoting and in how a value is told
 * apart from its option. No state is kept between calls: the script is returned as text, and it
 * reflects the options declared at the time of the call.
 */
#include "platform/completions.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace textdemo {

namespace {

// An option as the scripts offer it.
struct Completed {
    // Kept with their dashes, which is how the writers tell a long name from a short one.
    std::vector<std::string> names; // "-h", "--help"
    std::string value_name;         // empty for a flag
    // None stands for a flag, and also for an option the table has no entry for.
    ValueKind kind = ValueKind::None;
    // The values offered: the set of a choice, or some of a text's.
    std::vector<std::string> offered;
    std::string summary;
    bool repeats = false; // collects a value each time it is given
};

// The help's first clause, without the option it goes with: the shells show
// it beside the name, in one line.
std::string Summary(const std::string& help)
{
    std::string summary = help;
    // The prefix goes only if a colon and a space follow it: "With --video: scale the picture
    // (slowly)" becomes "Scale the picture (slowly)", and the cut below leaves "Scale the
    // picture".
    if (summary.starts_with("With --") && summary.find(": ") != std::string::npos) {
        summary.erase(0, summary.find(": ") + 2);
        // toupper is undefined for negative values, which a plain char may hold, hence the cast.
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    }
    std::size_t end = summary.size();
    // The earliest of the stops wins, whatever their order here. One that is not found gives npos,
    // the largest size, so min leaves the end as it was.
    for (const char* stop : {": ", " (", "; "}) {
        end = std::min(end, summary.find(stop));
    }
    return summary.substr(0, end);
}

// Keeps the order of Listed(), with the short names of an option before its long ones.
std::vector<Completed> CompletedOptions(const CommandLine& line)
{
    std::vector<Completed> options;
    for (const CLI::Option* option : line.Listed()) {
        Completed completed;
        for (const std::string& name : option->get_snames()) {
            completed.names.push_back("-" + name);
        }
        for (const std::string& name : option->get_lnames()) {
            completed.names.push_back("--" + name);
        }
        if (const OptionEntry* entry = line.Entry(option); entry != nullptr) {
            completed.kind = entry->kind;
            // A choice offers its whole set of names; for another kind the entry holds what was
            // given to Offer, which may be nothing.
            completed.offered = entry->kind == ValueKind::Choice ? entry->choices : entry->offered;
        }
        if (completed.kind != ValueKind::None) {
            completed.value_name = option->get_type_name();
        }
        completed.summary = Summary(option->get_description());
        completed.repeats = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
        options.push_back(std::move(completed));
    }
    return options;
}

// Puts the separator between words only, so an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& words, const std::string& between)
{
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : between) + word;
    }
    return out;
}

// In single quotes for sh-like shells: a quote closes, is escaped, reopens.
std::string ShellQuoted(const std::string& text)
{
    // For example, it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The specials must include the backslash itself, or one already in the text would be read as an
// escape. With colon and backslash as specials, 4:3 becomes 4\:3.
std::string EscapedFor(const std::string& text, const std::string& specials)
{
    std::string out;
    for (char c : text) {
        if (specials.find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The script is one case on the word before the cursor's. Each option that takes a value goes into
// exactly one arm, and the last arm offers the option names.
std::string BashScript(const std::vector<Completed>& options)
{
    std::vector<std::string> names;
    std::vector<std::string> files;
    std::vector<std::string> numbered_files;
    std::vector<std::string> texts;
    std::string offers;
    for (const Completed& option : options) {
        names.insert(names.end(), option.names.begin(), option.names.end());
        // The names become alternatives of one case pattern, as in "-h | --help".
        const std::string pattern = Joined(option.names, " | ");
        if (!option.offered.empty()) {
            // Each of these options has a list of its own and so needs its own arm, while the
            // others share one for their kind. compgen -W splits the list at blanks, so an offered
            // value must be a single word.
            offers += "    " + pattern + ")\n        mapfile -t COMPREPLY < <(compgen -W " +
                      ShellQuoted(Joined(option.offered, " ")) + " -- \"$cur\")\n        ;;\n";
            continue;
        }
        switch (option.kind) {
        case ValueKind::File:
            files.push_back(pattern);
            break;
        case ValueKind::NumberedFile:
            numbered_files.push_back(pattern);
            break;
        case ValueKind::Text:
        case ValueKind::Choice:
            // Nothing is known to offer here, but the option still needs an arm: without it the
            // last arm would propose option names as its value.
            texts.push_back(pattern);
            break;
        // A flag gets no arm, so the word after it is completed as an option name.
        case ValueKind::None:
            break;
        }
    }
    // The loop must come before prev is read, as it moves i back to the value's first word. For
    // --name=scene:plasma, cur grows from plasma to :plasma to scene:plasma; prev is then "=", and
    // the option is found one word further back. colon becomes "scene:", to be cut from the
    // replies at the end.
    std::string script = "# bash completion for textdemo, written by textdemo --completions bash.\n"
                         "_textdemo()\n"
                         "{\n"
                         "    local i=$COMP_CWORD\n"
                         "    local cur=${COMP_WORDS[i]} prev=\n"
                         "    # With \":\" among the word breaks, scene:plasma comes as three "
                         "words: the\n"
                         "    # value is put back together.\n"
                         "    while ((i > 1)) && [[ ${COMP_WORDS[i]} == : || ${COMP_WORDS[i - 1]} "
                         "== : ]]; do\n"
                         "        cur=${COMP_WORDS[i - 1]}$cur\n"
                         "        ((i--))\n"
                         "    done\n"
                         "    ((i > 0)) && prev=${COMP_WORDS[i - 1]}\n"
                         "    # With \"=\" among them, --colors=256 comes as three words.\n"
                         "    if [[ $cur == = ]]; then\n"
                         "        cur=\n"
                         "    elif [[ $prev == = ]] && ((i > 1)); then\n"
                         "        prev=${COMP_WORDS[i - 2]}\n"
                         "    fi\n"
                         "    # Bash then puts in only what follows the value's last colon.\n"
                         "    local colon=\n"
                         "    if [[ $COMP_WORDBREAKS == *:* && $cur == *:* ]]; then\n"
                         "        colon=${cur%\"${cur##*:}\"}\n"
                         "    fi\n"
                         "    COMPREPLY=()\n"
                         "    case $prev in\n";
    script += offers;
    // An arm with an empty pattern would be a syntax error in the script, so each shared arm is
    // written only if it has options.
    if (!files.empty()) {
        script += "    " + Joined(files, " | ") +
                  ")\n        compopt -o filenames 2>/dev/null\n"
                  "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
                  "        ;;\n";
    }
    // For 2:pi, compgen looks up pi and -P puts 2: back before each name found, since the replies
    // must match the value as a whole.
    if (!numbered_files.empty()) {
        // N:FILE: the file names once the number and its colon are there.
        script += "    " + Joined(numbered_files, " | ") +
                  ")\n        if [[ $cur == *:* ]]; then\n"
                  "            compopt -o filenames 2>/dev/null\n"
                  "            mapfile -t COMPREPLY < <(compgen -f -P \"${cur%%:*}:\" -- "
                  "\"${cur#*:}\")\n"
                  "        fi\n"
                  "        ;;\n";
    }
    if (!texts.empty()) {
        script += "    " + Joined(texts, " | ") + ")\n        ;;\n";
    }
    // The catch-all pattern has to be the last arm, or it would hide those after it. The prefix in
    // colon is cut after the case, so that it applies to the replies of whichever arm ran.
    script += "    *)\n"
              "        mapfile -t COMPREPLY < <(compgen -W " +
              ShellQuoted(Joined(names, " ")) +
              " -- \"$cur\")\n"
              "        ;;\n"
              "    esac\n"
              "    if [[ -n $colon ]]; then\n"
              "        COMPREPLY=(\"${COMPREPLY[@]#\"$colon\"}\")\n"
              "    fi\n"
              "}\n"
              "complete -F _textdemo textdemo\n";
    return script;
}

// Writes one _arguments specification for each name, on continued lines. The lone colon after -S
// ends the options of _arguments itself, so that specifications starting with a dash are not taken
// for them.
std::string ZshScript(const std::vector<Completed>& options)
{
    std::string script = "#compdef textdemo\n"
                         "# zsh completion for textdemo, written by textdemo --completions zsh.\n"
                         "\n"
                         "_arguments -S :";
    for (const Completed& option : options) {
        std::string action;
        switch (option.kind) {
        case ValueKind::File:
            action = "_files";
            break;
        // compset -P fails unless the word starts with digits and a colon, and otherwise sets them
        // aside, so that _files completes just the rest.
        case ValueKind::NumberedFile:
            // The file names once the number and its colon are there.
            action = "{compset -P \"[0-9]##\\:\" && _files}";
            break;
        // With nothing to offer, a single space as the action makes zsh show the value's name
        // without proposing matches. A flag passes here too, but its action is not used.
        case ValueKind::Choice:
        case ValueKind::Text:
        case ValueKind::None:
            // A colon would end the action: "(1\:1 4\:3)".
            action = option.offered.empty()
                         ? " "
                         : "(" + EscapedFor(Joined(option.offered, " "), ":\\") + ")";
            break;
        }
        // Any option may be given again (the last one counts); only the one
        // that collects its values is offered again.
        const std::string again = option.repeats ? "*" : "";
        for (const std::string& name : option.names) {
            std::string described = again + name;
            if (option.kind != ValueKind::None) {
                // "=" lets the value follow in the same word after an equals sign or as the next
                // word; "+" lets it follow a short name directly or as the next word.
                described += name.starts_with("--") ? "=" : "+";
            }
            described += "[" + EscapedFor(option.summary, "[]\\") + "]";
            if (option.kind != ValueKind::None) {
                // An unescaped colon in the value's name would start the action early: N:FILE is
                // written N\:FILE.
                described += ":" + EscapedFor(option.value_name, ":\\") + ":" + action;
            }
            // Shell quoting comes last, over the escapes made for _arguments, because the shell
            // removes its quotes before _arguments reads the text.
            script += " \\\n    " + ShellQuoted(described);
        }
    }
    return script + "\n";
}

std::string FishScript(const std::vector<Completed>& options)
{
    // The function drops a leading --name= from the token, then splits it: 2:pi gives the number
    // 2: of length 2, so the path starts at character 3, and each path found for pi is printed
    // with 2: before it. Without a number and colon, the match fails and nothing is offered.
    std::string script = "# fish completion for textdemo, written by textdemo --completions fish.\n"
                         "# No file names where no file is taken.\n"
                         "complete -c textdemo -f\n"
                         "# N:FILE: the file names once the number and its colon are there.\n"
                         "function __textdemo_numbered_file\n"
                         "    set -l token (string replace -r -- '^--[a-z-]+=' '' "
                         "(commandline -ct))\n"
                         "    set -l number (string match -r -- '^[0-9]+:' $token)\n"
                         "    or return\n"
                         "    for path in (__fish_complete_path (string sub -s (math (string "
                         "length -- $number) + 1) -- $token))\n"
                         "        echo $number$path\n"
                         "    end\n"
                         "end\n";
    for (const Completed& option : options) {
        std::string line = "complete -c textdemo";
        for (const std::string& name : option.names) {
            // fish takes the names without dashes, and one complete line holds all the names of an
            // option.
            line += (name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1));
        }
        switch (option.kind) {
        case ValueKind::File:
            // -F brings file names back for this option, against the general -f at the top; -r
            // says that a value must follow.
            line += " -r -F";
            break;
        case ValueKind::NumberedFile:
            line += " -x -a '(__textdemo_numbered_file)'";
            break;
        case ValueKind::Choice:
        case ValueKind::Text:
            // -x requires a value and offers no file names, so without a list fish has nothing to
            // propose.
            line += " -x";
            if (!option.offered.empty()) {
                line += " -a '" + EscapedFor(Joined(option.offered, " "), "'\\") + "'";
            }
            break;
        case ValueKind::None:
            break;
        }
        script += line + " -d '" + EscapedFor(option.summary, "'\\") + "'\n";
    }
    return script;
}

} // namespace

std::string CompletionScript(const CommandLine& line, Shell shell)
{
    const std::vector<Completed> options = CompletedOptions(line);
    switch (shell) {
    case Shell::Bash:
        return BashScript(options);
    case Shell::Zsh:
        return ZshScript(options);
    case Shell::Fish:
        return FishScript(options);
    }
    // Reached only by a value that is none of the enumerators, for which the script is empty.
    return {};
}

} // namespace textdemo
