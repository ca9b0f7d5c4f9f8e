/*
 * Writes the bash, zsh and fish completion scripts from the command line's table. CompletionScript
 * first has CompletedOptions flatten the visible options into plain records, joining what the
 * parser holds with what the table adds, and then passes them to one writer per shell. Each writer
 * chooses by value kind what to offer after an option: files, a fixed set of words, or nothing.
 * Texts pass through the quoting helpers on the way, because each shell reads the script with its
 * own escaping rules.
 */
#include "platform/completions.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace textdemo {

namespace {

// An option as the scripts offer it.
struct Completed {
    std::vector<std::string> names; // "-h", "--help"
    std::string value_name;         // empty for a flag
    ValueKind kind = ValueKind::None;
    std::vector<std::string> choices;
    std::string summary;
    bool repeats = false; // collects a value each time it is given
};

// The help's first clause, without the option it goes with: the shells show
// it beside the name, in one line.
std::string Summary(const std::string& help)
{
    // "With --window: set the size (in cells)" becomes "Set the size": the prefix goes up to and
    // including the first colon and space, the next letter is raised, and the text ends at the
    // earliest stop.
    std::string summary = help;
    if (summary.starts_with("With --") && summary.find(": ") != std::string::npos) {
        summary.erase(0, summary.find(": ") + 2);
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    }
    std::size_t end = summary.size();
    for (const char* stop : {": ", " (", "; "}) {
        // A stop that is not found gives npos, the largest value, so min leaves the end where it
        // was.
        end = std::min(end, summary.find(stop));
    }
    return summary.substr(0, end);
}

std::vector<Completed> CompletedOptions(const CommandLine& line)
{
    std::vector<Completed> options;
    for (const CLI::Option* option : line.App().get_options(
             [](const CLI::Option* candidate) { return candidate->get_group() != kHiddenGroup; })) {
        Completed completed;
        for (const std::string& name : option->get_snames()) {
            completed.names.push_back("-" + name);
        }
        for (const std::string& name : option->get_lnames()) {
            completed.names.push_back("--" + name);
        }
        // Help and version are added to the parser directly and have no entry, so they keep the
        // defaults and count as flags.
        if (const OptionEntry* entry = line.Entry(option); entry != nullptr) {
            completed.kind = entry->kind;
            completed.choices = entry->choices;
        }
        // Flags keep an empty value name, whatever type name the parser gives them.
        if (completed.kind != ValueKind::None) {
            completed.value_name = option->get_type_name();
        }
        completed.summary = Summary(option->get_description());
        completed.repeats = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
        options.push_back(std::move(completed));
    }
    return options;
}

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

// The callers include the backslash among the specials; otherwise one already in the text would be
// read as escaping the character after it.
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

// Builds a function that looks at the word before the cursor: if it is an option with a value, its
// case arm offers values and returns; otherwise the option names are offered. Files and free texts
// share one arm each, while every choice option needs its own for its own words.
std::string BashScript(const std::vector<Completed>& options)
{
    std::vector<std::string> names;
    std::vector<std::string> files;
    std::vector<std::string> texts;
    std::string choices;
    for (const Completed& option : options) {
        names.insert(names.end(), option.names.begin(), option.names.end());
        // All spellings of one option form a single case pattern, such as "-h | --help".
        const std::string pattern = Joined(option.names, " | ");
        switch (option.kind) {
        case ValueKind::File:
            files.push_back(pattern);
            break;
        case ValueKind::Text:
            texts.push_back(pattern);
            break;
        case ValueKind::Choice:
            choices += "    " + pattern + ")\n        mapfile -t COMPREPLY < <(compgen -W " +
                       ShellQuoted(Joined(option.choices, " ")) +
                       " -- \"$cur\")\n        return\n        ;;\n";
            break;
        case ValueKind::None:
            break;
        }
    }
    // At the end of "--colors=256" the current word is 256 and the previous one "=", so prev steps
    // back one more word to --colors. Right after the "=", the current word is the sign itself; it
    // is emptied so that all values match, and prev is already the option.
    std::string script = "# bash completion for textdemo, written by textdemo --completions bash.\n"
                         "_textdemo()\n"
                         "{\n"
                         "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
                         "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
                         "    # With \"=\" among the word breaks, --colors=256 comes as three "
                         "words.\n"
                         "    if [[ $cur == = ]]; then\n"
                         "        cur=\n"
                         "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
                         "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
                         "    fi\n"
                         "    COMPREPLY=()\n"
                         "    case $prev in\n";
    script += choices;
    // Without the test, a table with no file option would give an arm with no pattern, which bash
    // rejects as a syntax error.
    if (!files.empty()) {
        script += "    " + Joined(files, " | ") +
                  ")\n        compopt -o filenames 2>/dev/null\n"
                  "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
                  "        return\n        ;;\n";
    }
    // Returning with COMPREPLY empty keeps option names from being offered where free text is
    // expected.
    if (!texts.empty()) {
        script += "    " + Joined(texts, " | ") + ")\n        return\n        ;;\n";
    }
    script += "    esac\n"
              "    mapfile -t COMPREPLY < <(compgen -W " +
              ShellQuoted(Joined(names, " ")) +
              " -- \"$cur\")\n"
              "}\n"
              "complete -F _textdemo textdemo\n";
    return script;
}

// Writes one _arguments specification per spelling of an option: the name, its summary in brackets
// and, for a value, its name and what to offer.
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
        case ValueKind::Choice:
            action = "(" + Joined(option.choices, " ") + ")";
            break;
        case ValueKind::Text:
        case ValueKind::None:
            // A lone space makes zsh show the value's description without offering matches. Flags
            // get it as well, but their action is never written out.
            action = " ";
            break;
        }
        // Any option may be given again (the last one counts); only the one
        // that collects its values is offered again.
        const std::string again = option.repeats ? "*" : "";
        for (const std::string& name : option.names) {
            std::string described = again + name;
            if (option.kind != ValueKind::None) {
                // With "=" the value may follow an equals sign or be the next word; with "+" it
                // may follow the short name directly or be the next word.
                described += name.starts_with("--") ? "=" : "+";
            }
            // Escaped first for _arguments, where brackets end the summary and colons part the
            // fields, and quoted for the shell only afterwards. A free-text --volume ends up as
            // '--volume=[...]:N: '.
            described += "[" + EscapedFor(option.summary, "[]\\") + "]";
            if (option.kind != ValueKind::None) {
                described += ":" + EscapedFor(option.value_name, ":\\") + ":" + action;
            }
            // The line continuation goes before each entry, so the last one has none and the
            // command ends at the final newline.
            script += " \\\n    " + ShellQuoted(described);
        }
    }
    return script + "\n";
}

std::string FishScript(const std::vector<Completed>& options)
{
    std::string script = "# fish completion for textdemo, written by textdemo --completions fish.\n"
                         "# No file names where no file is taken.\n"
                         "complete -c textdemo -f\n";
    for (const Completed& option : options) {
        std::string line = "complete -c textdemo";
        for (const std::string& name : option.names) {
            // fish wants the names without dashes: -l for long ones and -s for single letters.
            line += (name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1));
        }
        switch (option.kind) {
        case ValueKind::File:
            // -r demands a value and -F brings file names back, which the script's general -f has
            // switched off.
            line += " -r -F";
            break;
        case ValueKind::Choice:
            // -x demands a value and offers no files, only the listed words. Inside fish's single
            // quotes a backslash escapes a quote or a backslash, so ShellQuoted's form is not used
            // here.
            line += " -x -a '" + EscapedFor(Joined(option.choices, " "), "'\\") + "'";
            break;
        case ValueKind::Text:
            line += " -x";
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
    // Reached only for a value outside the enumerators, as each of them returns above.
    return {};
}

} // namespace textdemo
