// Writes the shell completions of carshufl, rrdump and rrpack for bash, zsh
// and fish, made from the tools' own option tables (cli/command_line.h), so
// that every option the help lists is completed and no list is kept twice.
//
//   make_completions DIR    writes DIR/bash/NAME, DIR/zsh/_NAME and
//                           DIR/fish/NAME.fish for each tool
//
// Each completes the options after "-" (none after "--"), the value of an
// option that names a file, and each operand: folders, and the files whose
// names end as the operand's files do, in any case.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "driver/options.h"
#include "dump/rrdump_options.h"
#include "pack/rrpack_options.h"

namespace {

using cli::Option;
using cli::Tool;

// The common options, then the tool's own, in the order the help lists them.
std::vector<Option> optionsOf(const Tool& tool) {
  std::vector<Option> options(cli::commonOptions().begin(), cli::commonOptions().end());
  options.insert(options.end(), tool.options.begin(), tool.options.end());
  return options;
}

// The words an option is written as: -x, --name, or both.
std::vector<std::string> wordsOf(const Option& option) {
  std::vector<std::string> words;
  if (option.letter != '\0') words.push_back(std::string{'-', option.letter});
  // The long form goes last; zshScript relies on that when it appends "=" to the last form.
  if (!option.name.empty()) words.push_back("--" + std::string(option.name));
  return words;
}

std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string text;
  // The separator goes before each word but the first: -o and --output joined by "|" give
  // -o|--output, and an empty list gives an empty text.
  for (const std::string& word : words) text.append(text.empty() ? "" : between).append(word);
  return text;
}

// The option's help on one line.
std::string helpOf(const Option& option) {
  // Line breaks become spaces because the help ends up inside a one-line zsh spec or a one-line
  // fish command.
  std::string help(option.help);
  for (char& c : help) {
    if (c == '\n') c = ' ';
  }
  return help;
}

// The names of the operands, as the usage writes them ("FILE.json OUT").
std::vector<std::string> operandNames(const Tool& tool) {
  std::vector<std::string> names;
  std::string_view rest = tool.operands;
  while (!rest.empty()) {
    // "FILE.json OUT" has its space at 9, so the first pass takes FILE.json and drops ten
    // characters. The second finds no space, takes OUT and empties the rest, which ends the loop.
    const std::size_t end = rest.find(' ');
    names.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return names;
}

// Text in single quotes for a POSIX shell or zsh: ' as '\''.
std::string singleQuoted(std::string_view text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so the quote is closed, an escaped ' is written
  // and the quote is opened again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Replaces every @KEY@ of a template.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const std::string marker = "@" + key + "@";
    // The search goes on after the inserted value, so a value that holds its own marker cannot
    // loop forever. Keys are filled in the order given, so a later key is also replaced inside
    // values put in earlier.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

// @VALUED@, @VALUES@ and @OPERANDS@ share a line with the text after them because their values
// bring their own indentation and line ends; an empty value then leaves no blank line. The
// @VALUED@ case must stand before -?*, which would match those options too and lose track of the
// value that follows. Where bash splits --output=x into three words, the "=" word keeps the option
// pending until x.
constexpr std::string_view kBash = R"(# bash completion for @NAME@, made by make_completions from its own option table.

# Folders, and the files whose names end in .$1 in any case, that begin with
# $2; a name that begins with "-" as ./-NAME, which is no option.
_@NAME@_files() {
  local name
  compopt -o filenames 2>/dev/null
  while IFS= read -r name; do
    [[ $name == -* ]] && name=./$name
    if [[ -d $name || ${name,,} == *."$1" ]]; then COMPREPLY+=("$name"); fi
  done < <(compgen -f -- "$2")
}

_@NAME@() {
  local cur=${COMP_WORDS[COMP_CWORD]} word option= operand=0 ended= i
  COMPREPLY=()
  # The words before: the option whose value comes now, or how many operands
  # came. A value may follow its option's long form after '=', a word of
  # its own where '=' breaks words.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $option ]]; then
      [[ $word == = ]] || option=
      continue
    fi
    if [[ -z $ended ]]; then
      case $word in
        --) ended=1; continue ;;
@VALUED@        -?*) continue ;;
      esac
    fi
    operand=$((operand + 1))
  done
  if [[ -n $option ]]; then
    [[ $cur == = ]] && cur=
    case $option in
@VALUES@    esac
    return
  fi
  if [[ -z $ended && $cur == -* ]]; then
    [[ $cur == *=* ]] && return
    COMPREPLY=($(compgen -W '@OPTIONS@' -- "$cur"))
    return
  fi
  case $operand in
@OPERANDS@  esac
}

