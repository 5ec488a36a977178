#pragma once
// The text side of SCPI as the simulated supply reads it: a line split into
// commands, a command split into header and parameter, headers matched against
// long/short-form patterns, and numbers read and written in the C locale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace psusim {

struct ScpiCommand {
    std::string header;  // without a leading ':' and without the '?'
    std::string param;   // trimmed; empty when the command has none
    bool query = false;
};

// The commands of one line, split at ';'. Blank pieces are dropped, so an empty
// line or ";;" holds no command.
std::vector<ScpiCommand> splitLine(std::string_view line);

// Matches a header such as "stat:oper:shut:prot:cond" against a pattern such as
// "STATus:OPERation:SHUTdown:PROTection:CONDition". Nodes are separated by ':';
// a node matches its short form (the upper-case part) or its long form, in any
// case; a node in brackets, "[LEVel]", may be left out. Common commands ("*IDN")
// match by their whole text.
bool headerMatches(std::string_view pattern, std::string_view header);

// A decimal number: optional sign, fraction and exponent. Anything else,
// including inf and nan, gives nothing.
std::optional<double> parseNumber(std::string_view text);

// A number followed by an optional unit: "5", "5V", "500 mV" for unit "V".
std::optional<double> parseQuantity(std::string_view text, std::string_view unit);

// A whole number in [0, max].
std::optional<unsigned long> parseRegister(std::string_view text, unsigned long max);

// 0/1/ON/OFF.
std::optional<bool> parseBoolean(std::string_view text);

// Fixed notation with the given decimals and '.', whatever the locale.
std::string formatFixed(double value, int decimals = 4);

std::string upperCase(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace psusim
