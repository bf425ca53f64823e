// The progress line on a terminal: the file in hand, how far it is, how long it has taken and
// about how long it will take, redrawn in place at most four times a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace cli {

// Told how far a conversion is: the input's frames done and all of them (-1: not known).
using ProgressHook = std::function<void(int64_t done, int64_t total)>;

// "message.rmd  42%  0:09 elapsed, 0:12 left", at most `columns` - 1 columns wide (the label
// shortened at its front where it must be); without a total, the elapsed time alone.
std::string progress_text(const std::string& label, int64_t done, int64_t total,
                          std::chrono::steady_clock::duration elapsed, std::size_t columns);

class ProgressLine {
public:
    // Whether anything is drawn: standard error a terminal and the command not quiet.
    static bool wanted();

    explicit ProgressLine(bool shown) : shown_(shown) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool shown() const { return shown_; }

    // A new file: its label, and its clock started now (or at `started`).
    void start(const std::string& label,
               std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());
    // Draws the file's state, unless the last drawing is less than a quarter second old.
    void update(int64_t done, int64_t total);
    // Takes the line away, so that other lines can be written.
    void clear();

private:
    bool shown_;
    std::string label_;
    std::chrono::steady_clock::time_point started_, drawn_;
    bool drawn_once_ = false;
    std::size_t width_ = 0;  // the columns the line on the screen takes
};

}  // namespace cli