complete -F _@NAME@ @NAME@
)";

std::string bashScript(const Tool& tool) {
  const std::string name(tool.program);
  std::vector<std::string> options;
  std::vector<std::string> valued;
  std::string values;
  for (const Option& option : optionsOf(tool)) {
    const std::vector<std::string> words = wordsOf(option);
    options.insert(options.end(), words.begin(), words.end());
    if (option.value.empty()) continue;
    // Every option with a value goes in this list, whether or not it names files, so that the
    // script does not count the value as an operand.
    valued.insert(valued.end(), words.begin(), words.end());
    if (!option.files.empty()) {
      // For words -o and --output and files rr, a tool NAME gets the case: -o|--output)
      // _NAME_files rr "$cur" ;; while an option whose value is no file gets no case, and nothing
      // is offered for it.
      values += "      " + joined(words, "|") + ") _" + name + "_files " + std::string(option.files) + " \"$cur\" ;;\n";
    }
  }
  // The end-of-options word is in no option table, so it is added by hand.
  options.emplace_back("--");
  std::string operands;
  for (std::size_t i = 0; i < tool.operandFiles.size(); ++i) {
    // Operands are numbered from 0 here, as the script's own counter starts at 0; zsh and fish
    // count from 1.
    operands +=
        "    " + std::to_string(i) + ") _" + name + "_files " + std::string(tool.operandFiles[i]) + " \"$cur\" ;;\n";
  }
  return filled(std::string(kBash),
                {{"VALUED", valued.empty() ? "" : "        " + joined(valued, "|") + ") option=$word; continue ;;\n"},
                 {"VALUES", values},
                 {"OPTIONS", joined(options, " ")},
                 {"OPERANDS", operands},
                 {"NAME", name}});
}

// zsh: the files a value or an operand names, and folders.
std::string zshFiles(std::string_view files) {
  // A single space as an action makes _arguments show the message and offer no matches. In the
  // pattern, (#i) ignores case and (-.) keeps regular files, following links; _files offers
  // folders besides.
  return files.empty() ? " " : "_files -g \"*.(#i)" + std::string(files) + "(-.)\"";
}

// An explanation in an _arguments spec: ] and \ escaped, on one line.
std::string zshExplained(const Option& option) {
  std::string text = "[";
  for (const char c : helpOf(option)) {
    // The explanation stands between brackets, so a bare ] in the help would end it early.
    if (c == '[' || c == ']' || c == '\\') text += '\\';
    text += c;
  }
  return text + "]";
}

std::string zshScript(const Tool& tool) {
  const std::string name(tool.program);
  // With -S, _arguments completes no options after "--". All the specs are arguments of this one
  // command, hence the backslash at the end of each line until the last operand.
  std::string script = "#compdef " + name + "\n# zsh completion for " + name +
                       ", made by make_completions from its own option table.\n\n_arguments -S \\\n";
  for (const Option& option : optionsOf(tool)) {
    std::vector<std::string> forms = wordsOf(option);
    // The "=" lets the value follow the long form either after an equals sign or as the next word.
    // An option with just a letter keeps its form unchanged.
    if (!option.value.empty() && !option.name.empty()) forms.back() += "=";
    // After -h or --version nothing else; each other option once.
    const bool endsAll = option.name == "help" || option.name == "version";
    // "(- *)" rules out all other options and operands. For two forms the words are taken afresh
    // from wordsOf, since forms may now carry the "=", which is no part of the option's name in an
    // exclusion list. A single form needs no list: _arguments offers an option once by itself.
    const std::string excluded = endsAll ? "(- *)" : forms.size() > 1 ? "(" + joined(wordsOf(option), " ") + ")" : "";
    std::string rest = zshExplained(option);
    if (!option.value.empty()) rest += ":" + std::string(option.value) + ":" + zshFiles(option.files);
    // Both forms by the shell's brace expansion: '(-o --output)'{-o,--output=}'[...]'.
    script += "  ";
    if (forms.size() > 1) {
      // The braces stay outside the quotes so that the shell expands them into two specs, each
      // with the same exclusions and explanation. Quoted, they would reach _arguments as plain
      // text.
      script.append(singleQuoted(excluded)).append("{").append(joined(forms, ",")).append("}");
      script.append(singleQuoted(rest));
    } else {
      script.append(singleQuoted(std::string(excluded).append(forms.front()).append(rest)));
    }
    script += " \\\n";
  }
  const std::vector<std::string> operands = operandNames(tool);
  for (std::size_t i = 0; i < operands.size(); ++i) {
    // The usage may name more operands than there are entries in operandFiles; those left over are
    // described but get no files.
    const std::string_view files = i < tool.operandFiles.size() ? tool.operandFiles[i] : std::string_view();
    script += "  " + singleQuoted(std::to_string(i + 1) + ":" + operands[i] + ":" + zshFiles(files)) +
              (i + 1 < operands.size() ? " \\\n" : "\n");
  }
  return script;
}

