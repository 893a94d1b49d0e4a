#pragma once

#include <string>
#include <vector>

// The live board of a concurrent run: at the bottom of the terminal, one line per running
// folder with its name, its step (and "stopping" once the run was interrupted) and the time
// since it started, no taller than the terminal less one row ("… and N more running" sums up
// the rest) and no line wider than it. Drawn with plain control sequences below the output so
// far, so finished blocks stay in the scrollback; cleared before each block is written and on
// every way out. Only the coordinating thread uses it.
class RunBoard {
  public:
    struct Row {
        std::string name;  // as the repository spells it; made safe here
        const char* step;  // nullptr before the first step
        double elapsed_seconds;
        bool stopping;  // the run was interrupted and this folder's Terraform is finishing
    };

    // Whether a board can be shown: standard output is a terminal that understands cursor
    // movement.
    static bool wanted();

    RunBoard() = default;
    RunBoard(const RunBoard&) = delete;
    RunBoard& operator=(const RunBoard&) = delete;
    ~RunBoard() { clear(); }

    // Replaces the board on the screen with these rows.
    void draw(const std::vector<Row>& rows);
    // Removes the board from the screen; the cursor is where the board began.
    void clear();

  private:
    std::string back_to_top() const;
    static std::string erase_lines(int count);
    int drawn_lines_ = 0;
};
