// The words of a command line in the direct form of `call`, split as sh splits them: blanks
// separate words; single quotes keep everything; double quotes keep everything but a backslash
// before \ " $ ` or a line end; a backslash outside quotes keeps the next character. No
// expansion, pipe or redirection is done: those characters are ordinary.
#pragma once
#include <string>
#include <vector>

namespace command_words {

// False on a quote left open.
bool split(const std::string& line, std::vector<std::string>& words);

}  // namespace command_words