// Text in single quotes for fish: ' and \ escaped.
std::string fishQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Inside fish's single quotes a backslash escapes just these two characters, so unlike in
    // singleQuoted the quote need not be closed.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The files function asks fish to complete a command that does not exist, which yields plain file
// names, and filters them by ending. The operand function drops the command's own name, then
// counts: if -o takes a value, the words -o x a set value, clear it, and raise count to 1, so
// operand 2 is being completed. As in bash, the @VALUED@ case has to come before '-?*'.
constexpr std::string_view kFishFunctions = R"(
# Folders, and the files whose names end in .$argv[1] in any case; a name
# that begins with "-" as ./-NAME, which is no option.
function __@NAME@_files
    set -l found (complete -C "__@NAME@_no_such_command "(commandline -ct) | string replace -r -- '^-' './-')
    string match -rie -- '\.'$argv[1]'$' $found
    string match -re -- '/$' $found
end

# Whether the word being completed is operand $argv[1] (from 1).
function __@NAME@_operand
    set -l before (commandline -opc)
    set -e before[1]
    set -l count 0
    set -l value 0
    set -l ended 0
    for word in $before
        if test $value = 1
            set value 0
            continue
        end
        if test $ended = 0
            switch $word
                case --
                    set ended 1
                    continue
@VALUED@                case '-?*'
                    continue
            end
        end
        set count (math $count + 1)
    end
    test (math $count + 1) = $argv[1]
end

)";

std::string fishScript(const Tool& tool) {
  const std::string name(tool.program);
  std::string script = "# fish completion for " + name + ", made by make_completions from its own option table.\n";
  std::vector<std::string> valued;
  std::string options;
  for (const Option& option : optionsOf(tool)) {
    std::string line = "complete -c " + name;
    if (option.letter != '\0') line += " -s " + std::string{option.letter};
    if (!option.name.empty()) line += " -l " + std::string(option.name);
    if (!option.value.empty()) {
      // -x says that the option needs a value and keeps fish from offering files of its own; the
      // candidates come from -a, if the option names files.
      line += " -x";
      if (!option.files.empty())
        line += " -a " + fishQuoted("(__" + name + "_files " + std::string(option.files) + ")");
      for (const std::string& word : wordsOf(option)) valued.push_back(word);
    }
    options += line + " -d " + fishQuoted(helpOf(option)) + "\n";
  }
  script +=
      filled(std::string(kFishFunctions),
             {{"VALUED", valued.empty() ? ""
                                        : "                case " + joined(valued, " ") +
                                              "\n                    set value 1\n                    continue\n"},
              {"NAME", name}});
  // -f turns off fish's own file names for the whole command, so operands are completed by the
  // conditional lines below.
  script += "complete -c " + name + " -f\n" + options;
  for (std::size_t i = 0; i < tool.operandFiles.size(); ++i) {
    // The condition numbers operands from 1, matching the count + 1 that the operand function
    // compares.
    script += "complete -c " + name + " -n " + fishQuoted("__" + name + "_operand " + std::to_string(i + 1)) + " -a " +
              fishQuoted("(__" + name + "_files " + std::string(tool.operandFiles[i]) + ")") + "\n";
  }
  return script;
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps the line ends as "\n" on every platform, as the shells need.
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing before the test flushes what is still buffered, so a write that fails at the very end
  // is noticed too.
  out.close();
  if (out) return true;
  std::fprintf(stderr, "make_completions: cannot write %s\n", path.string().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_completions DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  bool written = true;
  for (const Tool* tool : {&carshuflTool(), &rrdumpTool(), &rrpackTool()}) {
    const std::string name(tool->program);
    // writeFile stands to the left of && so that it runs even after an earlier failure: the other
    // files are still written, and the exit code tells of the failure.
    written = writeFile(dir / "bash" / name, bashScript(*tool)) && written;
    // The leading underscore is the name under which zsh's completion system looks for such files.
    written = writeFile(dir / "zsh" / ("_" + name), zshScript(*tool)) && written;
    written = writeFile(dir / "fish" / (name + ".fish"), fishScript(*tool)) && written;
  }
  return written ? 0 : 1;
}
