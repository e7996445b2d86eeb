// The whole screen of a pseudo-terminal with every attribute and the cursor, to compare the
// screen before and after something happened. A hidden cursor's place is not part of what the
// screen shows.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/ptyterm.h"

// Turns a terminal screen into comparable text and reports the first difference from an earlier
// capture. Take flattens the cells row by row into one vector; SameScreen captures the live
// terminal again and checks cells, then cursor visibility, then cursor position. Cells are paired
// by index, so both captures need the same screen size.
struct Snapshot {
    std::vector<std::string> cells;
    ptyterm::Pos cursor;
    bool cursorVisible = true;
};

inline Snapshot Take(const ptyterm::PtyTerm& term) {
    Snapshot s;
    for (int row = 1; row <= term.rows(); ++row) {
        for (int col = 1; col <= term.cols(); ++col) {
            ptyterm::Cell c = term.cell(col, row);
            std::ostringstream os;
            // A missing colour is written as -1, which keeps it distinct from colour index 0.
            os << ptyterm::toUtf8(c.chars) << "|" << c.width << c.bold << c.italic << c.underline
               << c.blink << c.reverse << c.strike << "|" << (c.fg ? int(c.fg->index) : -1) << ","
               << (c.bg ? int(c.bg->index) : -1);
            s.cells.push_back(os.str());
        }
    }
    s.cursor = term.cursor();
    s.cursorVisible = term.cursorVisible();
    return s;
}

inline ::testing::AssertionResult SameScreen(const Snapshot& before, const ptyterm::PtyTerm& term) {
    Snapshot after = Take(term);
    for (size_t i = 0; i < before.cells.size(); ++i) {
        if (before.cells[i] != after.cells[i]) {
            // Undoes the row-by-row order into 1-based coordinates: on 80 columns, index 85 is
            // column 6, row 2.
            int col = static_cast<int>(i) % term.cols() + 1,
                row = static_cast<int>(i) / term.cols() + 1;
            return ::testing::AssertionFailure()
                   << "cell (" << col << "," << row << ") was " << before.cells[i] << ", is "
                   << after.cells[i] << "\n"
                   << term.dump();
        }
    }
    if (before.cursorVisible != after.cursorVisible) {
        return ::testing::AssertionFailure()
               << "the cursor was " << (before.cursorVisible ? "shown" : "hidden") << ", is not";
    }
    // Visibility already matches here, so testing the earlier capture alone covers both.
    if (before.cursorVisible && before.cursor != after.cursor) {
        return ::testing::AssertionFailure()
               << "cursor was " << before.cursor << ", is " << after.cursor;
    }
    return ::testing::AssertionSuccess();
}
