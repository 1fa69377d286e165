// Text from a song shown to a person: made valid UTF-8, made safe for a terminal,
// and measured and cut in terminal columns.
#pragma once
#include <string>
#include <string_view>

namespace tonquil::common {

// The bytes unchanged when they are valid UTF-8; otherwise each byte read as Latin-1
// (the common encoding of older songs), so the result is always valid UTF-8.
std::string Utf8Text(std::string_view bytes);

// Valid UTF-8 made safe for a terminal on one line: C0 controls and DEL as ^X and ^?,
// the C1 controls (U+0080 to U+009F) as M-^X, as cat -v shows them.
std::string TerminalSafeText(std::string_view utf8);

// The same, keeping tabs and line ends as they are: for lines of text that quote a
// song's or a file's bytes (text events, console lines naming a file).
std::string TerminalSafeLines(std::string_view text);

// The columns valid UTF-8 takes on a terminal: East Asian wide characters take two,
// combining marks none.
int DisplayColumns(std::string_view utf8);

// At most columns wide, cut between characters; a cut text ends in "...".
std::string FitColumns(std::string_view utf8, int columns);

}  // namespace tonquil::common
