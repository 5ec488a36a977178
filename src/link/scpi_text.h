#pragma once
// Command texts sent to the supply and the reading of its answers. Numbers are
// written and read with "." whatever the user's locale.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace psu {

namespace scpi {
inline constexpr std::string_view reset = "*rst";
inline constexpr std::string_view identify = "*IDN?";
inline constexpr std::string_view pud = "*PUD?";
inline constexpr std::string_view remote = "syst:rem:cv:status rem;syst:rem:cc:status rem;syst:err?";
inline constexpr std::string_view serviceEnable = "*sre 63";
inline constexpr std::string_view protPtr = "STATus:OPERation:SHUTdown:PROTection:PTR 32767";
inline constexpr std::string_view protEnable = "STATus:OPERation:SHUTdown:PROTection:ENABle 32767";
inline constexpr std::string_view errorQuery = "syst:err?";
inline constexpr std::string_view voltMaxQuery = "sour:volt:max?";
inline constexpr std::string_view currMaxQuery = "sour:curr:max?";
inline constexpr std::string_view pollQueries = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;";
inline constexpr std::string_view protQuery = "stat:oper:shut:prot:cond?";
inline constexpr std::string_view clearStatus = "*cls";
// A resume's greeting instead of the reset, and what it reads back before the run's set-points go out.
inline constexpr std::string_view resumeClear = "*CLS";
inline constexpr std::string_view readBack = "sour:volt?;sour:curr?;outp?";
inline constexpr std::string_view farewell = "output 0;syst:rem:cv:status loc;syst:rem:cc:status loc;UOUT 0;syst:err?";
inline constexpr std::string_view outputOn = "outp 1";
inline constexpr std::string_view outputOff = "outp 0";
inline constexpr std::string_view interfaces = "system:interface:type all?";
inline constexpr std::string_view highlight = "SYSTem:FROntpanel:HIGhlight";
}  // namespace scpi

// "%f" of the original texts: fixed, two decimals; "0.00", never "-0.00".
std::string fixed2(double value);
// A decimal number (optional sign, fraction and exponent; blanks around it allowed),
// else fallback.
double parseNumber(std::string_view text, double fallback);
// A decimal integer that fits 32 bits, else fallback.
int32_t parseInteger(std::string_view text, int32_t fallback);
// The first four comma-separated fields of a poll answer; missing ones are empty.
std::array<std::string, 4> splitFields(std::string_view answer);

// The poll line: with pulsing the main output follows the blink phase, otherwise
// the user outputs are written.
std::string pollLine(bool pulsing, int phase, uint8_t userOutputs);
// Set-points and main output travel together in one line.
std::string setpointCommand(double voltageSetpoint, double currentSetpoint, bool outputOn);
std::string uoutCommand(int32_t outputMask);

}  // namespace psu
