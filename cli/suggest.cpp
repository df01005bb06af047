/*
 * Suggests the candidate closest to a mistyped word by edit distance, keeping it only when it lies
 * within the allowed distance.
 */
#include "cli/suggest.h"

#include <algorithm>

namespace quillet::cli {

namespace {

// The number of single-character insertions, deletions and substitutions between a and b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // Keeps a single row of the distance table: row[j] is the distance between the first i
    // characters of a and the first j of b, and the starting row is j insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal holds the previous row's value at j-1, saved before row[j] is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<std::string> NearestWord(std::string_view word, const std::vector<std::string>& candidates) {
    // A 9-letter word allows 3 edits; any word shorter than 9 letters allows 2.
    const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
    std::optional<std::string> best;
    std::size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(word, candidate);
        // The strict comparison keeps the first of equally close candidates, and starting at
        // allowed + 1 leaves best empty when none is in range.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace quillet::cli
