// The command-line options of both programs as rows of a table, from which
// each program's parser and its --help are made, so that the two cannot
// disagree.  Each program keeps its own spelling rules (OptionSyntax) and
// its own type of options.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "data/frame_reading_choice.h"
#include "state/presentation.h"

// One option: how it is spelt, what it takes, what the help says of it, and
// how its values go into the program's options.
template <typename Options>
struct OptionRow {
    const char* section;   // starts a section of the help with this text, else null
    const char* name;      // "--first"
    const char* argument;  // its values as the help names them ("N", "MIN MAX"); null for a switch
    std::string help;      // lines separated by '\n'
    // Takes the values (as many as `values`) into o; returns why they do
    // not fit, or an empty text.
    std::string (*take)(const std::string& name, const std::vector<std::string>& values, Options& o);
    int values = 1;  // arguments after the name; 0 for a switch
};

// How a program's command line spells the values of its options.
struct OptionSyntax {
    bool equalsValue = false;  // "--name=value" gives an option its one value
    // Why an option of several values cannot be used when some are missing.
    std::string (*valuesMissing)(const std::string& name, int values, const char* argument) = nullptr;
};

// An integer in min ... max, read whole (a number followed by anything else
// is refused, not cut short); a leading '+' is allowed.
bool readIntValue(const std::string& text, int min, int max, int* value);

// "WxH" with both sides in 1 ... maxSide, read whole.
bool readSizeValue(const std::string& text, int maxSide, int* width, int* height);

// --size of either program: "WxH" in 1 ... MAX_WINDOW_SIDE a side.  Returns
// why the text is no such size, or an empty text.
std::string takeSize(const std::string& text, int* width, int* height);

// A finite float, rounded from the decimal as strtof rounds it; read whole.
bool readFloatValue(const std::string& text, float* value);

// A finite double, as strtod reads a decimal; read whole.
bool readDoubleValue(const std::string& text, double* value);

// --range MIN MAX of either program: two finite numbers, MIN below MAX,
// into p.  Returns why they cannot be a colour range, or an empty text.
std::string takeColourRange(const std::string& min, const std::string& max, PresentationOptions* p);

// --colormap NAME of either program into p.  Returns why NAME is no map, or
// an empty text.
std::string takeColourMap(const std::string& name, PresentationOptions* p);

// --column N of either program: a whole number from 4 on, into *column.
// Returns why the text is none, or an empty text.
std::string takeValueColumn(const std::string& text, int* column);

// The help texts of --colormap, --log and --column, the same in both programs.
extern const char* const VALUE_COLUMN_HELP;
extern const char* const COLOUR_MAP_HELP;
extern const char* const LOG_SCALE_HELP;

// --memory SIZE of either program into r.  Returns why the text is no size,
// or an empty text.
std::string takeFrameMemory(const std::string& text, FrameReadingChoice* r);

// The help texts of --memory, --on-demand, --whole-file and --index, the
// same in both programs.
extern const char* const FRAME_MEMORY_HELP;
extern const char* const ON_DEMAND_HELP;
extern const char* const WHOLE_FILE_HELP;
extern const char* const INDEX_FILE_HELP;

// --on-demand (onDemand) or --whole-file into r.  Returns why it cannot
// stand with the other, or an empty text.
std::string takeFrameReading(bool onDemand, FrameReadingChoice* r);

// Why the options of frame reading cannot stand together, or an empty text.
std::string frameReadingFault(const FrameReadingChoice& r);

// The help entry of an option: indent, its spelling, padded to column, and
// its text, whose further lines are indented to the column (after the
// indent's leading '#', for the viewer's comment-like help).
std::string optionHelpEntry(const std::string& indent, const std::string& spelling, size_t column,
                            const std::string& text);

// The help of every row in table order, each section's text on a line of
// its own before its first row.
template <typename Options>
std::string optionHelp(const std::vector<OptionRow<Options>>& rows, const std::string& indent, size_t column)
{
    std::string help;
    for (const OptionRow<Options>& row : rows) {
        if (row.section != nullptr) help += std::string(row.section) + "\n";
        help += optionHelpEntry(indent, row.argument ? std::string(row.name) + " " + row.argument : row.name, column,
                                row.help);
    }
    return help;
}

// The name of an option as typed: "--fps" of "--fps=10" where the syntax
// takes a value after '=', else the whole word.
inline std::string optionNameOf(const std::string& arg, const OptionSyntax& syntax)
{
    return syntax.equalsValue ? arg.substr(0, arg.find('=')) : arg;
}

// Takes the option at args[*i], and the values that follow it, into o;
// *i moves past them.  Returns why it cannot be used, or an empty text;
// *valueRefused (where given) tells a value the option refused from a
// command line of the wrong form (an unknown option, a value missing).
template <typename Options>
std::string takeOption(const std::vector<OptionRow<Options>>& rows, const OptionSyntax& syntax,
                       const std::vector<std::string>& args, size_t* i, Options& o, bool* valueRefused = nullptr)
{
    if (valueRefused != nullptr) *valueRefused = false;
    const std::string& arg = args[*i];
    std::string name = arg;
    std::vector<std::string> values;
    bool hasValue = false;
    const size_t equals = arg.find('=');
    if (syntax.equalsValue && equals != std::string::npos) {
        name = arg.substr(0, equals);
        values.push_back(arg.substr(equals + 1));
        hasValue = true;
    }
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const OptionRow<Options>& r) { return name == r.name; });
    if (row == rows.end()) return "unbekannte Option " + name;
    if (row->values == 0) {
        if (hasValue) return name + " nimmt keinen Wert";
    } else if (row->values == 1 && !hasValue) {
        if (*i + 1 >= args.size()) return name + " braucht einen Wert";
        values.push_back(args[++*i]);
    } else if (row->values > 1) {
        // Several values stand as arguments of their own.
        if (hasValue || *i + static_cast<size_t>(row->values) >= args.size())
            return syntax.valuesMissing(name, row->values, row->argument);
        for (int k = 0; k < row->values; ++k) values.push_back(args[++*i]);
    }
    std::string refused = row->take(name, values, o);
    if (valueRefused != nullptr) *valueRefused = !refused.empty();
    return refused;
}
