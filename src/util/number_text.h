#pragma once
// Numbers as the windows show and take them. Always "." as the decimal
// separator, whatever the user's locale.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace psu {

// Readout format: the decimals follow the magnitude (chosen before rounding,
// so 999.999 gives "1000.00"), at least six characters, blanks on the left.
std::string formatReading(double x);

// printf "%<width>.<decimals>f": formatFixed(5, 6, 2) is "  5.00" ("%6.2f"),
// formatFixed(2.3, 0, 2) is "2.30" ("%.2f").
std::string formatFixed(double value, int width, int decimals);

// Filter for a key typed into a numeric edit: backspace, digits, "-", ".", "E"
// and "e" pass, "," becomes ".", everything else becomes 0 (swallowed). Enter is
// swallowed too, so a caller acting on Enter looks at the key first.
char numericKeyFilter(char key);
// The Enter key as the key handlers see it.
constexpr char enterKey = 13;

// The text as a number: optional sign, digits with "." and an optional exponent;
// blanks around it are allowed (so "%6.2f" texts read back). nullopt otherwise.
std::optional<double> parseFloat(std::string_view text);

// A text that should have been a number and is not. what() is the message the
// general error report shows: "<text>" is an invalid float.
class InvalidFloat : public std::runtime_error {
public:
    explicit InvalidFloat(std::string text);
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// parseFloat that throws InvalidFloat, for handlers whose conversion failure
// must end the handler with an error message.
double toFloat(std::string_view text);

// Scroll bar position of a set-point: one step is 0.1, truncated towards zero.
// The product is formed in long double, as the bars always have done: 2.3 gives
// 22 (the extended product lies just below 23), 5.55 gives 55. Clamped to the
// int range; NaN gives 0.
int barPosition(double setpoint);

}  // namespace psu
