// Splitting a command line into words as sh does, without expansion.
#include "services/command-words.h"

namespace command_words {

// Scans the line once, building the current word in `word` and appending it to `words` at an
// unquoted blank or at the end. A quoted part is consumed whole within one step of the loop, so
// parts that touch join: a'b c'd gives the one word "ab cd". `words` is not cleared first, and on
// false it keeps the words finished before the open quote.
bool split(const std::string& line, std::vector<std::string>& words) {
    std::string word;
    bool in_word = false;  // a word has begun, though it may still be empty ('')
    const size_t n = line.size();
    for (size_t i = 0; i < n; i++) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            if (++i == n) {
                word += '\\';  // a final backslash stands for itself
            } else if (line[i] != '\n') {
                word += line[i];
            }
        } else if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) return false;
            word.append(line, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (i++;; i++) {
                if (i >= n) return false;
                char d = line[i];
                if (d == '"') break;
                // Before other characters the backslash stays, so "\n" typed in quotes gives two
                // characters.
                if (d == '\\' && i + 1 < n) {
                    char e = line[i + 1];
                    if (e == '\\' || e == '"' || e == '$' || e == '`') {
                        word += e;
                        i++;
                        continue;
                    }
                    // An escaped line end vanishes with its backslash.
                    if (e == '\n') {
                        i++;
                        continue;
                    }
                }
                word += d;
            }
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    return true;
}

}  // namespace command_words
